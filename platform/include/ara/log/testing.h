#pragma once
// Test control of the log channel: capture records and set the threshold.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "ara/log/logging.h"

namespace ara {
namespace log {
namespace testing {

struct Record {
    std::string context;
    LogLevel level;
    std::string text;
};

/// While alive, every emitted record is also stored here. Only one capture
/// may be alive at a time. With `echo` false, records are not written to the
/// sink (stderr) while the capture lives.
class LogCapture {
public:
    explicit LogCapture(bool echo = false);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<Record> records() const;
    /// Records of one context, in order.
    std::vector<Record> records(const std::string& context) const;
    /// Texts of the records, optionally of one context only.
    std::vector<std::string> texts(const std::string& context = "") const;
    /// True when some record's text contains `fragment`.
    bool contains(const std::string& fragment) const;
    std::size_t count(const std::string& fragment) const;
    /// Waits until a record contains `fragment` or `timeoutMs` pass.
    bool waitFor(const std::string& fragment, int timeoutMs = 2000) const;
    void clear();
};

/// Sets the channel threshold; returns the previous one.
LogLevel setThreshold(LogLevel level);
LogLevel threshold();

/// RAII threshold for a test.
class ScopedThreshold {
public:
    explicit ScopedThreshold(LogLevel level) : previous_(setThreshold(level)) {}
    ~ScopedThreshold() { setThreshold(previous_); }
    ScopedThreshold(const ScopedThreshold&) = delete;
    ScopedThreshold& operator=(const ScopedThreshold&) = delete;

private:
    LogLevel previous_;
};

}  // namespace testing
}  // namespace log
}  // namespace ara
