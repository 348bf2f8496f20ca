#pragma once
// One log record of the NuBo library as an output stream.

#include <streambuf>
#include <string>

#include <Poco/LogStream.h>
#include <Poco/Logger.h>
#include <Poco/Message.h>

namespace Logging {

/// A stream bound to a logger and a priority. A record is passed to the
/// logger when a line ends; the destructor ends an unfinished line, and an
/// empty line produces no record. The record is the message Poco's log
/// stream would pass (source: the logger's name, the priority, the time,
/// the process and thread of the writer); the writer's process and thread
/// numbers are taken once per thread rather than asked of the system for
/// every record.
class LogStream : public Poco::LogStream {
public:
    LogStream(Poco::Logger& logger, Poco::Message::Priority priority);
    ~LogStream();

    /// How many records the calling thread has begun so far. Every writer of
    /// the library's records makes one stream per record after its level
    /// test, so a count that did not move means that the thread wrote no
    /// record meanwhile.
    static unsigned long recordsOfThisThread();

    /// Writes the record prefix: the UTC time of day ("%H:%M:%S.%i") and a
    /// blank, then, on a Poco thread only, "tid:" with the Poco thread
    /// number right-aligned in 4 characters and a blank. The source file
    /// and line are accepted and not written.
    LogStream& addDefaultOutput(const char* file, int line);

private:
    /// Collects one line and passes it to the logger as a record.
    class RecordBuffer : public std::streambuf {
    public:
        RecordBuffer(Poco::Logger& logger, Poco::Message::Priority priority)
            : m_logger(logger), m_priority(priority) {}

    protected:
        int overflow(int c) override;
        std::streamsize xsputn(const char* text, std::streamsize count) override;

    private:
        void put(char c);

        Poco::Logger& m_logger;
        Poco::Message::Priority m_priority;
        std::string m_line;
    };

    RecordBuffer m_record;
};

}  // namespace Logging

/// Sets `out` to the current UTC time of day, "%H:%M:%S.%i".
void getTimeStampString(std::string& out);
