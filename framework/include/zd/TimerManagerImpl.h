#pragma once
// The timer service: one thread on the monotonic clock feeding the pool.

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "zd/TimerManagerBase.h"
#include "zd/TimerRequest.h"
#include "zd/log/LoggerBase.h"

namespace zd {

/// The timer thread sleeps until the earliest deadline and hands that
/// request's callback to the pool (a stopped pool drops it; an interval
/// timer is re-armed all the same). A failure inside a timer cycle is logged
/// and the thread goes on.
///
/// Threading: every operation from any thread, also from timer callbacks.
/// Lock order: a timer object's mutex, then this manager's, then the pool's.
class TimerManagerImpl : public TimerManagerBase {
public:
    /// Starts the timer thread at once. Ids run from 1 to 0xFFFF. Failures
    /// go to `logger`, or to the platform's default log context when none.
    explicit TimerManagerImpl(std::shared_ptr<ThreadPoolBase> pool, std::shared_ptr<log::LoggerBase> logger = nullptr);
    /// Ends the timer thread without firing anything; pending requests are dropped.
    ~TimerManagerImpl() override;

    TimerManagerImpl(const TimerManagerImpl&) = delete;
    TimerManagerImpl& operator=(const TimerManagerImpl&) = delete;

    // TimerManagerBase
    bool reset() override;
    std::uint64_t resetCount() const override;
    void setThreadPool(std::shared_ptr<ThreadPoolBase> pool) override;
    void setTimerIdGenerator(std::unique_ptr<UniqueIdGenerator> generator) override;
    std::uint16_t startTimer(std::function<void()> callback, std::chrono::milliseconds duration) override;
    std::uint16_t startIntervalTimer(std::function<void()> callback, bool relaxedInterval,
                                     std::chrono::milliseconds duration) override;
    std::uint16_t startTimer(std::function<void()> callback, std::chrono::steady_clock::time_point deadline) override;
    bool stopTimer(std::uint16_t id) override;
    bool delayTimer(std::uint16_t id, std::chrono::milliseconds delay) override;
    bool restartTimer(std::uint16_t id, std::chrono::milliseconds duration) override;

private:
    using Requests = std::multiset<TimerRequest, TimerRequestOrder>;

    void run();
    void runCycle();
    /// Inserts `request` under a fresh id; caller holds the mutex.
    std::uint16_t insertNew(TimerRequest request);
    /// A 16-bit id from the generator that no pending request uses.
    std::uint16_t freeId();
    Requests::iterator find(std::uint16_t id);
    /// Re-inserts the request at `it` with `deadline`; caller holds the mutex.
    void reschedule(Requests::iterator it, std::chrono::steady_clock::time_point deadline);
    /// Wakes the thread when `deadline` would become (or tie) the earliest.
    void wakeIfEarliest(std::chrono::steady_clock::time_point deadline);

    bool stopped_ = false;
    Requests requests_;
    std::shared_ptr<ThreadPoolBase> threadPool_;
    std::unique_ptr<UniqueIdGenerator> timerIdGenerator_;
    std::shared_ptr<log::LoggerBase> logger_;
    std::condition_variable wake_;
    std::mutex mutex_;
    std::atomic<std::uint64_t> resetCount_{0};
    std::thread thread_;  // last: started once everything above exists
};

}  // namespace zd
