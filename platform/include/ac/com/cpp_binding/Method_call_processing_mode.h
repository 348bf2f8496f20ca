#pragma once

#include <cstdint>

namespace ac {
namespace com {
namespace cpp_binding {

/// How a skeleton runs the requests it receives.
enum class Method_call_processing_mode : std::uint8_t {
    poll = 0,                 ///< requests are never run (dropped)
    event = 1,                ///< each request a task of its own on the skeleton's pool
    event_single_thread = 2,  ///< one request at a time, in arrival order
};

}  // namespace cpp_binding
}  // namespace com
}  // namespace ac
