#pragma once
// A timer whose expiry calls back with the timer's id and a datum.

#include <functional>
#include <memory>
#include <utility>

#include "zd/TimerCommon.h"

namespace zd {

/// As zd::Timer, with a datum set by `setData` and copied at expiry.
/// `setData` may be called from any thread.
template <typename T>
class DataTimer : public TimerCommon {
public:
    using Callback = std::function<void(unsigned int id, T data)>;

    DataTimer() : TimerCommon(0U, false) {}
    DataTimer(unsigned int id, bool intervalTimer) : TimerCommon(id, intervalTimer) {}
    DataTimer(std::shared_ptr<TimerManagerBase> timerManager, bool intervalTimer)
        : TimerCommon(std::move(timerManager), intervalTimer) {}
    DataTimer(std::shared_ptr<TimerManagerBase> timerManager, unsigned int id, bool intervalTimer)
        : TimerCommon(std::move(timerManager), id, intervalTimer) {}
    DataTimer(unsigned int id, Callback callback, bool intervalTimer)
        : TimerCommon(id, intervalTimer), callback_(std::move(callback)) {}
    DataTimer(std::shared_ptr<TimerManagerBase> timerManager, unsigned int id, Callback callback, bool intervalTimer)
        : TimerCommon(std::move(timerManager), id, intervalTimer), callback_(std::move(callback)) {}
    ~DataTimer() override { disarm(); }

    /// Set-up operation: before `start`.
    void setTimerCallback(Callback callback) { callback_ = std::move(callback); }

    void setData(T data) {
        std::lock_guard<std::mutex> lock(dataMutex_);
        data_ = std::move(data);
    }

    void fireCallback() override {
        Callback callback;
        T data;
        {
            auto lock = lockForFire();
            std::lock_guard<std::mutex> dataLock(dataMutex_);
            data = data_;
            callback = callback_;
        }
        callback(getId(), std::move(data));
    }

private:
    T data_{};
    std::mutex dataMutex_;  // setData must not wait on a timer that is starting
    Callback callback_;
};

}  // namespace zd
