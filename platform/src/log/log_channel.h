/*
 * Declares the process-wide logging channel: an atomic threshold read without locking, a mutex
 * guarding the application id and capture state, and a condition variable that emit signals for
 * each captured record.
 */
#pragma once
// The process-wide log channel behind ara::log: threshold, sink, capture.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "ara/log/logging.h"
#include "ara/log/testing.h"

namespace ara {
namespace log {
namespace detail {

class LogChannel {
public:
    static LogChannel& instance();

    void init(const std::string& appId, LogLevel level);
    bool enabled(LogLevel level) const noexcept;
    LogLevel setThreshold(LogLevel level);
    LogLevel threshold() const noexcept;

    void emit(const std::string& context, LogLevel level, const std::string& text);

    // Capture (tests).
    void startCapture(bool echo);
    void stopCapture();
    std::vector<testing::Record> captured() const;
    void clearCaptured();
    bool waitFor(const std::string& fragment, int timeoutMs) const;

private:
    // Private: the only instance comes from instance().
    LogChannel();

    // Atomic so enabled() and threshold() read it without taking mutex_.
    std::atomic<std::uint8_t> threshold_;
    // Mutable so the const captured() and waitFor() can lock it.
    mutable std::mutex mutex_;
    // Notified by emit for each captured record; waitFor sleeps on it.
    mutable std::condition_variable capturedChanged_;
    std::string appId_;
    // capturing_, echo_ and captured_ are read and written only under mutex_.
    bool capturing_ = false;
    bool echo_ = true;
    std::vector<testing::Record> captured_;
};

}  // namespace detail
}  // namespace log
}  // namespace ara
