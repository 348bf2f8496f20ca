#include "SubscriptionHandling/SubscriptionUpdater.h"

#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include <Poco/Clock.h>
#include <Poco/Exception.h>
#include <Poco/Thread.h>

#include "DebugUtils.h"
#include "ServiceLog.h"
#include "SubscriptionHandling/SubscriptionObject.h"

namespace Nubo {
namespace Service {

namespace {
/// How many of its paces a subscription may fall behind its time before one
/// of a shorter pace no longer goes first.
constexpr Poco::Int64 URGENCY_PACES = 4;

/// The text of the exception being handled, for the log.
std::string currentExceptionText() {
    const std::string text = handledExceptionText();
    return text == "unknown exception" ? "UNKNOWN exception" : "'" + text + "'";
}
}  // namespace

/// What a later start of the thread reaches the updater by: cleared, under
/// its mutex, before the updater goes.
struct SubscriptionUpdater::Restart {
    std::mutex mutex;
    SubscriptionUpdater* updater = nullptr;
};

SubscriptionUpdater::SubscriptionUpdater(ThreadMaker makeThread, Poco::Int64 passUs)
    : m_makeThread(std::move(makeThread)),
      m_passUs(passUs),
      m_wakeUp(Poco::Event::EVENT_AUTORESET),
      m_restart(std::make_shared<Restart>()) {
    m_restart->updater = this;
}

SubscriptionUpdater::~SubscriptionUpdater() {
    SERVICE_LOG(8, "SubscriptionUpdater::dtor");
    {
        // Waits for a later start under way, which takes this updater's
        // mutex: never while holding it.
        std::lock_guard<std::mutex> lock(m_restart->mutex);
        m_restart->updater = nullptr;
    }
    std::map<const SubscriptionObject*, Poco::SharedPtr<SubscriptionObject>> registry;
    Queue queue;
    Queue ready;
    std::unordered_map<const SubscriptionObject*, Place> queued;
    std::thread thread;
    {
        Poco::Mutex::ScopedLock lock(m_mutex);
        unmarkQueued();
        registry.swap(m_registry);
        queue.swap(m_queue);
        ready.swap(m_ready);
        queued.swap(m_queued);
        m_stopRequested = true;
        thread.swap(m_thread);
        m_wakeUp.set();
    }
    if (thread.joinable()) thread.join();
    // The shares go after the thread, outside the mutex.
    registry.clear();
}

void SubscriptionUpdater::add(Poco::SharedPtr<SubscriptionObject> subscription) {
    if (subscription.isNull()) return;
    {
        Poco::Mutex::ScopedLock lock(m_mutex);
        if (m_stopRequested) return;
        m_registry.insert(std::make_pair(subscription.get(), subscription));
    }
    // Outside this mutex: a subscription takes its own mutex and then this
    // one (when it schedules itself), never the other way round.
    subscription->setScheduler(this);
    bool stillRegistered = false;
    {
        Poco::Mutex::ScopedLock lock(m_mutex);
        stillRegistered = !m_stopRequested && m_registry.count(subscription.get()) != 0;
    }
    // Removed in between: it must not keep a scheduler that may go away.
    if (!stillRegistered) subscription->setScheduler(nullptr);
}

void SubscriptionUpdater::remove(Poco::SharedPtr<SubscriptionObject> subscription) {
    SERVICE_LOG(8, "SubscriptionUpdater::remove");
    Poco::SharedPtr<SubscriptionObject> share;
    {
        Poco::Mutex::ScopedLock lock(m_mutex);
        auto it = m_registry.find(subscription.get());
        if (it == m_registry.end()) {
            SERVICE_LOG(7, "SubscriptionUpdater::remove: subscription not found");
        } else {
            share = it->second;
            m_registry.erase(it);
        }
        // A removed subscription may wait for weeks: it must not stay queued
        // until then.
        dequeue(subscription.get());
    }
    if (subscription.isNull()) throw Poco::NullPointerException("SubscriptionUpdater::remove");
    subscription->setScheduler(nullptr);
}

void SubscriptionUpdater::clear() {
    SERVICE_LOG(8, "SubscriptionUpdater::clear");
    std::map<const SubscriptionObject*, Poco::SharedPtr<SubscriptionObject>> taken;
    Queue queue;
    Queue ready;
    std::unordered_map<const SubscriptionObject*, Place> queued;
    {
        Poco::Mutex::ScopedLock lock(m_mutex);
        unmarkQueued();
        taken.swap(m_registry);
        queue.swap(m_queue);
        ready.swap(m_ready);
        queued.swap(m_queued);
    }
    for (auto& entry : taken) {
        if (!entry.second.isNull()) entry.second->setScheduler(nullptr);
    }
}

void SubscriptionUpdater::schedule(const SubscriptionObject* subscription) {
    Poco::Mutex::ScopedLock lock(m_mutex);
    // Set before the subscription is queued, under the mutex that a pass
    // takes the queue with: a thread that this wakes (or starts) takes it in
    // the pass it wakes for, and no wake-up is left over for a later pass.
    m_wakeUp.set();
    addToSchedule(subscription);
}

void SubscriptionUpdater::retry(const SubscriptionObject* subscription) {
    Poco::Mutex::ScopedLock lock(m_mutex);
    addToSchedule(subscription);
}

std::size_t SubscriptionUpdater::registeredCount() const {
    Poco::Mutex::ScopedLock lock(m_mutex);
    return m_registry.size();
}

std::size_t SubscriptionUpdater::passCount() const {
    Poco::Mutex::ScopedLock lock(m_mutex);
    return m_passes;
}

bool SubscriptionUpdater::admits(const SubscriptionObject* subscription) const {
    if (m_stopRequested) {
        SERVICE_LOG(7, std::string("addToSchedule") + ": SubscriptionUpdater is shutting down.");
        return false;
    }
    if (m_registry.count(subscription) == 0) {
        SERVICE_LOG(4, std::string("addToSchedule") + ": subscription not registered.");
        return false;
    }
    return true;
}

void SubscriptionUpdater::addToSchedule(const SubscriptionObject* subscription) {
    if (!admits(subscription)) return;
    const auto found = m_queued.find(subscription);
    // A ready one keeps its place among the ready ones, where a pass comes
    // to it in the order of urgency (under a backlog, not always in this
    // pass or the next); queued anew it would only lose that place.
    if (found != m_queued.end() && (found->second.ready || found->second.at->first.first == SCHEDULED)) {
        SERVICE_LOG(8, "subscription already scheduled");
    } else {
        SERVICE_LOG(8, "subscription scheduled");
        // One that waits for a later time moves up to the next pass.
        enqueue(subscription, SCHEDULED, SCHEDULED);
    }
    if (!m_running && !m_queued.empty()) startThread();
}

void SubscriptionUpdater::startThread() {
    // A thread that ended has nothing left to do but return.
    if (m_thread.joinable()) m_thread.join();
    m_restartArranged = false;
    try {
        std::function<void()> body = [this] { processSchedule(); };
        m_thread = m_makeThread ? m_makeThread(std::move(body)) : std::thread(std::move(body));
    } catch (...) {
        // Nothing serves the queue: a subscription that counted on an
        // attempt must schedule itself again, which tries anew.
        unmarkQueued();
        try {
            SERVICE_LOG(3, std::string("SubscriptionUpdater::") + "addToSchedule" + ": Caught " +
                               currentExceptionText() + " while starting the thread; it is tried again in " +
                               std::to_string(RESTART_DELAY_MS) + " ms");
        } catch (...) {
            // The state above is what counts.
        }
        arrangeRestart();
        return;
    }
    // Only now: the thread's run ends by clearing it under this mutex, which
    // the caller holds.
    m_running = true;
    // Left unmarked when no thread served them: this one does.
    for (const auto& entry : m_queued) entry.first->m_queuedAtUpdater = true;
}

void SubscriptionUpdater::arrangeRestart() {
    if (m_restartArranged || m_stopRequested || m_queued.empty()) return;
    // A periodic subscription schedules itself only when it is added: with
    // nobody else scheduling, its sends would wait for another client's
    // request. The timer of a connection's manager exists already, and
    // never waits for this updater.
    const std::weak_ptr<Restart> restart = m_restart;
    try {
        for (const auto& entry : m_registry) {
            if (entry.second.isNull()) continue;
            if (entry.second->getConnection().runAfter(RESTART_DELAY_MS, [restart] { restartThread(restart); })) {
                m_restartArranged = true;
                return;
            }
        }
    } catch (...) {
        // As without a timer.
    }
    try {
        SERVICE_LOG(3, std::string("SubscriptionUpdater::") + "addToSchedule" +
                           ": no later start of the thread could be arranged; queued subscriptions wait for the "
                           "next schedule");
    } catch (...) {
        // Nothing more to tell.
    }
}

void SubscriptionUpdater::restartThread(const std::weak_ptr<Restart>& restart) {
    const std::shared_ptr<Restart> link = restart.lock();
    if (!link) return;
    std::lock_guard<std::mutex> lock(link->mutex);
    SubscriptionUpdater* updater = link->updater;
    if (updater == nullptr) return;
    Poco::Mutex::ScopedLock updaterLock(updater->m_mutex);
    // A start clears the arrangement; one that runs already needs none.
    if (updater->m_running || updater->m_stopRequested || updater->m_queued.empty()) return;
    updater->startThread();
}

Poco::SharedPtr<SubscriptionObject> SubscriptionUpdater::registered(const SubscriptionObject* subscription) const {
    Poco::Mutex::ScopedLock lock(m_mutex);
    const auto it = m_registry.find(subscription);
    return it == m_registry.end() ? Poco::SharedPtr<SubscriptionObject>() : it->second;
}

void SubscriptionUpdater::enqueue(const SubscriptionObject* subscription, Poco::Int64 due, Poco::Int64 urgency) {
    const Queue::iterator placed = m_queue.emplace(QueueKey(due, m_sequence++), Entry{subscription, urgency}).first;
    try {
        const auto indexed = m_queued.emplace(subscription, Place{false, placed});
        if (!indexed.second) {
            const Place before = indexed.first->second;
            (before.ready ? m_ready : m_queue).erase(before.at);
            indexed.first->second = Place{false, placed};
        }
    } catch (...) {
        m_queue.erase(placed);
        throw;
    }
    subscription->m_queuedAtUpdater = true;
}

void SubscriptionUpdater::dequeue(const SubscriptionObject* subscription) {
    const auto found = m_queued.find(subscription);
    if (found == m_queued.end()) return;
    subscription->m_queuedAtUpdater = false;
    (found->second.ready ? m_ready : m_queue).erase(found->second.at);
    m_queued.erase(found);
}

void SubscriptionUpdater::takeDue() {
    const auto end = m_queue.upper_bound(QueueKey(Poco::Clock().raw(), UINT64_MAX));
    for (auto it = m_queue.begin(); it != end;) {
        // Placed before it leaves the waiting ones: a failed allocation
        // leaves it where it was.
        const Queue::iterator placed = m_ready.emplace(QueueKey(it->second.urgency, it->first.second), it->second).first;
        m_queued.find(it->second.subscription)->second = Place{true, placed};
        it = m_queue.erase(it);
    }
}

void SubscriptionUpdater::unmarkQueued() {
    for (const auto& entry : m_queued) entry.first->m_queuedAtUpdater = false;
}

unsigned int SubscriptionUpdater::sleepTime() const {
    // Subscriptions scheduled for the next pass have woken the thread, or
    // (queued again after an exception) wait for the next pass whenever it
    // comes: only the waiting ones bound the sleep.
    const auto first = m_queue.lower_bound(QueueKey(SCHEDULED + 1, 0));
    if (first == m_queue.end()) return MAX_WAIT_MS;
    const Poco::Int64 left = first->first.first - Poco::Clock().raw();
    if (left <= 0) return 0;
    // Rounded up: waking before the time has come would find nothing due.
    return static_cast<unsigned int>(std::min<Poco::Int64>((left + 999) / 1000, MAX_WAIT_MS));
}

void SubscriptionUpdater::processSchedule() {
    DebugUtils::setThreadName("SubscrUpdt", "SubscriptionUpdater::processSchedule");
    SERVICE_LOG(8, "started processSchedule");
    try {
        runPasses();
    } catch (const Poco::Exception& e) {
        SERVICE_LOG(3, std::string("SubscriptionUpdater::") + "processSchedule" + " caught " + e.displayText());
    } catch (const std::exception& e) {
        SERVICE_LOG(3, std::string("SubscriptionUpdater::") + "processSchedule" + " caught " + e.what());
    } catch (...) {
        SERVICE_LOG(3, std::string("SubscriptionUpdater::") + "processSchedule" + " caught UNKNOWN exception");
    }
    SERVICE_LOG(8, "stopped processSchedule");
    Poco::Mutex::ScopedLock lock(m_mutex);
    m_running = false;
    // What stays queued waits until the thread is started again: a change
    // must not count on it being attempted.
    unmarkQueued();
    arrangeRestart();
}

void SubscriptionUpdater::runPasses() {
    unsigned int waitMs = 0;
    while (true) {
        // Also without a wait: a wake-up left from a schedule that this pass
        // serves anyway must not bring the next pass forward.
        const bool woken = m_wakeUp.tryWait(waitMs);
        const SubscriptionObject* attempted = nullptr;
        try {
            if (!runPass(woken, attempted)) return;
            Poco::Mutex::ScopedLock lock(m_mutex);
            waitMs = m_ready.empty() ? sleepTime() : 0;
        } catch (...) {
            passFailed(attempted);
            // Never at once: bookkeeping that fails every time must not make
            // this thread spin, and the sleep ends early only by a wake-up.
            waitMs = 0;
            Poco::Thread::sleep(MIN_WAIT_MS);
        }
    }
}

bool SubscriptionUpdater::runPass(bool woken, const SubscriptionObject*& attempted) {
    std::size_t ready = 0;
    std::size_t registered = 0;
    {
        Poco::Mutex::ScopedLock lock(m_mutex);
        if (m_stopRequested) return false;
        takeDue();
        ready = m_ready.size();
        registered = m_registry.size();
        ++m_passes;
    }
    if (woken || ready != 0) {
        SERVICE_LOG(8, "check for update for " + std::to_string(ready) + " scheduled subscriptions (" +
                           std::to_string(registered) + " registered)");
    }
    // Whatever comes due or is scheduled from now on (even one attempted
    // here) waits for the next pass; one still ready here when it is
    // scheduled is attempted here, after the schedule. Work left when the
    // pass's time is up stays ready for the next one.
    const Poco::Clock started;
    while (true) {
        {
            Poco::Mutex::ScopedLock lock(m_mutex);
            if (m_stopRequested) return false;
            if (m_ready.empty()) break;
            const Queue::iterator first = m_ready.begin();
            attempted = first->second.subscription;
            m_queued.erase(attempted);
            attempted->m_queuedAtUpdater = false;
            m_ready.erase(first);
        }
        attempt(attempted);
        attempted = nullptr;
        if (started.isElapsed(m_passUs)) break;
    }
    return true;
}

void SubscriptionUpdater::passFailed(const SubscriptionObject* attempted) {
    try {
        Poco::Mutex::ScopedLock lock(m_mutex);
        // Taken from the queue for an attempt that failed on the way out:
        // tried again at the next pass, as after a failed attempt.
        if (attempted != nullptr) addToSchedule(attempted);
    } catch (...) {
        // It waits for its next schedule.
    }
    try {
        SERVICE_LOG(3, std::string("SubscriptionUpdater::") + "processSchedule" + ": Caught " +
                           currentExceptionText() + " in a pass; the next pass follows");
    } catch (...) {
        // The next pass is what counts.
    }
}

void SubscriptionUpdater::attempt(const SubscriptionObject* address) {
    Poco::SharedPtr<SubscriptionObject> subscription;
    {
        Poco::Mutex::ScopedLock lock(m_mutex);
        auto it = m_registry.find(address);
        if (it == m_registry.end()) return;
        if (it->second.isNull()) {
            SERVICE_LOG(7, "remove invalidated subscriptions");
            m_registry.erase(it);
            return;
        }
        subscription = it->second;
    }
    try {
        if (subscription->tryToSendUpdate()) return;
        // Never due again at once: a subscription that is due again at once
        // would keep this thread spinning.
        const unsigned int idle = std::max(subscription->getIdleTime(), MIN_WAIT_MS);
        // Read after the idle time, which counts from an earlier moment: the
        // next attempt never comes before the time the subscription named.
        const Poco::Int64 asked = Poco::Clock().raw();
        Poco::Mutex::ScopedLock lock(m_mutex);
        SERVICE_LOG(7, "re-schedule subscription");
        if (!admits(address)) return;
        // Scheduled during its attempt: it is queued for the next pass already.
        if (m_queued.count(address) != 0) {
            SERVICE_LOG(8, "subscription already scheduled");
            return;
        }
        const Poco::Int64 due = asked + static_cast<Poco::Int64>(idle) * 1000;
        enqueue(address, due, due + URGENCY_PACES * std::max<Poco::Int64>(subscription->pace(), 0));
    } catch (...) {
        const std::string text = currentExceptionText();
        Poco::Mutex::ScopedLock lock(m_mutex);
        try {
            // Without waking the thread: one that fails every time must not
            // make the thread spin.
            addToSchedule(address);
        } catch (...) {
            SERVICE_LOG(3, std::string("SubscriptionUpdater::") + "processSchedule" + ": Caught " +
                               currentExceptionText() + " while queuing a subscription again; it waits for its next schedule");
        }
        SERVICE_LOG(3, std::string("SubscriptionUpdater::") + "processSchedule" + ": Caught " + text +
                           " while call of update subscription");
    }
}

}  // namespace Service
}  // namespace Nubo
