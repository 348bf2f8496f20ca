/*
 * Measures, for each watched on-change subscription, how long loading and a whole update take, and
 * logs the largest durations. Subscriptions report phase events through update, and each finished
 * phase is compared with the recent maximum and logged at warning level when it is slow. A timer,
 * started by the first add and stopped when the last subscription is removed, logs the recent and
 * global maxima on each tick. Each tick that finds the counter at zero logs a summary with the
 * slowest subscription and resets the recent maxima. m_timerMutex orders starts and stops, while
 * m_mutex guards the table and the counters.
 */
#include "SubscriptionHandling/SubscriptionSurveillance.h"

#include "ServiceLog.h"
#include "SubscriptionHandling/OnChangeSubscriptionObject.h"

namespace Nubo {
namespace Service {

namespace {
// Loading longer than this is logged, and so is a total that exceeds the update limit by more than
// this.
constexpr unsigned int SLOW_MS = 500;
constexpr unsigned int TICKS_BETWEEN_SUMMARIES = 5;
}  // namespace

// The timer gets its period for both intervals but is not started until the first add.
SubscriptionSurveillance::SubscriptionSurveillance(long periodMs) : m_periodMs(periodMs), m_timer(periodMs, periodMs) {}

// Stopped under the timer mutex, so no add or remove can run alongside the stop.
SubscriptionSurveillance::~SubscriptionSurveillance() {
    Poco::Mutex::ScopedLock timerLock(m_timerMutex);
    m_timer.stop();
}

// insert does not replace, so a subscription that is already watched keeps its old Info. Only the
// first add after a stop starts the timer.
void SubscriptionSurveillance::add(OnChangeSubscriptionObject* subscription) {
    if (subscription == nullptr) return;
    Poco::Mutex::ScopedLock timerLock(m_timerMutex);
    {
        Poco::Mutex::ScopedLock lock(m_mutex);
        m_table.insert(std::make_pair(subscription, Info()));
        if (m_started) return;
        m_started = true;
    }
    // A stopped timer has lost its period: set both intervals anew.
    m_timer.setStartInterval(m_periodMs);
    m_timer.setPeriodicInterval(m_periodMs);
    m_timer.start(Poco::TimerCallback<SubscriptionSurveillance>(*this, &SubscriptionSurveillance::handleSurveillanceTimer));
}

void SubscriptionSurveillance::remove(OnChangeSubscriptionObject* subscription) {
    if (subscription == nullptr) return;
    Poco::Mutex::ScopedLock timerLock(m_timerMutex);
    {
        Poco::Mutex::ScopedLock lock(m_mutex);
        m_table.erase(subscription);
        if (!m_table.empty() || !m_started) return;
        // Once the table is empty, the maxima restart from zero for the next run.
        m_globalMaxLoading = m_globalMaxTotal = m_recentMaxLoading = m_recentMaxTotal = 0;
        m_started = false;
    }
    // Outside the table lock: the stop waits for a tick that may be waiting
    // for it.
    if (m_hooks.beforeStop) m_hooks.beforeStop();
    m_timer.stop();
}

// Unknown subscriptions are ignored. For example, a change at 0 ms, loading from 100 to 350 ms and
// a send decision at 400 ms give a loading time of 250 and a total of 400; UPDATE_FINISHED then
// zeroes both starts.
void SubscriptionSurveillance::update(OnChangeSubscriptionObject* subscription, EventType event) {
    Poco::Mutex::ScopedLock lock(m_mutex);
    auto it = m_table.find(subscription);
    if (it == m_table.end()) return;
    Info& info = it->second;
    const Poco::Clock now;
    // A start of 0 means the phase is not running (never started, or ended
    // with the update): its finish measures nothing, not the clock's age.
    switch (event) {
        case DATA_CHANGED:
            // Only the first change starts the total, so several changes before one send are
            // measured from the earliest.
            if (info.totalStart.raw() == 0) info.totalStart = now;
            break;
        case LOADING_STARTED:
            info.loadingStart = now;
            break;
        case LOADING_FINISHED: {
            if (info.loadingStart.raw() == 0) break;
            // Clock differences are in microseconds, so dividing by 1000 gives milliseconds.
            const unsigned int ms = static_cast<unsigned int>((now - info.loadingStart) / 1000);
            evaluateLoading(ms, subscription);
            break;
        }
        case SEND_DECISION: {
            if (info.totalStart.raw() == 0) break;
            const unsigned int ms = static_cast<unsigned int>((now - info.totalStart) / 1000);
            evaluateTotal(ms, subscription);
            break;
        }
        case UPDATE_FINISHED:
            info.totalStart = Poco::Clock(0);
            info.loadingStart = Poco::Clock(0);
            break;
        default:
            break;
    }
}

// Called with m_mutex already held by update, which works because the mutex is recursive. Only a
// new recent maximum is stored: with a maximum of 600, 550 does nothing and 700 is stored, and it
// is also logged because it exceeds SLOW_MS.
void SubscriptionSurveillance::evaluateLoading(const unsigned int& ms, OnChangeSubscriptionObject* subscription) {
    if (subscription == nullptr) return;
    Poco::Mutex::ScopedLock lock(m_mutex);
    if (ms <= m_recentMaxLoading) return;
    if (ms > SLOW_MS) {
        SERVICE_LOG(4, "SubscriptionSurveillance - high loading time: " + std::to_string(ms) + " ms for " +
                           subscription->getEvent().toString());
    }
    m_recentMaxLoading = ms;
}

void SubscriptionSurveillance::evaluateTotal(const unsigned int& ms, OnChangeSubscriptionObject* subscription) {
    if (subscription == nullptr) return;
    Poco::Mutex::ScopedLock lock(m_mutex);
    if (ms <= m_recentMaxTotal) return;
    const long limit = subscription->getUpdateLimit();
    // With an update limit of 1000, a total of 1600 is logged and 1400 is not.
    if (limit < static_cast<long>(ms) && static_cast<long>(ms) - limit > static_cast<long>(SLOW_MS)) {
        SERVICE_LOG(4, "SubscriptionSurveillance - high total time: " + std::to_string(ms) + " ms for " +
                           subscription->getEvent().toString() + "(update limit: " + std::to_string(limit) + " ms)");
    }
    m_recentMaxTotal = ms;
    // Remembers the peer and the event of the subscription behind the recent maximum, for the
    // summary.
    m_recentSlowest = subscription->peerAddress().toString() + " " + subscription->getEvent().toString();
}

void SubscriptionSurveillance::handleSurveillanceTimer(Poco::Timer&) {
    // The hook runs before the table lock is taken.
    if (m_hooks.beforeTick) m_hooks.beforeTick();
    Poco::Mutex::ScopedLock lock(m_mutex);
    const bool summary = m_tickCounter == 0;
    // The counter still counts down on ticks that find the table empty; after a summary, five
    // plain ticks pass before the next one.
    m_tickCounter = summary ? TICKS_BETWEEN_SUMMARIES : m_tickCounter - 1;
    if (m_table.empty()) return;
    m_globalMaxLoading = std::max(m_globalMaxLoading, m_recentMaxLoading);
    m_globalMaxTotal = std::max(m_globalMaxTotal, m_recentMaxTotal);
    const std::string text = std::string("SubscriptionSurveillance - max durations (ms): ") + " global - loading " +
                             std::to_string(m_globalMaxLoading) + ", total " + std::to_string(m_globalMaxTotal) +
                             "; recent - loading " + std::to_string(m_recentMaxLoading) + ", total " +
                             std::to_string(m_recentMaxTotal);
    if (!summary) {
        SERVICE_LOG(8, text);
        return;
    }
    SERVICE_LOG(5, text + " (" + m_recentSlowest + ")");
    // The recent maxima are reset only after a summary, while the global ones keep growing.
    m_recentMaxLoading = m_recentMaxTotal = 0;
    m_recentSlowest.clear();
}

bool SubscriptionSurveillance::isTimerStarted() const {
    Poco::Mutex::ScopedLock lock(m_mutex);
    return m_started;
}

std::size_t SubscriptionSurveillance::watchedCount() const {
    Poco::Mutex::ScopedLock lock(m_mutex);
    return m_table.size();
}

unsigned int SubscriptionSurveillance::recentMaxLoading() const {
    Poco::Mutex::ScopedLock lock(m_mutex);
    return m_recentMaxLoading;
}

unsigned int SubscriptionSurveillance::recentMaxTotal() const {
    Poco::Mutex::ScopedLock lock(m_mutex);
    return m_recentMaxTotal;
}

unsigned int SubscriptionSurveillance::globalMaxTotal() const {
    Poco::Mutex::ScopedLock lock(m_mutex);
    return m_globalMaxTotal;
}

}  // namespace Service
}  // namespace Nubo
