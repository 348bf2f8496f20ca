#pragma once
// One log record of this library: level test, prefix, level word, text.

#include <string>

#include "Logging/Log.h"
#include "Logging/LogStream.h"
// A record that shows a request text shows it as jsonTextForLog gives it.
#include "Nubo/Net/JsonLogText.h"

namespace Nubo {
namespace Net {

inline void writeNetRecord(int priority, const std::string& text, const char* file, int line) {
    if (!Logging::Log::IsLogLevelActive(priority)) return;
    Logging::LogStream stream(Logging::Log::Logger(), static_cast<Poco::Message::Priority>(priority));
    stream.addDefaultOutput(file, line) << Logging::Log::levelWord(priority) << text << std::endl;
}

}  // namespace Net
}  // namespace Nubo

/// Builds the text only when the priority is active.
#define NET_LOG(priority, text)                                                \
    do {                                                                       \
        if (::Logging::Log::IsLogLevelActive(priority))                        \
            ::Nubo::Net::writeNetRecord((priority), (text), __FILE__, __LINE__); \
    } while (0)
