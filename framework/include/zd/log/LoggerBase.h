#pragma once
// The logging interface every module, client and framework service uses.

#include <string>

#include "zd/log/LogLevel.h"
#include "zd/log/LogStream.h"

namespace zd {
namespace log {

/// Abstract logger. The process-wide settings are set once by `initLogging`
/// before the first logger is created.
///
/// Threading: `initLogging` runs on the process's first thread before any
/// other thread starts; the logging operations are callable from any thread
/// as each implementation states.
class LoggerBase {
public:
    /// Application id; empty until `initLogging`.
    static std::string APP_ID;
    /// Application description; empty until `initLogging`.
    static std::string APP_DESCRIPTION;
    /// Level of new loggers; INFO until `initLogging` sets it.
    static LogLevel DEFAULT_LOG_LEVEL;
    /// True once `initLogging` has run.
    static bool IS_INITIALIZED;

    /// Stores the settings on the first call; later calls change nothing.
    static void initLogging(const std::string& appId, const std::string& appDescription,
                            LogLevel defaultLevel);

    virtual ~LoggerBase() = default;

    virtual bool isLogEnabled(LogLevel level) = 0;
    /// A new record of `level` addressed to this logger.
    virtual LogStream getLogStream(LogLevel level) = 0;
    virtual void setLogLevel(LogLevel level) = 0;
    /// Writes `text` at `level`; levels outside 1..6 are dropped.
    virtual void log(LogLevel level, const std::string& text) = 0;
    virtual void fatal(const std::string& text) = 0;
    virtual void error(const std::string& text) = 0;
    virtual void warning(const std::string& text) = 0;
    virtual void info(const std::string& text) = 0;
    virtual void debug(const std::string& text) = 0;
    virtual void verbose(const std::string& text) = 0;
};

}  // namespace log
}  // namespace zd
