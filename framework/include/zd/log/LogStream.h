#pragma once
// One log record under construction, shared by every copy of the handle.

#include <ostream>
#include <sstream>

#include "zd/log/LogLevel.h"

namespace zd {
namespace log {

class LoggerBase;

/// Callers stream values into the record; when the last handle on it is
/// destroyed, the whole text goes to the logger's `log(level, text)`.
/// The stream does not filter: the logger decides what is written.
///
/// Lifetime: the logger must outlive every handle on the record.
/// Threading: a record and all its handles belong to one thread.
class LogStream {
public:
    LogStream(LoggerBase* logger, LogLevel level);
    LogStream(const LogStream& other);
    LogStream(LogStream&& other) noexcept;
    LogStream& operator=(const LogStream& other);
    LogStream& operator=(LogStream&& other) noexcept;
    ~LogStream();

    /// Writes the value as a standard output stream formats it.
    template <typename T>
    LogStream& operator<<(const T& value) {
        if (record_ != nullptr) record_->text << value;
        return *this;
    }

    /// Stream manipulators such as std::hex.
    LogStream& operator<<(std::ostream& (*manipulator)(std::ostream&));

private:
    struct Record {
        std::ostringstream text;
        LogLevel level;
        LoggerBase* logger;
        int handles;
    };

    void release() noexcept;

    Record* record_;
};

}  // namespace log
}  // namespace zd
