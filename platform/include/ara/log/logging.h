#pragma once
// Platform log channel. Records go to one sink (stderr by default) as single
// lines: wall-clock time, application id, context, level, text.
//
// Threading: any thread (internally synchronised). Loggers returned by
// CreateLogger live until the process ends.

#include <cstdint>
#include <memory>
#include <string>

namespace ara {
namespace log {

enum class LogLevel : std::uint8_t {
    kOff = 0,
    kFatal = 1,
    kError = 2,
    kWarn = 3,
    kInfo = 4,
    kDebug = 5,
    kVerbose = 6,
};

enum class LogMode : std::uint8_t {
    kRemote = 1,
    kFile = 2,
    kConsole = 4,
};

class Logger;

/// One record under construction; it is emitted when the stream is destroyed.
class LogStream {
public:
    LogStream(const Logger& logger, LogLevel level);
    LogStream(LogStream&& other) noexcept;
    LogStream(const LogStream&) = delete;
    LogStream& operator=(const LogStream&) = delete;
    LogStream& operator=(LogStream&&) = delete;
    ~LogStream();

    /// Emits the record now; the stream is empty afterwards.
    void Flush();

    LogStream& operator<<(const char* text);
    LogStream& operator<<(const std::string& text);
    LogStream& operator<<(bool value);
    LogStream& operator<<(char value);
    LogStream& operator<<(int value);
    LogStream& operator<<(unsigned int value);
    LogStream& operator<<(long value);
    LogStream& operator<<(unsigned long value);
    LogStream& operator<<(long long value);
    LogStream& operator<<(unsigned long long value);
    LogStream& operator<<(double value);

private:
    const Logger* logger_;
    LogLevel level_;
    std::string text_;
    bool active_;
};

/// A log context of the application.
class Logger {
public:
    Logger(std::string contextId, std::string contextDescription);

    const std::string& ContextId() const { return contextId_; }

    /// True when records of `level` pass the channel's threshold.
    bool IsLogEnabled(LogLevel level) const noexcept;

    LogStream LogFatal() const { return LogStream(*this, LogLevel::kFatal); }
    LogStream LogError() const { return LogStream(*this, LogLevel::kError); }
    LogStream LogWarn() const { return LogStream(*this, LogLevel::kWarn); }
    LogStream LogInfo() const { return LogStream(*this, LogLevel::kInfo); }
    LogStream LogDebug() const { return LogStream(*this, LogLevel::kDebug); }
    LogStream LogVerbose() const { return LogStream(*this, LogLevel::kVerbose); }
    LogStream WithLevel(LogLevel level) const { return LogStream(*this, level); }

private:
    std::string contextId_;
    std::string contextDescription_;
};

/// Sets the application id of every record. The threshold is taken from the
/// environment variable HORA_LOG_LEVEL (0 to 6); without it, `level` holds.
void InitLogging(std::string appId, std::string appDescription, LogLevel level, LogMode mode,
                 std::string directoryPath);

/// Returns the logger of `contextId`; the same object for the same id.
Logger& CreateLogger(std::string contextId, std::string contextDescription);

/// Streams of the default context.
LogStream LogFatal();
LogStream LogError();
LogStream LogWarn();
LogStream LogInfo();
LogStream LogDebug();
LogStream LogVerbose();

}  // namespace log
}  // namespace ara
