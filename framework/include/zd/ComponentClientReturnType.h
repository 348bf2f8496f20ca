#pragma once
// The application's answer to a component-state request of state management.

#include <cstdint>

namespace zd {

enum class ComponentClientReturnType : std::uint8_t {
    kSuccess = 0,
    kGeneralError = 1,
    kInvalid = 2,
};

}  // namespace zd
