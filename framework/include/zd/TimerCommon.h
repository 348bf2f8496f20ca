#pragma once
// Start, stop and retrigger of one timer on the timer manager.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "zd/TimerManagerBase.h"

namespace zd {

/// A timer object kept as a member by modules and service clients. Its
/// expiry calls the virtual `fireCallback` on a pool worker.
///
/// Destroying a timer stops it and waits for expiries of it that are running
/// on the pool (unless the destruction happens inside its own callback);
/// expiries still queued then do nothing. Derived classes call `disarm()`
/// first in their destructors so that no expiry runs against a
/// half-destroyed object.
///
/// Threading: `start`, `stop`, `retrigger`, `addDelay` and `isActive` from
/// any thread, also from the timer's own callback; the set-up operations
/// (`setTimerManager`, `setId`, `setDuration`, `setIntervalTimer`) before the
/// timer is started. Lock order: this timer, then the timer manager.
class TimerCommon {
public:
    TimerCommon(unsigned int id, bool intervalTimer);
    TimerCommon(std::shared_ptr<TimerManagerBase> timerManager, bool intervalTimer);
    TimerCommon(std::shared_ptr<TimerManagerBase> timerManager, unsigned int id, bool intervalTimer);
    virtual ~TimerCommon();

    TimerCommon(const TimerCommon&) = delete;
    TimerCommon& operator=(const TimerCommon&) = delete;

    virtual void fireCallback() = 0;

    void setTimerManager(std::shared_ptr<TimerManagerBase> timerManager);
    unsigned int getId() const { return id_; }
    void setId(unsigned int id) { id_ = id; }
    std::chrono::milliseconds getDuration() const { return duration_; }
    void setDuration(unsigned int milliseconds) { duration_ = std::chrono::milliseconds(milliseconds); }
    void setDuration(std::chrono::milliseconds duration) { duration_ = duration; }
    void setIntervalTimer(bool intervalTimer, bool relaxedInterval);
    bool isIntervalTimer() const { return intervalTimer_; }
    bool hasRelaxedInterval() const { return relaxedInterval_; }
    bool isActive();

    /// Does nothing when active. A timer whose request was dropped by the
    /// manager's `reset` counts as inactive. Throws std::runtime_error("TimerManager not
    /// set") without a manager.
    void start();
    /// Stops the pending request; an expiry already handed to the pool still runs.
    void stop();
    /// Stop, then start: the full duration from now.
    void retrigger();
    /// Moves the pending request's deadline by `delay`.
    void addDelay(std::chrono::milliseconds delay);

protected:
    /// Marks a one-shot timer inactive as it fires; under the timer's mutex.
    std::unique_lock<std::mutex> lockForFire();
    /// Stops the timer and waits until none of its expiries runs on another
    /// thread; later expiries do nothing. Idempotent.
    void disarm() noexcept;

private:
    /// True when the timer is marked active and its manager was not reset
    /// since it started; under `mutex_`.
    bool activeLocked() const;
    /// Shared with the tasks handed to the manager, so that a task outliving
    /// the timer can tell and do nothing.
    struct Liveness {
        std::mutex mutex;
        std::condition_variable idle;
        bool alive = true;
        std::vector<std::thread::id> firing;
    };

    std::function<void()> makeTask();

    std::shared_ptr<TimerManagerBase> timerManager_;
    bool intervalTimer_;
    bool relaxedInterval_ = false;
    unsigned int id_ = 0;
    std::uint16_t managerTimerId_ = 0;
    bool active_ = false;
    /// The manager's reset count when this timer was started.
    std::uint64_t startedAtReset_ = 0;
    std::chrono::milliseconds duration_{0};
    std::mutex mutex_;
    std::shared_ptr<Liveness> liveness_ = std::make_shared<Liveness>();
};

}  // namespace zd
