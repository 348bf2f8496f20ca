/*
 * Process-wide singleton that decides which levels pass, formats records to stderr and captures
 * them for tests. The threshold is an atomic number from 0 to 6. It comes from HORA_LOG_LEVEL at
 * construction and again in init; the level passed to init is not used. emit holds the mutex while
 * it decides between capturing and printing. Captured records wake waitFor through a condition
 * variable, and echo decides whether captured records are also printed.
 */
#include "log/log_channel.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace ara {
namespace log {
namespace detail {
namespace {

// Used when HORA_LOG_LEVEL is unset or invalid; levels whose numeric value is above the threshold
// are dropped.
constexpr std::uint8_t kDefaultThreshold = 4;

// Falls back to "unknown" for a value outside the enumerators.
const char* levelName(LogLevel level) {
    switch (level) {
        case LogLevel::kOff: return "off";
        case LogLevel::kFatal: return "fatal";
        case LogLevel::kError: return "error";
        case LogLevel::kWarn: return "warn";
        case LogLevel::kInfo: return "info";
        case LogLevel::kDebug: return "debug";
        case LogLevel::kVerbose: return "verbose";
    }
    return "unknown";
}

// Appends the local date and time of day with microseconds.
void appendWallClock(std::string& line) {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    // Remainder of microseconds in the current second: 5000042 µs since the epoch gives 42,
    // printed as ".000042".
    const auto micros = duration_cast<microseconds>(now.time_since_epoch()).count() % 1000000;
    // Date and time of day are the same for every record of one second: each
    // thread converts a second once.
    thread_local std::time_t shownSecond = -1;
    // Holds the 19 characters of "YYYY-MM-DD HH:MM:SS"; strftime returns 0 if the text does not
    // fit, and then no date is appended.
    thread_local char shown[48];
    thread_local std::size_t shownLength = 0;
    if (seconds != shownSecond) {
        std::tm tm{};
        // Reentrant conversion, so threads formatting at once do not share a result buffer.
        localtime_r(&seconds, &tm);
        shownLength = std::strftime(shown, sizeof(shown), "%Y-%m-%d %H:%M:%S", &tm);
        shownSecond = seconds;
    }
    char fraction[16];
    const int length = std::snprintf(fraction, sizeof(fraction), ".%06ld", static_cast<long>(micros));
    line.append(shown, shownLength);
    line.append(fraction, static_cast<std::size_t>(length));
}

// Reads HORA_LOG_LEVEL; returns false (and sets `warning`) for an invalid value.
bool thresholdFromEnvironment(std::uint8_t& level, std::string& warning) {
    const char* value = std::getenv("HORA_LOG_LEVEL");
    if (value == nullptr) {
        return false;
    }
    const std::string text(value);
    // Only a single digit from 0 to 6 is accepted: "07", " 4" and "10" are all invalid.
    if (text.size() == 1 && text[0] >= '0' && text[0] <= '6') {
        level = static_cast<std::uint8_t>(text[0] - '0');
        return true;
    }
    warning = "Invalid HORA_LOG_LEVEL '" + text + "' (expected 0 to 6), using 4";
    return false;
}

}  // namespace

LogChannel& LogChannel::instance() {
    static LogChannel channel;
    return channel;
}

// Runs once, from instance().
LogChannel::LogChannel() : threshold_(kDefaultThreshold), appId_("HORA") {
    std::uint8_t level = kDefaultThreshold;
    std::string warning;
    if (thresholdFromEnvironment(level, warning)) {
        threshold_ = level;
    } else if (!warning.empty()) {
        // No capture can be active during construction, so this warning always goes to stderr
        // under the appId "HORA".
        emit("LOG", LogLevel::kWarn, warning);
    }
}

void LogChannel::init(const std::string& appId, LogLevel level) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Locked because emit reads appId_ under the same mutex.
        appId_ = appId;
    }
    std::uint8_t fromEnv = 0;
    std::string warning;
    // The environment decides even here; an invalid value silently falls back to 4 without a
    // second warning.
    if (!thresholdFromEnvironment(fromEnv, warning)) {
        (void)level;  // the substitute keeps the documented default of 4
        // threshold_ is atomic, so it is stored without the mutex.
        threshold_ = kDefaultThreshold;
    } else {
        threshold_ = fromEnv;
    }
}

bool LogChannel::enabled(LogLevel level) const noexcept {
    const auto value = static_cast<std::uint8_t>(level);
    // Value 0 never passes; with threshold 4 a level of value 4 passes and 5 does not.
    return value != 0 && value <= threshold_.load();
}

LogLevel LogChannel::setThreshold(LogLevel level) {
    // Returns the previous threshold so a test can restore it.
    return static_cast<LogLevel>(threshold_.exchange(static_cast<std::uint8_t>(level)));
}

LogLevel LogChannel::threshold() const noexcept { return static_cast<LogLevel>(threshold_.load()); }

void LogChannel::emit(const std::string& context, LogLevel level, const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Capture and printing are decided under one lock, so records from several threads appear in
    // the same order in both.
    if (capturing_) {
        captured_.push_back(testing::Record{context, level, text});
        capturedChanged_.notify_all();
    }
    // Prints when not capturing, or when capturing with echo on.
    if (!capturing_ || echo_) {
        std::string line;
        // The 64 extra bytes cover the timestamp, separators and level name.
        line.reserve(64 + appId_.size() + context.size() + text.size());
        appendWallClock(line);
        line += ' ';
        line += appId_;
        line += ' ';
        line += context;
        line += ' ';
        line += levelName(level);
        line += ": ";
        line += text;
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), stderr);
        // Flushed per record so output is not left in a buffer if the process stops.
        std::fflush(stderr);
    }
}

void LogChannel::startCapture(bool echo) {
    std::lock_guard<std::mutex> lock(mutex_);
    capturing_ = true;
    echo_ = echo;
    // Each start drops earlier records.
    captured_.clear();
}

void LogChannel::stopCapture() {
    std::lock_guard<std::mutex> lock(mutex_);
    capturing_ = false;
    // Echo returns to true, so printing goes on as if capture had never started.
    echo_ = true;
    captured_.clear();
}

std::vector<testing::Record> LogChannel::captured() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return captured_;
}

void LogChannel::clearCaptured() {
    std::lock_guard<std::mutex> lock(mutex_);
    captured_.clear();
}

bool LogChannel::waitFor(const std::string& fragment, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate is checked before waiting, so an already captured fragment returns true at
    // once; otherwise it is checked again on each notification and false comes back at the
    // timeout. emit notifies only while capturing.
    return capturedChanged_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        for (const auto& record : captured_) {
            if (record.text.find(fragment) != std::string::npos) {
                return true;
            }
        }
        return false;
    });
}

}  // namespace detail
}  // namespace log
}  // namespace ara
