#pragma once
// Interface of the process's timer service.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "zd/ThreadPoolBase.h"
#include "zd/UniqueIdGenerator.h"

namespace zd {

/// Callbacks run on the thread pool, never on the timer thread. Timer ids
/// are 16-bit and wrap; an id still in use is never handed out twice.
class TimerManagerBase {
public:
    virtual ~TimerManagerBase() = default;

    /// Drops every pending request; the timer thread keeps running.
    virtual bool reset() = 0;
    /// How many times `reset` has run. Timer objects compare it with the
    /// value seen when they started, so that a reset makes them startable
    /// again instead of leaving them marked active with nothing pending.
    virtual std::uint64_t resetCount() const { return 0; }
    virtual void setThreadPool(std::shared_ptr<ThreadPoolBase> pool) = 0;
    virtual void setTimerIdGenerator(std::unique_ptr<UniqueIdGenerator> generator) = 0;
    /// One-shot timer due `duration` from now.
    virtual std::uint16_t startTimer(std::function<void()> callback, std::chrono::milliseconds duration) = 0;
    /// Interval timer; a relaxed one re-arms from each expiry, a strict one
    /// from its previous deadline (keeping its phase).
    virtual std::uint16_t startIntervalTimer(std::function<void()> callback, bool relaxedInterval,
                                             std::chrono::milliseconds duration) = 0;
    /// One-shot timer due at `deadline` (a past deadline fires at once).
    virtual std::uint16_t startTimer(std::function<void()> callback, std::chrono::steady_clock::time_point deadline) = 0;
    /// Removes the request; false when none has the id. An expiry already
    /// handed to the pool still runs.
    virtual bool stopTimer(std::uint16_t id) = 0;
    /// Moves the request's deadline by `delay`.
    virtual bool delayTimer(std::uint16_t id, std::chrono::milliseconds delay) = 0;
    /// Makes the request due `duration` from now.
    virtual bool restartTimer(std::uint16_t id, std::chrono::milliseconds duration) = 0;
};

}  // namespace zd
