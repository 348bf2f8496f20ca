#pragma once
// Type byte of the diagnosis module's queue messages.

#include <cstdint>

namespace hora {

enum class MessageTypeDiagnosis : std::uint8_t {
    UNKNOWN = 0,
    STOP = 1,
    WARN_ID_TRIGGER_ROUTINE = 2,  ///< never built by the module
    SERVICE_TIMEOUT = 3,
    SERVICE_IMPLAUSIBLE = 4,
    SERVICE_ERROR = 5,
    CODED_ASSEMBLY_CHANGED = 6,
};

/// Name for message prints; nullptr for a value without a name.
const char* messageTypeName(MessageTypeDiagnosis type);

}  // namespace hora
