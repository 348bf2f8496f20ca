/*
 * Collects one log message in a heap record shared by all copies of a LogStream. The copies count
 * themselves in handles, and the last one to be released sends the text to the logger at the
 * record's level and deletes the record, so each streamed expression becomes one log call when its
 * temporaries are destroyed.
 */
#include "zd/log/LogStream.h"

#include "zd/log/LoggerBase.h"

namespace zd {
namespace log {

// A new stream starts as the only handle on an empty record.
LogStream::LogStream(LoggerBase* logger, LogLevel level) : record_(new Record{{}, level, logger, 1}) {}

LogStream::LogStream(const LogStream& other) : record_(other.record_) {
    if (record_ != nullptr) ++record_->handles;
}

// The source is left without a record, so its destructor emits nothing.
LogStream::LogStream(LogStream&& other) noexcept : record_(other.record_) { other.record_ = nullptr; }

LogStream& LogStream::operator=(const LogStream& other) {
    // Assigning a stream that already shares the record, including itself, leaves the count
    // unchanged.
    if (record_ != other.record_) {
        release();
        record_ = other.record_;
        if (record_ != nullptr) ++record_->handles;
    }
    return *this;
}

LogStream& LogStream::operator=(LogStream&& other) noexcept {
    if (this != &other) {
        // Both handles share one record: the target keeps it and the source's count is dropped, so
        // the text is emitted only once.
        if (record_ == other.record_) {
            // Two handles on one record become one.
            if (record_ != nullptr) --record_->handles;
        } else {
            release();
            record_ = other.record_;
        }
        other.record_ = nullptr;
    }
    return *this;
}

LogStream::~LogStream() { release(); }

LogStream& LogStream::operator<<(std::ostream& (*manipulator)(std::ostream&)) {
    if (record_ != nullptr) record_->text << manipulator;
    return *this;
}

void LogStream::release() noexcept {
    Record* record = record_;
    // record_ is cleared first, so a second release on the same stream does nothing.
    record_ = nullptr;
    // The text is sent only when the last handle goes; a record without a logger is deleted
    // without output.
    if (record == nullptr || --record->handles > 0) return;
    try {
        if (record->logger != nullptr) record->logger->log(record->level, record->text.str());
    } catch (...) {
        // Logging runs in destructors: a failing sink must not end the process.
    }
    delete record;
}

}  // namespace log
}  // namespace zd
