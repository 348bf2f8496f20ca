/*
 * Holds the process-wide logging settings that every logger reads; initLogging stores them once
 * and ignores later calls.
 */
#include "zd/log/LoggerBase.h"

namespace zd {
namespace log {

std::string LoggerBase::APP_ID;
std::string LoggerBase::APP_DESCRIPTION;
LogLevel LoggerBase::DEFAULT_LOG_LEVEL = LogLevel::INFO;
bool LoggerBase::IS_INITIALIZED = false;

void LoggerBase::initLogging(const std::string& appId, const std::string& appDescription,
                             LogLevel defaultLevel) {
    // Only the first call counts, so a later call cannot change the application id or the default
    // level.
    if (IS_INITIALIZED) return;
    APP_ID = appId;
    APP_DESCRIPTION = appDescription;
    IS_INITIALIZED = true;
    DEFAULT_LOG_LEVEL = defaultLevel;
}

}  // namespace log
}  // namespace zd
