/*
 * Adapts the framework logger interface to the platform's ara::log logger. Platform logging is set
 * up lazily by the first logger created, and only after LoggerBase::initLogging has stored the
 * application id. Framework levels are mapped to platform levels by number. Texts longer than
 * MAX_RECORD_LENGTH are split into several numbered records.
 */
#include "zd/log/ARALogger.h"

#include <stdexcept>

namespace zd {
namespace log {

// Shared by all instances, so the platform is initialized only once per process.
bool ARALogger::IS_INITIALIZED = false;

namespace {

ara::log::Logger& createPlatformLogger(const std::string& contextId) {
    // The first logger created triggers platform initialization, which throws if LoggerBase has
    // not been initialized.
    if (!ARALogger::IS_INITIALIZED) ARALogger::initLogging();
    return ara::log::CreateLogger(contextId, "Zandor logger");
}

}  // namespace

void ARALogger::initLogging() {
    // LoggerBase must be initialized first because APP_ID, APP_DESCRIPTION and DEFAULT_LOG_LEVEL
    // come from it.
    if (!LoggerBase::IS_INITIALIZED) throw std::runtime_error("Logger is not initialized!");
    if (IS_INITIALIZED) return;
    IS_INITIALIZED = true;
    ara::log::InitLogging(APP_ID, APP_DESCRIPTION, mapLogLevel(DEFAULT_LOG_LEVEL), ara::log::LogMode::kRemote,
                          "");
}

ara::log::LogLevel ARALogger::mapLogLevel(LogLevel level) {
    const auto value = static_cast<std::uint8_t>(level);
    // Converts by numeric value, so each framework level maps to the platform level with the same
    // number; anything above VERBOSE becomes kVerbose.
    if (value > static_cast<std::uint8_t>(LogLevel::VERBOSE)) return ara::log::LogLevel::kVerbose;
    return static_cast<ara::log::LogLevel>(value);
}

ARALogger::ARALogger(const std::string& contextId) : logger_(createPlatformLogger(contextId)) {}

bool ARALogger::isLogEnabled(LogLevel level) { return logger_.IsLogEnabled(mapLogLevel(level)); }

LogStream ARALogger::getLogStream(LogLevel level) { return LogStream(this, level); }

// Ignored: isLogEnabled follows the platform logger's own level setting.
void ARALogger::setLogLevel(LogLevel) {}

void ARALogger::log(LogLevel level, const std::string& text) {
    // No level check is made here, unlike ConsoleLogger; levels without a case, such as OFF, are
    // dropped.
    switch (level) {
        case LogLevel::FATAL: fatal(text); break;
        case LogLevel::ERROR: error(text); break;
        case LogLevel::WARN: warning(text); break;
        case LogLevel::INFO: info(text); break;
        case LogLevel::DEBUG: debug(text); break;
        case LogLevel::VERBOSE: verbose(text); break;
        default: break;
    }
}

void ARALogger::fatal(const std::string& text) { write(ara::log::LogLevel::kFatal, text); }
void ARALogger::error(const std::string& text) { write(ara::log::LogLevel::kError, text); }
void ARALogger::warning(const std::string& text) { write(ara::log::LogLevel::kWarn, text); }
void ARALogger::info(const std::string& text) { write(ara::log::LogLevel::kInfo, text); }
void ARALogger::debug(const std::string& text) { write(ara::log::LogLevel::kDebug, text); }
void ARALogger::verbose(const std::string& text) { write(ara::log::LogLevel::kVerbose, text); }

void ARALogger::write(ara::log::LogLevel level, const std::string& text) {
    // A text exactly MAX_RECORD_LENGTH long still goes out as a single record.
    if (text.size() <= MAX_RECORD_LENGTH) {
        logger_.WithLevel(level) << text.c_str();
        return;
    }
    std::size_t piece = 0;
    // If the limit were 100, a 250-character text would go out as "0:" with 100 characters, "1:"
    // with 100 and "2:" with the last 50.
    for (std::size_t offset = 0; offset < text.size(); offset += MAX_RECORD_LENGTH, ++piece) {
        const std::string record = std::to_string(piece) + ":" + text.substr(offset, MAX_RECORD_LENGTH);
        logger_.WithLevel(level) << record.c_str();
    }
}

}  // namespace log
}  // namespace zd
