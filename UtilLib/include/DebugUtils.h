#pragma once
// Debug hooks of the library.

#include <string>

namespace DebugUtils {

/// The thread-naming hook: names nothing and returns true. Threads keep the
/// names given to their `Poco::Thread`.
bool setThreadName(const std::string& name, const std::string& caller);

/// A record of a memory range; nothing in the library reads it.
struct HexDump {
    HexDump(const void* data, unsigned short length, unsigned char flags)
        : m_data(data), m_length(length), m_flags(flags) {}
    const void* m_data;
    unsigned short m_length;
    unsigned char m_flags;
};

}  // namespace DebugUtils
