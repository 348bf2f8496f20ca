#pragma once
// The notifications that the timer thread executes. They live in the
// library's own namespace: Poco's timer defines classes of the same names
// in Poco::Util.

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include <Poco/AutoPtr.h>
#include <Poco/Clock.h>
#include <Poco/Notification.h>
#include <Poco/TimedNotificationQueue.h>
#include <Poco/Util/TimerTask.h>

namespace Nubo {
namespace Util {
namespace TimerNotifications {

class TimerNotification : public Poco::Notification {
public:
    explicit TimerNotification(Poco::TimedNotificationQueue& queue) : m_queue(queue) {}
    /// Runs on the timer thread; the result is not used.
    virtual bool execute() = 0;

protected:
    Poco::TimedNotificationQueue& queue() { return m_queue; }

private:
    Poco::TimedNotificationQueue& m_queue;
};

/// Counts the cancellations asked for and those done. Emptying the queue
/// also drops the cancel notifications queued behind the one that runs;
/// their callers are served by that same emptying and must not wait for a
/// notification that will never run.
class CancelProgress {
public:
    /// Queues `notification` (due first) and returns its number.
    std::uint64_t issue(Poco::TimedNotificationQueue& queue, const Poco::Notification::Ptr& notification);
    /// Empties the queue; every cancellation issued so far is done.
    void clearQueue(Poco::TimedNotificationQueue& queue);
    /// Throws `Poco::TimeoutException` when `number` is not done in time.
    void waitDone(std::uint64_t number, long milliseconds);

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::uint64_t m_issued = 0;
    std::uint64_t m_done = 0;
};

class StopNotification : public TimerNotification {
public:
    StopNotification(Poco::TimedNotificationQueue& queue, CancelProgress& progress)
        : TimerNotification(queue), m_progress(progress) {}
    bool execute() override;

private:
    CancelProgress& m_progress;
};

class CancelNotification : public TimerNotification {
public:
    CancelNotification(Poco::TimedNotificationQueue& queue, CancelProgress& progress)
        : TimerNotification(queue), m_progress(progress) {}
    bool execute() override;

private:
    CancelProgress& m_progress;
};

class TaskNotification : public TimerNotification {
public:
    TaskNotification(Poco::TimedNotificationQueue& queue, Poco::Util::TimerTask::Ptr task)
        : TimerNotification(queue), m_task(std::move(task)) {}
    bool execute() override;

protected:
    bool isCancelled() const { return m_task->isCancelled(); }

private:
    Poco::Util::TimerTask::Ptr m_task;
};

/// Fixed delay: queued again `interval` after the end of each run.
class PeriodicTaskNotification : public TaskNotification {
public:
    PeriodicTaskNotification(Poco::TimedNotificationQueue& queue, Poco::Util::TimerTask::Ptr task, long interval)
        : TaskNotification(queue, std::move(task)), m_interval(interval) {}
    bool execute() override;

private:
    long m_interval;
};

/// Fixed rate: queued again at the previous due time plus the interval, or
/// now when that has passed.
class FixedRateTaskNotification : public TaskNotification {
public:
    FixedRateTaskNotification(Poco::TimedNotificationQueue& queue, Poco::Util::TimerTask::Ptr task,
                              long interval, Poco::Clock firstDue)
        : TaskNotification(queue, std::move(task)), m_interval(interval), m_nextDue(firstDue) {}
    bool execute() override;

private:
    long m_interval;
    Poco::Clock m_nextDue;
};

}  // namespace TimerNotifications
}  // namespace Util
}  // namespace Nubo
