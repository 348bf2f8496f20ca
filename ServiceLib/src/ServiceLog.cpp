#include "ServiceLog.h"

#include <Poco/Message.h>

#include "Logging/LogStream.h"

namespace Nubo {
namespace Service {
namespace detail {

void writeServiceLog(int priority, const char* source, int line, const std::string& text) {
    Logging::LogStream stream(Logging::Log::Logger(), static_cast<Poco::Message::Priority>(priority));
    stream.addDefaultOutput(source, line) << Logging::Log::levelWord(priority) << text << std::endl;
}

}  // namespace detail
}  // namespace Service
}  // namespace Nubo
