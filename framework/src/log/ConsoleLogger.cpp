/*
 * Writes log lines to standard output, one per message, as a microsecond wall-clock timestamp, the
 * application id, the context, a level tag and the text. A static mutex shared by all instances
 * keeps lines from different loggers or threads from interleaving. Each instance filters by its
 * own atomic level, which starts at DEFAULT_LOG_LEVEL and can be changed at any time through
 * setLogLevel.
 */
#include "zd/log/ConsoleLogger.h"

#include <chrono>
#include <iostream>
#include <stdexcept>

namespace zd {
namespace log {

// One mutex for every instance, since all of them write to the same std::cout.
std::mutex ConsoleLogger::COUT_MUTEX;
bool ConsoleLogger::IS_INITIALIZED = false;

// Throws when LoggerBase has not been initialized yet, so no console logger can be built before
// the application id is known.
void ConsoleLogger::initLogging() {
    if (!LoggerBase::IS_INITIALIZED) throw std::runtime_error("Logger is not initialized!");
    IS_INITIALIZED = true;
}

std::uint64_t ConsoleLogger::getCurrentTimestamp() {
    // Uses the wall clock, so the stamps are microseconds since the epoch and can jump when the
    // system time is changed.
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(sinceEpoch).count());
}

// level_ stays OFF until initialization succeeds; a throwing initLogging ends construction before
// any level is set.
ConsoleLogger::ConsoleLogger(const std::string& context) : context_(), level_(LogLevel::OFF) {
    if (!IS_INITIALIZED) initLogging();
    context_ = context;
    level_ = DEFAULT_LOG_LEVEL;
}

// A message passes when its level does not exceed the configured one in LogLevel's order.
bool ConsoleLogger::isLogEnabled(LogLevel level) { return level_.load() >= level; }

LogStream ConsoleLogger::getLogStream(LogLevel level) { return LogStream(this, level); }

void ConsoleLogger::setLogLevel(LogLevel level) { level_ = level; }

void ConsoleLogger::log(LogLevel level, const std::string& text) {
    // Filtered here as well as in writeLine, so disabled messages skip the dispatch.
    if (!isLogEnabled(level)) return;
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

void ConsoleLogger::fatal(const std::string& text) { writeLine(LogLevel::FATAL, " [FATAL]: ", text); }
void ConsoleLogger::error(const std::string& text) { writeLine(LogLevel::ERROR, " [ERROR]: ", text); }
void ConsoleLogger::warning(const std::string& text) { writeLine(LogLevel::WARN, " [WARN]: ", text); }
void ConsoleLogger::info(const std::string& text) { writeLine(LogLevel::INFO, " [INFO]: ", text); }
void ConsoleLogger::debug(const std::string& text) { writeLine(LogLevel::DEBUG, " [DEBUG]: ", text); }
void ConsoleLogger::verbose(const std::string& text) { writeLine(LogLevel::VERBOSE, " [VERBOSE]: ", text); }

void ConsoleLogger::writeLine(LogLevel level, const char* tag, const std::string& text) {
    std::lock_guard<std::mutex> lock(COUT_MUTEX);
    // Checked again under the lock, so direct calls to fatal(), error() and the others are
    // filtered too.
    if (level_.load() < level) return;
    // A warning yields a line such as "<microseconds> <APP_ID> <context> [WARN]: text".
    std::cout << getCurrentTimestamp() << ' ' << APP_ID << ' ' << context_ << tag << text << '\n';
    std::cout.flush();
}

}  // namespace log
}  // namespace zd
