#include "ara/log/logging.h"

#include <cstdio>
#include <map>
#include <mutex>

#include "log/log_channel.h"

namespace ara {
namespace log {

using detail::LogChannel;

LogStream::LogStream(const Logger& logger, LogLevel level)
    : logger_(&logger), level_(level), active_(logger.IsLogEnabled(level)) {}

LogStream::LogStream(LogStream&& other) noexcept
    : logger_(other.logger_), level_(other.level_), text_(std::move(other.text_)), active_(other.active_) {
    other.active_ = false;
}

LogStream::~LogStream() {
    try {
        Flush();
    } catch (...) {
        // A log record must never end the process.
    }
}

void LogStream::Flush() {
    if (active_) {
        LogChannel::instance().emit(logger_->ContextId(), level_, text_);
        text_.clear();
        active_ = false;
    }
}

// The texts are those of a default std::ostream; a string is built directly
// because a stream costs more to set up than most records cost to write.

LogStream& LogStream::operator<<(const char* text) {
    if (active_ && text != nullptr) text_ += text;
    return *this;
}
LogStream& LogStream::operator<<(const std::string& text) {
    // The record is a zero-terminated text: it ends at an embedded NUL.
    if (active_) text_ += text.c_str();
    return *this;
}
LogStream& LogStream::operator<<(bool value) {
    if (active_) text_ += value ? "true" : "false";
    return *this;
}
LogStream& LogStream::operator<<(char value) {
    if (active_) text_ += value;
    return *this;
}
LogStream& LogStream::operator<<(int value) {
    if (active_) text_ += std::to_string(value);
    return *this;
}
LogStream& LogStream::operator<<(unsigned int value) {
    if (active_) text_ += std::to_string(value);
    return *this;
}
LogStream& LogStream::operator<<(long value) {
    if (active_) text_ += std::to_string(value);
    return *this;
}
LogStream& LogStream::operator<<(unsigned long value) {
    if (active_) text_ += std::to_string(value);
    return *this;
}
LogStream& LogStream::operator<<(long long value) {
    if (active_) text_ += std::to_string(value);
    return *this;
}
LogStream& LogStream::operator<<(unsigned long long value) {
    if (active_) text_ += std::to_string(value);
    return *this;
}
LogStream& LogStream::operator<<(double value) {
    if (active_) {
        // A stream's default: six significant digits, "%g".
        char buffer[32];
        std::snprintf(buffer, sizeof(buffer), "%g", value);
        text_ += buffer;
    }
    return *this;
}

Logger::Logger(std::string contextId, std::string contextDescription)
    : contextId_(std::move(contextId)), contextDescription_(std::move(contextDescription)) {}

bool Logger::IsLogEnabled(LogLevel level) const noexcept { return LogChannel::instance().enabled(level); }

void InitLogging(std::string appId, std::string /*appDescription*/, LogLevel level, LogMode /*mode*/,
                 std::string /*directoryPath*/) {
    LogChannel::instance().init(appId, level);
}

Logger& CreateLogger(std::string contextId, std::string contextDescription) {
    static std::mutex mutex;
    // Loggers are never released: callers keep references for the whole run.
    static auto* loggers = new std::map<std::string, std::unique_ptr<Logger>>();
    std::lock_guard<std::mutex> lock(mutex);
    auto& slot = (*loggers)[contextId];
    if (!slot) {
        slot = std::make_unique<Logger>(contextId, std::move(contextDescription));
    }
    return *slot;
}

namespace {
const Logger& defaultLogger() {
    static const Logger& logger = CreateLogger("DFLT", "default context");
    return logger;
}
}  // namespace

LogStream LogFatal() { return defaultLogger().LogFatal(); }
LogStream LogError() { return defaultLogger().LogError(); }
LogStream LogWarn() { return defaultLogger().LogWarn(); }
LogStream LogInfo() { return defaultLogger().LogInfo(); }
LogStream LogDebug() { return defaultLogger().LogDebug(); }
LogStream LogVerbose() { return defaultLogger().LogVerbose(); }

}  // namespace log
}  // namespace ara
