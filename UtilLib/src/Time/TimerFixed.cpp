/*
 * Runs timer tasks on its own thread, fed by a Poco::TimedNotificationQueue ordered by Poco::Clock
 * due times. Each schedule call checks the task and enqueues a one-shot, periodic or fixed-rate
 * notification. Stop and cancel notifications are due at clock 0, before any task. The thread
 * executes notifications in due order until a stop is requested and the queue is empty. Cancelling
 * clears the queue on the timer thread, and cancel can wait for that to finish.
 */
#include "Poco/Util/TimerFixed.h"

#include <Poco/Exception.h>

#include "Logging/Log.h"
#include "Logging/LogRecord.h"
#include "Time/TimerNotifications.h"

namespace Poco {
namespace Util {

namespace notes = Nubo::Util::TimerNotifications;

namespace {

// Stop and cancel notifications are due before every scheduled run.
const Poco::Clock FIRST_DUE(0);

Poco::Clock afterDelay(long delay) {
    Poco::Clock due;
    // Converts milliseconds to the microseconds Clock uses: a delay of 250 makes the task due
    // 250000 µs after now.
    due += static_cast<Poco::Clock::ClockDiff>(delay) * 1000;
    return due;
}

}  // namespace

TimerFixed::TimerFixed()
    : m_cancelProgress(new notes::CancelProgress()), m_stopRequest(Poco::Event::EVENT_MANUALRESET) {
    m_thread.start(*this);
}

TimerFixed::TimerFixed(Poco::Thread::Priority priority)
    : m_cancelProgress(new notes::CancelProgress()), m_stopRequest(Poco::Event::EVENT_MANUALRESET) {
    m_thread.setPriority(priority);
    m_thread.start(*this);
}

TimerFixed::~TimerFixed() {
    // The thread is joined before the cancel bookkeeping goes.
    try {
        m_stopRequest.set();
        m_queue.enqueueNotification(new notes::StopNotification(m_queue, *m_cancelProgress), FIRST_DUE);
        m_thread.join();
    } catch (...) {
    }
}

// Maps wall-clock time onto the monotonic clock by its distance from now: a time 2 s ahead is due
// 2 s from now, and a past time is already due.
Poco::Clock TimerFixed::toClock(const Poco::Timestamp& time) {
    Poco::Clock due;
    due += time - Poco::Timestamp();
    return due;
}

void TimerFixed::validateTask(const TimerTask::Ptr& task) {
    if (task.isNull()) throw Poco::NullPointerException("Timer task");
    if (task->isCancelled()) throw Poco::IllegalStateException("A cancelled task must not be rescheduled");
}

void TimerFixed::schedule(TimerTask::Ptr task, Poco::Timestamp time) { schedule(task, toClock(time)); }

void TimerFixed::schedule(TimerTask::Ptr task, Poco::Clock clock) {
    validateTask(task);
    m_queue.enqueueNotification(new notes::TaskNotification(m_queue, task), clock);
}

void TimerFixed::schedule(TimerTask::Ptr task, Poco::Timestamp time, long interval) {
    schedule(task, toClock(time), interval);
}

void TimerFixed::schedule(TimerTask::Ptr task, Poco::Clock clock, long interval) {
    validateTask(task);
    m_queue.enqueueNotification(new notes::PeriodicTaskNotification(m_queue, task, interval), clock);
}

void TimerFixed::schedule(TimerTask::Ptr task, long delay, long interval) {
    schedule(task, afterDelay(delay), interval);
}

void TimerFixed::scheduleAtFixedRate(TimerTask::Ptr task, Poco::Timestamp time, long interval) {
    scheduleAtFixedRate(task, toClock(time), interval);
}

void TimerFixed::scheduleAtFixedRate(TimerTask::Ptr task, Poco::Clock clock, long interval) {
    validateTask(task);
    // The first due time also goes into the notification, so later runs are counted from it rather
    // than from when a run ends.
    m_queue.enqueueNotification(new notes::FixedRateTaskNotification(m_queue, task, interval, clock), clock);
}

void TimerFixed::scheduleAtFixedRate(TimerTask::Ptr task, long delay, long interval) {
    scheduleAtFixedRate(task, afterDelay(delay), interval);
}

void TimerFixed::cancel(long wait) {
    const std::uint64_t number =
        m_cancelProgress->issue(m_queue, new notes::CancelNotification(m_queue, *m_cancelProgress));
    // A wait of zero or less only issues the cancel; a timeout is logged at Warning, not thrown.
    if (wait <= 0) return;
    try {
        m_cancelProgress->waitDone(number, wait);
    } catch (const Poco::TimeoutException& e) {
        if (Logging::Log::IsLogLevelActive(4)) {
            NUBO_LOG(4, "Warning: CancelNotification::wait Exception " + e.displayText());
        }
    }
}

void TimerFixed::run() {
    for (;;) {
        // Once stop is requested, the loop returns at the first check that finds the queue empty;
        // the stop notification, being due first, clears the queue.
        if (m_stopRequest.tryWait(0) && m_queue.empty()) return;
        Poco::AutoPtr<Poco::Notification> next(m_queue.waitDequeueNotification());
        // Anything that is not a TimerNotification is dropped, and the result of execute is not
        // used here.
        if (auto* note = dynamic_cast<notes::TimerNotification*>(next.get())) note->execute();
    }
}

}  // namespace Util
}  // namespace Poco
