/*
 * Gives a class an optional shared logger and shorthand stream helpers; with no logger set,
 * nothing is logged and no call fails.
 */
#include "zd/log/HasLogger.h"

#include <utility>

namespace zd {
namespace log {

void HasLogger::setLogger(std::shared_ptr<LoggerBase> logger) { logger_ = std::move(logger); }

// Without a logger every level reports disabled.
bool HasLogger::LogEnabled(LogLevel level) { return logger_ && logger_->isLogEnabled(level); }

LogStream HasLogger::streamOf(LogLevel level) {
    // A stream with a null logger collects text that LogStream::release then discards.
    if (!logger_) return LogStream(nullptr, level);
    return logger_->getLogStream(level);
}

LogStream HasLogger::LogFatal() { return streamOf(LogLevel::FATAL); }
LogStream HasLogger::LogError() { return streamOf(LogLevel::ERROR); }
LogStream HasLogger::LogWarn() { return streamOf(LogLevel::WARN); }
LogStream HasLogger::LogInfo() { return streamOf(LogLevel::INFO); }
LogStream HasLogger::LogDebug() { return streamOf(LogLevel::DEBUG); }
LogStream HasLogger::LogVerbose() { return streamOf(LogLevel::VERBOSE); }

}  // namespace log
}  // namespace zd
