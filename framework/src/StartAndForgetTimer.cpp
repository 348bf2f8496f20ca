/*
 * Starts one-shot timers on the manager without keeping an id, so they cannot be stopped; without
 * a manager the call does nothing and the callback never runs.
 */
#include "zd/StartAndForgetTimer.h"

#include <utility>

namespace zd {

void StartAndForgetTimer::start(std::chrono::milliseconds duration, std::function<void()> callback) {
    if (timerManager_) timerManager_->startTimer(std::move(callback), duration);
}

void StartAndForgetTimer::start(std::chrono::steady_clock::time_point deadline, std::function<void()> callback) {
    if (timerManager_) timerManager_->startTimer(std::move(callback), deadline);
}

}  // namespace zd
