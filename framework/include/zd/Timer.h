#pragma once
// A timer whose expiry calls back with the timer's id.

#include <functional>
#include <memory>

#include "zd/TimerCommon.h"

namespace zd {

/// The callback runs on a pool worker without the timer's lock, so it may
/// start, stop or retrigger this timer. It must be set before `start`; an
/// empty callback throws std::bad_function_call on the worker (logged there).
class Timer : public TimerCommon {
public:
    using Callback = std::function<void(unsigned int id)>;

    Timer() : TimerCommon(0U, false) {}
    Timer(unsigned int id, bool intervalTimer) : TimerCommon(id, intervalTimer) {}
    Timer(std::shared_ptr<TimerManagerBase> timerManager, bool intervalTimer)
        : TimerCommon(std::move(timerManager), intervalTimer) {}
    Timer(std::shared_ptr<TimerManagerBase> timerManager, unsigned int id, bool intervalTimer)
        : TimerCommon(std::move(timerManager), id, intervalTimer) {}
    Timer(unsigned int id, Callback callback, bool intervalTimer)
        : TimerCommon(id, intervalTimer), callback_(std::move(callback)) {}
    Timer(std::shared_ptr<TimerManagerBase> timerManager, unsigned int id, Callback callback, bool intervalTimer)
        : TimerCommon(std::move(timerManager), id, intervalTimer), callback_(std::move(callback)) {}
    ~Timer() override { disarm(); }

    /// Set-up operation: before `start`.
    void setTimerCallback(Callback callback) { callback_ = std::move(callback); }

    void fireCallback() override {
        Callback callback;
        {
            auto lock = lockForFire();
            callback = callback_;
        }
        callback(getId());
    }

private:
    Callback callback_;
};

}  // namespace zd
