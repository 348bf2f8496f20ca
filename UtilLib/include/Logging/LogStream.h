#pragma once
// One log record of the NuBo library as an output stream.

#include <string>

#include <Poco/LogStream.h>
#include <Poco/Logger.h>
#include <Poco/Message.h>

namespace Logging {

/// A stream bound to a logger and a priority. A record is passed to the
/// logger when a line ends; the destructor ends an unfinished line, and an
/// empty line produces no record.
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
};

}  // namespace Logging

/// Sets `out` to the current UTC time of day, "%H:%M:%S.%i".
void getTimeStampString(std::string& out);
