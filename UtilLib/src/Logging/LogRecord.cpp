/*
 * Backs NUBO_LOG: drops records the current level filters out, else writes time, thread prefix and
 * text as one line.
 */
#include "Logging/LogRecord.h"

#include "Logging/Log.h"
#include "Logging/LogStream.h"

namespace Logging {

void writeRecord(int priority, const std::string& text, const char* file, int line) {
    if (!Log::IsLogLevelActive(priority)) return;
    LogStream stream(Log::Logger(), static_cast<Poco::Message::Priority>(priority));
    stream.addDefaultOutput(file, line) << text << std::endl;
}

}  // namespace Logging
