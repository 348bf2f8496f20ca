#include "Logging/LogStream.h"

#include <iomanip>

#include <Poco/Thread.h>
#include <Poco/Timestamp.h>

namespace Logging {

namespace {

thread_local unsigned long t_records = 0;

/// A message made on the calling thread: it carries that thread's process,
/// thread numbers and thread name. Made once per thread, since Poco asks the
/// system for the process number with every new message.
const Poco::Message& threadMessage() {
    thread_local const Poco::Message message;
    return message;
}

}  // namespace

LogStream::LogStream(Poco::Logger& logger, Poco::Message::Priority priority)
    : Poco::LogStream(logger, priority), m_record(logger, priority) {
    std::ios::rdbuf(&m_record);
    ++t_records;
}

int LogStream::RecordBuffer::overflow(int c) {
    if (c != traits_type::eof()) put(static_cast<char>(c));
    return traits_type::not_eof(c);
}

std::streamsize LogStream::RecordBuffer::xsputn(const char* text, std::streamsize count) {
    for (std::streamsize i = 0; i < count; ++i) put(text[i]);
    return count;
}

void LogStream::RecordBuffer::put(char c) {
    if (c != '\n' && c != '\r') {
        m_line += c;
        return;
    }
    if (m_line.empty()) return;
    // What Poco's log stream passes: the logger's name as source, the line,
    // the priority, the time now, and the writer's process and thread.
    Poco::Message message(threadMessage(), m_line);
    message.setSource(m_logger.name());
    message.setPriority(m_priority);
    message.setTime(Poco::Timestamp());
    if (const Poco::Thread* thread = Poco::Thread::current()) message.setThread(thread->getName());
    m_line.clear();
    m_logger.log(message);
}

unsigned long LogStream::recordsOfThisThread() { return t_records; }

LogStream::~LogStream() {
    // Emits an unfinished record; an empty line is not passed on.
    *this << std::endl;
    std::ios::rdbuf(nullptr);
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
