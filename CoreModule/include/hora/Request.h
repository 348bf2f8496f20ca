#pragma once
// One customer-offset request waiting for the time master's answer.

#include <cstdint>
#include <functional>

namespace hora {

struct Request {
    /// The request's sequence number; key of the core's open requests.
    std::uint32_t sequenceNr = 0;
    /// Runs when the time master has taken the offset; may be empty.
    std::function<void()> onSuccess;
    /// Runs when the request fails (time-out, stop); may be empty.
    std::function<void()> onFailure;
    /// The request's time-out timer (a 16-bit timer id).
    std::uint32_t timerId = 0;
};

}  // namespace hora
