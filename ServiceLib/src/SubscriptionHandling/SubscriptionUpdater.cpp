#include "SubscriptionHandling/SubscriptionUpdater.h"

#include <algorithm>

#include <Poco/Exception.h>

#include "DebugUtils.h"
#include "ServiceLog.h"
#include "SubscriptionHandling/SubscriptionObject.h"

namespace Nubo {
namespace Service {

SubscriptionUpdater::SubscriptionUpdater() : m_wakeUp(Poco::Event::EVENT_AUTORESET) {}

SubscriptionUpdater::~SubscriptionUpdater() {
    SERVICE_LOG(8, "SubscriptionUpdater::dtor");
    std::map<const SubscriptionObject*, Poco::SharedPtr<SubscriptionObject>> registry;
    std::thread thread;
    {
        Poco::Mutex::ScopedLock lock(m_mutex);
        registry.swap(m_registry);
        m_queue.clear();
        m_queued.clear();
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
    }
    if (subscription.isNull()) throw Poco::NullPointerException("SubscriptionUpdater::remove");
    subscription->setScheduler(nullptr);
}

void SubscriptionUpdater::clear() {
    SERVICE_LOG(8, "SubscriptionUpdater::clear");
    std::map<const SubscriptionObject*, Poco::SharedPtr<SubscriptionObject>> taken;
    {
        Poco::Mutex::ScopedLock lock(m_mutex);
        taken.swap(m_registry);
    }
    for (auto& entry : taken) {
        if (!entry.second.isNull()) entry.second->setScheduler(nullptr);
    }
}

void SubscriptionUpdater::schedule(const SubscriptionObject* subscription) {
    Poco::Mutex::ScopedLock lock(m_mutex);
    addToSchedule(subscription);
    m_wakeUp.set();
}

std::size_t SubscriptionUpdater::registeredCount() const {
    Poco::Mutex::ScopedLock lock(m_mutex);
    return m_registry.size();
}

std::size_t SubscriptionUpdater::passCount() const {
    Poco::Mutex::ScopedLock lock(m_mutex);
    return m_passes;
}

void SubscriptionUpdater::addToSchedule(const SubscriptionObject* subscription) {
    if (m_stopRequested) {
        SERVICE_LOG(7, std::string("addToSchedule") + ": SubscriptionUpdater is shutting down.");
        return;
    }
    if (m_registry.count(subscription) == 0) {
        SERVICE_LOG(4, std::string("addToSchedule") + ": subscription not registered.");
        return;
    }
    if (!m_queued.insert(subscription).second) {
        SERVICE_LOG(8, "subscription already scheduled");
    } else {
        SERVICE_LOG(8, "subscription scheduled");
        m_queue.push_back(subscription);
    }
    if (!m_running && !m_queue.empty()) {
        // A thread that ended has nothing left to do but return.
        if (m_thread.joinable()) m_thread.join();
        m_running = true;
        m_thread = std::thread(&SubscriptionUpdater::processSchedule, this);
    }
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
}

void SubscriptionUpdater::runPasses() {
    unsigned int waitMs = 0;
    while (true) {
        const bool woken = waitMs == 0 ? true : m_wakeUp.tryWait(waitMs);
        std::deque<const SubscriptionObject*> taken;
        // Taken with the queue, so that whatever is scheduled from now on
        // (even one of those taken) waits for the next pass.
        std::unordered_set<const SubscriptionObject*> takenMarks;
        std::size_t registered = 0;
        {
            Poco::Mutex::ScopedLock lock(m_mutex);
            if (m_stopRequested) return;
            taken.swap(m_queue);
            takenMarks.swap(m_queued);
            registered = m_registry.size();
            ++m_passes;
        }
        waitMs = MAX_WAIT_MS;
        if (!woken && taken.empty()) continue;
        SERVICE_LOG(8, "check for update for " + std::to_string(taken.size()) + " scheduled subscriptions (" +
                           std::to_string(registered) + " registered)");
        for (const SubscriptionObject* address : taken) {
            Poco::SharedPtr<SubscriptionObject> subscription;
            {
                Poco::Mutex::ScopedLock lock(m_mutex);
                auto it = m_registry.find(address);
                if (it == m_registry.end()) continue;
                if (it->second.isNull()) {
                    SERVICE_LOG(7, "remove invalidated subscriptions");
                    m_registry.erase(it);
                    continue;
                }
                subscription = it->second;
            }
            try {
                if (subscription->tryToSendUpdate()) continue;
                // Never re-queue with a zero wait: a subscription that is due
                // again at once would keep this thread spinning.
                const unsigned int idle = std::max(subscription->getIdleTime(), MIN_WAIT_MS);
                if (idle <= waitMs) waitMs = idle;
                Poco::Mutex::ScopedLock lock(m_mutex);
                SERVICE_LOG(7, "re-schedule subscription");
                addToSchedule(address);
            } catch (const Poco::Exception& e) {
                Poco::Mutex::ScopedLock lock(m_mutex);
                addToSchedule(address);
                SERVICE_LOG(3, std::string("SubscriptionUpdater::") + "processSchedule" + ": Caught '" +
                                   e.displayText() + "' while call of update subscription");
            }
        }
    }
}

}  // namespace Service
}  // namespace Nubo
