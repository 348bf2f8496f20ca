/*
 * Runs timers on a single background thread: requests sit in requests_, whose first element the
 * code treats as the earliest deadline, and every change happens under mutex_. Starting, stopping,
 * delaying and restarting timers edit that container and notify wake_ when the earliest deadline
 * may have changed. The timer thread waits for that deadline and hands the due callback to the
 * thread pool instead of running it itself. Interval timers go back into the container with a new
 * deadline. Ids are 16 bits wide and skip values still held by pending timers, and the destructor
 * stops and joins the thread.
 */
#include "zd/TimerManagerImpl.h"

#include <stdexcept>
#include <utility>

#include "detail/RunGuarded.h"

namespace zd {

namespace {
using Clock = std::chrono::steady_clock;
// Number of distinct 16-bit values (65536), so freeId tries each possible id at most once before
// it gives up.
constexpr std::uint32_t ID_SPACE = 0x10000;
}  // namespace

// The id generator is created with the bounds 1 and 0xFFFF, and the lambda starts the timer
// thread, which runs run(), as soon as thread_ is built.
TimerManagerImpl::TimerManagerImpl(std::shared_ptr<ThreadPoolBase> pool, std::shared_ptr<log::LoggerBase> logger)
    : threadPool_(std::move(pool)),
      timerIdGenerator_(std::make_unique<UniqueIdGenerator>(1, 0xFFFF)),
      logger_(std::move(logger)),
      thread_([this] { run(); }) {}

// stopped_ is set under the mutex so the timer thread cannot check it and then begin waiting after
// the notify has gone out; join then waits for the current cycle to return.
TimerManagerImpl::~TimerManagerImpl() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

std::uint64_t TimerManagerImpl::resetCount() const { return resetCount_.load(); }

bool TimerManagerImpl::reset() {
    Requests dropped;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Swapping moves all pending requests out while the lock is held; the timer thread, woken
        // below, then finds the container empty.
        dropped.swap(requests_);
        ++resetCount_;
    }
    wake_.notify_all();
    return true;  // callbacks are destroyed here, outside the lock
}

void TimerManagerImpl::setThreadPool(std::shared_ptr<ThreadPoolBase> pool) {
    std::lock_guard<std::mutex> lock(mutex_);
    threadPool_ = std::move(pool);
}

void TimerManagerImpl::setTimerIdGenerator(std::unique_ptr<UniqueIdGenerator> generator) {
    std::lock_guard<std::mutex> lock(mutex_);
    timerIdGenerator_ = std::move(generator);
}

std::uint16_t TimerManagerImpl::startTimer(std::function<void()> callback, std::chrono::milliseconds duration) {
    // Turns the relative duration into an absolute steady-clock deadline and forwards to the
    // deadline overload.
    return startTimer(std::move(callback), Clock::now() + duration);
}

std::uint16_t TimerManagerImpl::startTimer(std::function<void()> callback, Clock::time_point deadline) {
    std::lock_guard<std::mutex> lock(mutex_);
    TimerRequest request;
    // For a one-shot timer this duration is only recorded, because runCycle reads it only for
    // interval timers; a deadline already in the past gives a negative value.
    request.duration = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    request.deadline = deadline;
    request.callback = std::move(callback);
    return insertNew(std::move(request));
}

std::uint16_t TimerManagerImpl::startIntervalTimer(std::function<void()> callback, bool relaxedInterval,
                                                   std::chrono::milliseconds duration) {
    std::lock_guard<std::mutex> lock(mutex_);
    TimerRequest request;
    request.intervalTimer = true;
    request.relaxedInterval = relaxedInterval;
    request.duration = duration;
    // The first firing comes one interval after this call.
    request.deadline = Clock::now() + duration;
    request.callback = std::move(callback);
    return insertNew(std::move(request));
}

bool TimerManagerImpl::stopTimer(std::uint16_t id) {
    Requests::node_type removed;  // destroyed after the lock is released
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = find(id);
        if (it == requests_.end()) return false;
        // Only removing the earliest request changes what the timer thread is waiting for, so only
        // then is it woken.
        const bool wasEarliest = it == requests_.begin();
        removed = requests_.extract(it);
        if (wasEarliest) wake_.notify_all();
    }
    return true;
}

bool TimerManagerImpl::delayTimer(std::uint16_t id, std::chrono::milliseconds delay) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = find(id);
    if (it == requests_.end()) return false;
    // The shift is added to the current deadline, not to now: a deadline 100 ms away delayed by 50
    // ms ends up 150 ms away.
    reschedule(it, it->deadline + delay);
    return true;
}

bool TimerManagerImpl::restartTimer(std::uint16_t id, std::chrono::milliseconds duration) {
    // now is read before the lock is taken, so time spent waiting for the mutex does not lengthen
    // the restarted timer.
    const auto deadline = Clock::now() + duration;
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = find(id);
    if (it == requests_.end()) return false;
    reschedule(it, deadline);
    return true;
}

// Callers hold mutex_. The wake check runs before the insert, so it compares the new deadline
// against the earliest of the existing requests.
std::uint16_t TimerManagerImpl::insertNew(TimerRequest request) {
    request.id = freeId();
    wakeIfEarliest(request.deadline);
    const std::uint16_t id = request.id;
    requests_.insert(std::move(request));
    return id;
}

std::uint16_t TimerManagerImpl::freeId() {
    // After the 16-bit ids wrap, a long-living timer may still hold the next
    // one; handing it out twice would let stop/delay/restart hit the wrong timer.
    for (std::uint32_t attempt = 0; attempt < ID_SPACE; ++attempt) {
        const auto id = static_cast<std::uint16_t>(timerIdGenerator_->createUniqueId());
        if (find(id) == requests_.end()) return id;
    }
    throw std::runtime_error("No free timer id");
}

// Linear scan over all requests, because they are ordered by deadline and not by id; callers hold
// mutex_.
TimerManagerImpl::Requests::iterator TimerManagerImpl::find(std::uint16_t id) {
    for (auto it = requests_.begin(); it != requests_.end(); ++it) {
        if (it->id == id) return it;
    }
    return requests_.end();
}

void TimerManagerImpl::reschedule(Requests::iterator it, Clock::time_point deadline) {
    const bool wasEarliest = it == requests_.begin();
    // The deadline cannot change while the request sits in the ordered container, so the node is
    // taken out, edited and put back without a new allocation.
    auto node = requests_.extract(it);
    node.value().deadline = deadline;
    // Also wake when the new deadline comes first, so an earlier restart is
    // honoured at its own time rather than at the old earliest deadline.
    if (wasEarliest) {
        wake_.notify_all();
    } else {
        wakeIfEarliest(deadline);
    }
    requests_.insert(std::move(node));
}

void TimerManagerImpl::wakeIfEarliest(Clock::time_point deadline) {
    // An empty container also wakes the thread, since it waits for any request to arrive; an equal
    // deadline wakes it too.
    if (requests_.empty() || requests_.begin()->deadline >= deadline) wake_.notify_all();
}

void TimerManagerImpl::run() {
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Checked before each cycle, so the destructor's stop ends the loop even when no
            // timers exist.
            if (stopped_) return;
        }
        // A failing cycle must not end the thread: every timer of the process depends on it.
        detail::runGuarded([this] { runCycle(); }, "Caught exception in timer thread", logger_);
    }
}

void TimerManagerImpl::runCycle() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (stopped_) return;
    // Loops so that spurious wakeups do not end the wait while no timer is pending.
    while (requests_.empty()) {
        wake_.wait(lock);
        if (stopped_) return;
    }
    std::uint16_t id = requests_.begin()->id;
    Clock::time_point deadline = requests_.begin()->deadline;
    // After each wait the earliest request is read again, because a start, stop, delay or restart
    // may have replaced it.
    while (Clock::now() < deadline) {
        // libstdc++ waits on CLOCK_MONOTONIC for the steady clock.
        wake_.wait_until(lock, deadline);
        if (stopped_) return;
        // A reset during the wait can empty the container; the next cycle then starts waiting
        // again.
        if (requests_.empty()) return;
        id = requests_.begin()->id;
        deadline = requests_.begin()->deadline;
    }
    auto earliest = requests_.begin();
    if (earliest->id != id) return;

    auto node = requests_.extract(earliest);
    TimerRequest& request = node.value();
    // Copied rather than moved, because an interval timer goes back into the container with its
    // callback.
    std::function<void()> callback = request.callback;
    if (request.intervalTimer) {
        // Relaxed timers count from the actual firing time, while strict ones keep a fixed
        // cadence: with a duration of 100 ms and a deadline at 1000 ms handled at 1030 ms, relaxed
        // gives 1130 ms and strict gives 1100 ms.
        request.deadline = request.relaxedInterval ? Clock::now() + request.duration : request.deadline + request.duration;
        requests_.insert(std::move(node));
    }
    // Re-armed before the hand-over, so a failing enqueue cannot drop an interval timer.
    if (threadPool_) threadPool_->enqueue(std::move(callback));
    lock.unlock();  // a finished one-shot request is destroyed without the lock
}

}  // namespace zd
