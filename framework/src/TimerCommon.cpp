/*
 * Timer on a timer manager, one-shot or interval. start and stop keep the manager's timer id under
 * one mutex; a start counts only while the manager's reset count is unchanged since it. Each
 * expiry runs a task that holds a shared liveness record, so disarm, called from the destructor,
 * can block expiries yet to run and wait for those already running.
 */
#include "zd/TimerCommon.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace zd {

TimerCommon::TimerCommon(unsigned int id, bool intervalTimer) : intervalTimer_(intervalTimer), id_(id) {}

TimerCommon::TimerCommon(std::shared_ptr<TimerManagerBase> timerManager, bool intervalTimer)
    : timerManager_(std::move(timerManager)), intervalTimer_(intervalTimer) {}

TimerCommon::TimerCommon(std::shared_ptr<TimerManagerBase> timerManager, unsigned int id, bool intervalTimer)
    : timerManager_(std::move(timerManager)), intervalTimer_(intervalTimer), id_(id) {}

TimerCommon::~TimerCommon() { disarm(); }

void TimerCommon::setTimerManager(std::shared_ptr<TimerManagerBase> timerManager) {
    timerManager_ = std::move(timerManager);
}

void TimerCommon::setIntervalTimer(bool intervalTimer, bool relaxedInterval) {
    intervalTimer_ = intervalTimer;
    relaxedInterval_ = relaxedInterval;
}

// Example: started at reset count 3; once the manager reaches 4 the timer counts as inactive,
// though active_ is still true.
bool TimerCommon::activeLocked() const {
    return active_ && (!timerManager_ || timerManager_->resetCount() == startedAtReset_);
}

bool TimerCommon::isActive() {
    std::lock_guard<std::mutex> lock(mutex_);
    return activeLocked();
}

void TimerCommon::start() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Starting an active timer does nothing; it does not restart the count.
    if (activeLocked()) return;
    if (!timerManager_) throw std::runtime_error("TimerManager not set");
    // Remembered so activeLocked can tell a start made before a manager reset.
    startedAtReset_ = timerManager_->resetCount();
    managerTimerId_ = intervalTimer_ ? timerManager_->startIntervalTimer(makeTask(), relaxedInterval_, duration_)
                                     : timerManager_->startTimer(makeTask(), duration_);
    active_ = true;
}

void TimerCommon::stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    // A start from before a reset has no valid manager id, so only the flag is cleared.
    if (!activeLocked()) {
        active_ = false;
        return;
    }
    active_ = false;
    if (timerManager_) timerManager_->stopTimer(managerTimerId_);
}

// Two separate locked steps, so the timer runs anew from a fresh start with a new manager id.
void TimerCommon::retrigger() {
    stop();
    start();
}

void TimerCommon::addDelay(std::chrono::milliseconds delay) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (timerManager_) timerManager_->delayTimer(managerTimerId_, delay);
}

// Clears active_ for a one-shot timer under the same mutex start uses, and returns that lock still
// held to the caller.
std::unique_lock<std::mutex> TimerCommon::lockForFire() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!intervalTimer_) active_ = false;
    return lock;
}

std::function<void()> TimerCommon::makeTask() {
    // Shares the liveness record rather than relying on `this`, so an expiry after disarm returns
    // before touching the timer.
    return [this, liveness = liveness_] {
        const auto self = std::this_thread::get_id();
        {
            std::lock_guard<std::mutex> lock(liveness->mutex);
            if (!liveness->alive) return;
            // Recorded per thread so disarm can tell an expiry on its own thread from one on
            // another.
            liveness->firing.push_back(self);
        }
        // Removes this thread's entry and wakes disarm even when the callback throws.
        struct Done {
            Liveness& liveness;
            std::thread::id self;
            ~Done() {
                {
                    std::lock_guard<std::mutex> lock(liveness.mutex);
                    liveness.firing.erase(std::find(liveness.firing.begin(), liveness.firing.end(), self));
                }
                liveness.idle.notify_all();
            }
        } done{*liveness, self};
        fireCallback();
    };
}

void TimerCommon::disarm() noexcept {
    try {
        stop();
    } catch (...) {
        // The manager refused; the liveness flag below still makes the expiry harmless.
    }
    // Called from the destructor, so a timer must not be destroyed while another thread's expiry
    // may still need it beyond this wait.
    const auto self = std::this_thread::get_id();
    std::unique_lock<std::mutex> lock(liveness_->mutex);
    liveness_->alive = false;
    // A callback that destroys its own timer must not wait for itself.
    liveness_->idle.wait(lock, [&] {
        return std::all_of(liveness_->firing.begin(), liveness_->firing.end(),
                           [&](const std::thread::id& id) { return id == self; });
    });
}

}  // namespace zd
