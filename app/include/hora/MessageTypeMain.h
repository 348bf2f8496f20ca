#pragma once
// Message types of the main module's queue.

#include <cstdint>

namespace hora {

enum class MessageTypeMain : std::uint8_t {
    UNKNOWN = 0,
    STOP = 1,
    SIGNAL_RECEIVED = 2,
    SUSPEND_SLEEP_REQUEST = 3,
    SUSPEND_WAKE_REQUEST = 4,
    INTERNAL_RESTART_REQUEST = 5,
    COMPONENT_STATE_CHANGE_REQUEST = 6,
};

/// Name printed for a message type; nullptr for a value without a name.
const char* messageTypeName(MessageTypeMain type);

}  // namespace hora
