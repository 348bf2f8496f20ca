#include "Logging/LogStream.h"

#include <iomanip>

#include <Poco/DateTimeFormatter.h>
#include <Poco/Thread.h>
#include <Poco/Timestamp.h>

namespace Logging {

namespace {
thread_local unsigned long t_records = 0;
}  // namespace

LogStream::LogStream(Poco::Logger& logger, Poco::Message::Priority priority)
    : Poco::LogStream(logger, priority) {
    ++t_records;
}

unsigned long LogStream::recordsOfThisThread() { return t_records; }

LogStream::~LogStream() {
    // Emits an unfinished record; an empty line is not passed on.
    *this << std::endl;
}

LogStream& LogStream::addDefaultOutput(const char*, int) {
    std::string time;
    getTimeStampString(time);
    *this << time << ' ';
    if (const Poco::Thread* thread = Poco::Thread::current()) {
        *this << "tid:" << std::setw(4) << std::setfill(' ') << thread->id() << ' ';
    }
    return *this;
}

}  // namespace Logging

void getTimeStampString(std::string& out) {
    out = Poco::DateTimeFormatter::format(Poco::Timestamp(), "%H:%M:%S.%i");
}
