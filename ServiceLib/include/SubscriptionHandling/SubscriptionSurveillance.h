#pragma once
// Watches how long on-change subscriptions take from a data change to their
// send decision, warns about slow updates and logs a summary once a minute.

#include <functional>
#include <map>
#include <string>

#include <Poco/Clock.h>
#include <Poco/Mutex.h>
#include <Poco/Timer.h>

namespace Nubo {
namespace Service {

class OnChangeSubscriptionObject;

/// Only observes: nothing it measures changes what is sent or when. One
/// instance per service, owned (shared) by the WebSocket subsystem and by
/// every on-change subscription it watches, so it outlives them all.
///
/// Threading: `m_mutex` guards the table and the maxima and is the last lock
/// taken (callers may hold a subscription's or the updater's mutex). The
/// timer is started and stopped under `m_timerMutex`, taken before `m_mutex`
/// and never by a tick, so stopping the timer (which waits for a running
/// tick) never waits while holding the lock the tick needs.
class SubscriptionSurveillance {
public:
    enum EventType { DATA_CHANGED = 0, LOADING_STARTED = 1, LOADING_FINISHED = 2, SEND_DECISION = 3, UPDATE_FINISHED = 4 };

    struct Info {
        Poco::Clock totalStart{0};
        Poco::Clock loadingStart{0};
    };

    /// The tick period; 10000 ms in service.
    explicit SubscriptionSurveillance(long periodMs = 10000);
    ~SubscriptionSurveillance();

    SubscriptionSurveillance(const SubscriptionSurveillance&) = delete;
    SubscriptionSurveillance& operator=(const SubscriptionSurveillance&) = delete;

    void add(OnChangeSubscriptionObject* subscription);
    void remove(OnChangeSubscriptionObject* subscription);
    void update(OnChangeSubscriptionObject* subscription, EventType event);

    /// Called with the mutex held (or taking it).
    void evaluateLoading(const unsigned int& ms, OnChangeSubscriptionObject* subscription);
    void evaluateTotal(const unsigned int& ms, OnChangeSubscriptionObject* subscription);
    void handleSurveillanceTimer(Poco::Timer& timer);

    /// Points where a test can hold a thread: at the start of every tick,
    /// before the tick takes the table lock, and on the removing thread
    /// right before the timer is stopped. Set before the first `add`.
    struct TestHooks {
        std::function<void()> beforeTick;
        std::function<void()> beforeStop;
    };
    void setTestHooks(TestHooks hooks) { m_hooks = std::move(hooks); }

    // Read-outs for tests and statistics.
    bool isTimerStarted() const;
    std::size_t watchedCount() const;
    unsigned int recentMaxLoading() const;
    unsigned int recentMaxTotal() const;
    unsigned int globalMaxTotal() const;

private:
    const long m_periodMs;
    mutable Poco::Mutex m_mutex;
    Poco::Mutex m_timerMutex;
    Poco::Timer m_timer;
    bool m_started = false;
    unsigned int m_tickCounter = 0;
    std::map<OnChangeSubscriptionObject*, Info> m_table;
    unsigned int m_globalMaxLoading = 0;
    unsigned int m_globalMaxTotal = 0;
    unsigned int m_recentMaxLoading = 0;
    unsigned int m_recentMaxTotal = 0;
    std::string m_recentSlowest;
    TestHooks m_hooks;
};

}  // namespace Service
}  // namespace Nubo
