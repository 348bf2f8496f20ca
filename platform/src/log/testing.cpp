/*
 * Test-facing wrappers over the log channel singleton. The captured records live in the channel,
 * not in LogCapture, so all captures share one buffer. Constructing a LogCapture starts capture
 * and clears earlier records; destroying one stops capture and clears the buffer for everyone. The
 * queries work on a copy of the records taken under the channel's lock.
 */
#include "ara/log/testing.h"

#include "log/log_channel.h"

namespace ara {
namespace log {
namespace testing {

using detail::LogChannel;

LogCapture::LogCapture(bool echo) { LogChannel::instance().startCapture(echo); }
LogCapture::~LogCapture() { LogChannel::instance().stopCapture(); }

std::vector<Record> LogCapture::records() const { return LogChannel::instance().captured(); }

// Exact match on the context id, keeping record order.
std::vector<Record> LogCapture::records(const std::string& context) const {
    std::vector<Record> result;
    for (auto& record : records()) {
        if (record.context == context) result.push_back(record);
    }
    return result;
}

std::vector<std::string> LogCapture::texts(const std::string& context) const {
    std::vector<std::string> result;
    for (auto& record : records()) {
        // An empty context matches every record.
        if (context.empty() || record.context == context) result.push_back(record.text);
    }
    return result;
}

bool LogCapture::contains(const std::string& fragment) const { return count(fragment) > 0; }

// Counts records, not occurrences: a record holding the fragment twice counts once.
std::size_t LogCapture::count(const std::string& fragment) const {
    std::size_t n = 0;
    for (auto& record : records()) {
        if (record.text.find(fragment) != std::string::npos) ++n;
    }
    return n;
}

bool LogCapture::waitFor(const std::string& fragment, int timeoutMs) const {
    // Returns true at once if a matching record is already captured.
    return LogChannel::instance().waitFor(fragment, timeoutMs);
}

void LogCapture::clear() { LogChannel::instance().clearCaptured(); }

// Returns the previous threshold so a test can put it back.
LogLevel setThreshold(LogLevel level) { return LogChannel::instance().setThreshold(level); }
LogLevel threshold() { return LogChannel::instance().threshold(); }

}  // namespace testing
}  // namespace log
}  // namespace ara
