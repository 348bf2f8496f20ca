#include "NuBoServiceLog.h"

#include <Poco/Message.h>

#include "Logging/LogStream.h"

namespace HORAservicenubo {
namespace detail {

void writeNuBoServiceLog(int priority, const char* source, int line, const std::string& text) {
    Logging::LogStream stream(Logging::Log::Logger(), static_cast<Poco::Message::Priority>(priority));
    // A text's own closing line feed ends the record; the stream ends one
    // without it.
    stream.addDefaultOutput(source, line) << Logging::Log::levelWord(priority) << text;
}

}  // namespace detail
}  // namespace HORAservicenubo
