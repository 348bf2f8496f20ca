#pragma once
// The application's own life-cycle state as reported to execution management.

#include <cstdint>

namespace zd {

enum class ApplicationState : std::uint8_t {
    INITIALIZING = 0,
    RUNNING = 1,
    SHUTTINGDOWN = 2,
};

}  // namespace zd
