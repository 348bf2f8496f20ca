#pragma once
// Logger that writes one line per record to standard output.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "zd/log/LoggerBase.h"

namespace zd {
namespace log {

/// Line format: "<microseconds since epoch> <APP_ID> <context> [LEVEL]: <text>".
///
/// Threading: any thread; all console loggers serialise their output on
/// COUT_MUTEX, so lines never interleave.
class ConsoleLogger : public LoggerBase {
public:
    /// Serialises the output of every console logger of the process.
    static std::mutex COUT_MUTEX;
    /// True once `initLogging` of this class has run.
    static bool IS_INITIALIZED;

    /// Throws std::runtime_error("Logger is not initialized!") when
    /// LoggerBase::initLogging has not run.
    static void initLogging();
    /// Microseconds since the epoch on the real-time clock.
    static std::uint64_t getCurrentTimestamp();

    /// Level = DEFAULT_LOG_LEVEL. Throws as `initLogging` does.
    explicit ConsoleLogger(const std::string& context);

    // LoggerBase
    bool isLogEnabled(LogLevel level) override;
    LogStream getLogStream(LogLevel level) override;
    void setLogLevel(LogLevel level) override;
    void log(LogLevel level, const std::string& text) override;
    void fatal(const std::string& text) override;
    void error(const std::string& text) override;
    void warning(const std::string& text) override;
    void info(const std::string& text) override;
    void debug(const std::string& text) override;
    void verbose(const std::string& text) override;

private:
    void writeLine(LogLevel level, const char* tag, const std::string& text);

    std::string context_;
    std::atomic<LogLevel> level_;
};

}  // namespace log
}  // namespace zd
