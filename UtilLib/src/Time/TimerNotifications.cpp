/*
 * Defines what the timer thread does with each notification. Stop and cancel clear the queue and
 * mark every issued cancel as done. A task notification runs its task and hands any exception to
 * Poco::ErrorHandler. Periodic and fixed-rate notifications requeue themselves after running.
 */
#include "Time/TimerNotifications.h"

#include <exception>

#include <Poco/ErrorHandler.h>
#include <Poco/Exception.h>

namespace Nubo {
namespace Util {
namespace TimerNotifications {

std::uint64_t CancelProgress::issue(Poco::TimedNotificationQueue& queue,
                                    const Poco::Notification::Ptr& notification) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Enqueued and counted under one lock, so any clearQueue that follows covers this cancel's
    // number.
    queue.enqueueNotification(notification, Poco::Clock(0));
    return ++m_issued;
}

void CancelProgress::clearQueue(Poco::TimedNotificationQueue& queue) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        queue.clear();
        m_done = m_issued;
    }
    m_changed.notify_all();
}

void CancelProgress::waitDone(std::uint64_t number, long milliseconds) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // For example, number 3 waits until m_done reaches 3 through a clear; on timeout it throws.
    if (!m_changed.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return m_done >= number; })) {
        throw Poco::TimeoutException();
    }
}

bool StopNotification::execute() {
    m_progress.clearQueue(queue());
    return false;
}

bool CancelNotification::execute() {
    m_progress.clearQueue(queue());
    return true;
}

bool TaskNotification::execute() {
    if (m_task->isCancelled()) return true;
    try {
        m_task->run();
    } catch (const Poco::Exception& e) {
        Poco::ErrorHandler::handle(e);
    } catch (const std::exception& e) {
        Poco::ErrorHandler::handle(e);
    } catch (...) {
        Poco::ErrorHandler::handle();
    }
    return true;
}

bool PeriodicTaskNotification::execute() {
    TaskNotification::execute();
    if (isCancelled()) return true;
    Poco::Clock next;
    // Due one interval after this run ended; only a negative interval makes the check below set it
    // to now.
    next += static_cast<Poco::Clock::ClockDiff>(m_interval) * 1000;
    const Poco::Clock now;
    if (next < now) next = now;
    // Adds the reference that the Ptr handed to the queue takes over, since the timer thread
    // releases its own after execute.
    duplicate();
    queue().enqueueNotification(Poco::Notification::Ptr(this), next);
    return true;
}

bool FixedRateTaskNotification::execute() {
    TaskNotification::execute();
    if (isCancelled()) return true;
    m_nextDue += static_cast<Poco::Clock::ClockDiff>(m_interval) * 1000;
    const Poco::Clock now;
    if (m_nextDue < now) m_nextDue = now;  // no catch-up runs for missed periods
    duplicate();
    queue().enqueueNotification(Poco::Notification::Ptr(this), m_nextDue);
    return true;
}

}  // namespace TimerNotifications
}  // namespace Util
}  // namespace Nubo
