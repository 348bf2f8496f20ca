/*
 * The priority number is cast directly to `Poco::Message::Priority`, so 1 is fatal, 3 is error and
 * 4 is warning. Each record carries the caller's file and line.
 */
#include "ZDLog.h"

#include <Poco/Message.h>

#include "Logging/LogStream.h"

namespace Nubo {
namespace ZDService {
namespace detail {

void writeZDLog(int priority, const std::string& text, const char* file, int line) {
    Logging::LogStream stream(Logging::Log::Logger(), static_cast<Poco::Message::Priority>(priority));
    stream.addDefaultOutput(file, line) << Logging::Log::levelWord(priority) << text << std::endl;
}

}  // namespace detail
}  // namespace ZDService
}  // namespace Nubo
