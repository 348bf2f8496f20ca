#pragma once
// One-shot timers that are never stopped.

#include <chrono>
#include <functional>
#include <memory>

#include "zd/TimerManagerBase.h"

namespace zd {

/// The manager's id is not kept, so such a timer cannot be stopped; the
/// callback must stay valid until it has run. Without a manager, `start`
/// does nothing.
///
/// Threading: `start` from any thread; `setTimerManager` during set-up.
class StartAndForgetTimer {
public:
    StartAndForgetTimer() = default;
    explicit StartAndForgetTimer(std::shared_ptr<TimerManagerBase> timerManager)
        : timerManager_(std::move(timerManager)) {}

    void setTimerManager(std::shared_ptr<TimerManagerBase> timerManager) { timerManager_ = std::move(timerManager); }

    void start(std::chrono::milliseconds duration, std::function<void()> callback);
    void start(std::chrono::steady_clock::time_point deadline, std::function<void()> callback);

private:
    std::shared_ptr<TimerManagerBase> timerManager_;
};

}  // namespace zd
