#pragma once
// One scheduled expiry of the timer manager.

#include <chrono>
#include <cstdint>
#include <functional>

namespace zd {

struct TimerRequest {
    std::uint16_t id = 0;
    /// Re-armed after each expiry.
    bool intervalTimer = false;
    /// An interval timer re-arms from the moment of expiry rather than from
    /// its previous deadline.
    bool relaxedInterval = false;
    std::chrono::milliseconds duration{0};
    std::chrono::steady_clock::time_point deadline;
    std::function<void()> callback;
};

/// Earlier deadline first; equal deadlines by lower id.
struct TimerRequestOrder {
    bool operator()(const TimerRequest& a, const TimerRequest& b) const {
        if (a.deadline != b.deadline) return a.deadline < b.deadline;
        return a.id < b.id;
    }
};

}  // namespace zd
