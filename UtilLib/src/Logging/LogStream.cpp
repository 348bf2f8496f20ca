#include "Logging/LogStream.h"

#include <iomanip>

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
    // What Poco::DateTimeFormatter writes for "%H:%M:%S.%i", from the time of
    // day alone: every record needs it, the calendar date is not needed.
    const Poco::Timestamp::TimeVal day = 24LL * 60 * 60 * 1000;
    const Poco::Timestamp::TimeVal millis = (Poco::Timestamp().epochMicroseconds() / 1000 % day + day) % day;
    const auto seconds = millis / 1000;
    char text[] = "00:00:00.000";
    const auto put = [&text](int at, Poco::Timestamp::TimeVal value, int digits) {
        for (int i = digits - 1; i >= 0; --i, value /= 10) text[at + i] = static_cast<char>('0' + value % 10);
    };
    put(0, seconds / 3600, 2);
    put(3, seconds / 60 % 60, 2);
    put(6, seconds % 60, 2);
    put(9, millis % 1000, 3);
    out.assign(text, sizeof text - 1);
}
