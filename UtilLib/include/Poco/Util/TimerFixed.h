#pragma once
// The NuBo library's timer: runs Poco timer tasks on a thread of its own,
// once, with a fixed delay or at a fixed rate, on the monotonic clock.

#include <memory>

#include <Poco/Clock.h>
#include <Poco/Event.h>
#include <Poco/Runnable.h>
#include <Poco/Thread.h>
#include <Poco/TimedNotificationQueue.h>
#include <Poco/Timestamp.h>
#include <Poco/Util/TimerTask.h>

namespace Nubo {
namespace Util {
namespace TimerNotifications {
class CancelProgress;
}
}  // namespace Util
}  // namespace Nubo

namespace Poco {
namespace Util {

/// All tasks of one timer run on its thread, one at a time; a long task
/// delays the others. Scheduling, `cancel` and destruction may be called
/// from any thread, but neither `cancel` with a wait nor the destructor may
/// be called from a task of the same timer (the wait could never succeed,
/// the join never end). Intervals and delays are milliseconds.
///
/// The thread ends only when a stop was requested and the queue is empty.
/// An exception out of a task goes to `Poco::ErrorHandler`; a repeating
/// task stays scheduled.
class TimerFixed : protected Poco::Runnable {
public:
    TimerFixed();
    explicit TimerFixed(Poco::Thread::Priority priority);
    /// Drops what is scheduled, waits for a running task and joins.
    ~TimerFixed() override;

    TimerFixed(const TimerFixed&) = delete;
    TimerFixed& operator=(const TimerFixed&) = delete;

    /// Runs `task` once at the wall-clock `time`.
    void schedule(TimerTask::Ptr task, Poco::Timestamp time);
    /// Runs `task` once at the monotonic `clock`.
    void schedule(TimerTask::Ptr task, Poco::Clock clock);
    /// Runs `task` at `time`, then `interval` after the end of each run.
    void schedule(TimerTask::Ptr task, Poco::Timestamp time, long interval);
    void schedule(TimerTask::Ptr task, Poco::Clock clock, long interval);
    void schedule(TimerTask::Ptr task, long delay, long interval);
    /// Runs `task` at `time`, then at `time` plus 1, 2, 3 ... intervals. A
    /// late run is followed by at most one immediate run, never by a burst
    /// of catch-up runs; the rate then continues from that moment.
    void scheduleAtFixedRate(TimerTask::Ptr task, Poco::Timestamp time, long interval);
    void scheduleAtFixedRate(TimerTask::Ptr task, Poco::Clock clock, long interval);
    void scheduleAtFixedRate(TimerTask::Ptr task, long delay, long interval);

    /// Drops every scheduled run. With `wait` > 0, waits at most that many
    /// milliseconds until the timer thread has done so and logs a warning
    /// when the time runs out. The timer stays usable.
    void cancel(long wait = 0);

    /// Throws `Poco::NullPointerException` for a null task and
    /// `Poco::IllegalStateException` for a cancelled one.
    static void validateTask(const TimerTask::Ptr& task);

protected:
    void run() override;

private:
    static Poco::Clock toClock(const Poco::Timestamp& time);

    std::unique_ptr<Nubo::Util::TimerNotifications::CancelProgress> m_cancelProgress;
    Poco::TimedNotificationQueue m_queue;
    Poco::Thread m_thread;
    Poco::Event m_stopRequest;
};

}  // namespace Util
}  // namespace Poco
