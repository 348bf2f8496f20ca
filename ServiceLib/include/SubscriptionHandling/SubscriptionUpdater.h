#pragma once
// The one thread of a NuBo service that sends what subscriptions could not
// send at once: changes held back by the update limit, changes before the
// first frame, and every periodic send.

#include <deque>
#include <map>
#include <thread>
#include <unordered_set>

#include <Poco/Event.h>
#include <Poco/Mutex.h>
#include <Poco/SharedPtr.h>

namespace Nubo {
namespace Service {

class SubscriptionObject;

/// Subscriptions are registered (`add`), queued by themselves (`schedule`)
/// and unregistered (`remove`, `clear`). The thread starts with the first
/// queued subscription, asks each queued one to `tryToSendUpdate`, queues
/// again those that are not done and sleeps until the earliest of their idle
/// times (at least 1 ms, at most 5000 ms) or the next `schedule`. A
/// subscription is queued at most once until a pass takes the queue, and is
/// attempted at most once a pass, in the order it was first queued.
///
/// Threading: the mutex guards registry, queue and the queue's index and is
/// never held during an attempt; the thread keeps a share of the
/// subscription it tries, so a concurrent `remove` cannot destroy it under
/// the attempt.
class SubscriptionUpdater {
public:
    /// The longest sleep between passes (milliseconds).
    static constexpr unsigned int MAX_WAIT_MS = 5000;
    /// The shortest sleep after a pass that queued subscriptions again.
    static constexpr unsigned int MIN_WAIT_MS = 1;

    SubscriptionUpdater();
    /// Returns only after the thread has ended.
    ~SubscriptionUpdater();

    SubscriptionUpdater(const SubscriptionUpdater&) = delete;
    SubscriptionUpdater& operator=(const SubscriptionUpdater&) = delete;

    void add(Poco::SharedPtr<SubscriptionObject> subscription);
    /// Throws `Poco::NullPointerException` for an empty pointer.
    void remove(Poco::SharedPtr<SubscriptionObject> subscription);
    void clear();
    void schedule(const SubscriptionObject* subscription);

    /// Registered subscriptions and completed passes (for tests and
    /// statistics).
    std::size_t registeredCount() const;
    std::size_t passCount() const;

private:
    /// The caller holds the mutex.
    void addToSchedule(const SubscriptionObject* subscription);
    void processSchedule();
    void runPasses();

    mutable Poco::Mutex m_mutex;
    Poco::Event m_wakeUp;
    std::map<const SubscriptionObject*, Poco::SharedPtr<SubscriptionObject>> m_registry;
    std::deque<const SubscriptionObject*> m_queue;
    /// The addresses in `m_queue`: queuing costs the same however long the
    /// queue is, where a search of the queue would cost every change with
    /// many held-back subscriptions a quadratic pass.
    std::unordered_set<const SubscriptionObject*> m_queued;
    std::thread m_thread;
    bool m_running = false;
    bool m_stopRequested = false;
    std::size_t m_passes = 0;
};

}  // namespace Service
}  // namespace Nubo
