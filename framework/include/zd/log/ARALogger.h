#pragma once
// Logger on the platform's log channel; the one the application uses.

#include <cstddef>
#include <string>

#include "ara/log/logging.h"
#include "zd/log/LoggerBase.h"

namespace zd {
namespace log {

/// One instance per log context. Texts longer than MAX_RECORD_LENGTH go out
/// as several records "0:<piece>", "1:<piece>", ... so that no platform
/// record exceeds the channel's limit.
///
/// Threading: any thread; the platform logger is internally synchronised.
class ARALogger : public LoggerBase {
public:
    /// Longest text that goes out as a single record.
    static constexpr std::size_t MAX_RECORD_LENGTH = 1379;

    /// True once the platform's logging has been initialised by this process.
    static bool IS_INITIALIZED;

    /// Initialises the platform's logging once from LoggerBase's settings.
    /// Throws std::runtime_error("Logger is not initialized!") when
    /// LoggerBase::initLogging has not run.
    static void initLogging();
    /// Levels 0..6 map to the platform level of the same number, larger ones to verbose.
    static ara::log::LogLevel mapLogLevel(LogLevel level);

    /// Creates the platform context `contextId`. Throws as `initLogging` does.
    explicit ARALogger(const std::string& contextId);

    // LoggerBase
    bool isLogEnabled(LogLevel level) override;
    LogStream getLogStream(LogLevel level) override;
    /// Does nothing: the platform's configuration decides which levels pass.
    void setLogLevel(LogLevel level) override;
    void log(LogLevel level, const std::string& text) override;
    void fatal(const std::string& text) override;
    void error(const std::string& text) override;
    void warning(const std::string& text) override;
    void info(const std::string& text) override;
    void debug(const std::string& text) override;
    void verbose(const std::string& text) override;

private:
    void write(ara::log::LogLevel level, const std::string& text);

    /// Owned by the platform; lives until the process ends.
    ara::log::Logger& logger_;
};

}  // namespace log
}  // namespace zd
