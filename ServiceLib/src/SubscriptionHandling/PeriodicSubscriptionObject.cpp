#include "SubscriptionHandling/PeriodicSubscriptionObject.h"

#include <algorithm>

#include "ServiceLog.h"
#include "SubscriptionHandling/SubscriptionUpdater.h"

namespace Nubo {
namespace Service {

using Nubo::Command::WebSocketResponseObject;

PeriodicSubscriptionObject::PeriodicSubscriptionObject(const Nubo::Net::WebSocketProxy& connection,
                                                       const Nubo::Command::WebSocketRequestObject& request)
    : SubscriptionObject(connection, request) {
    if (request.hasInterval()) m_interval = request.getIntervalTimeSpan().totalMicroseconds();
}

void PeriodicSubscriptionObject::handleNewScheduler() const { schedule(); }

bool PeriodicSubscriptionObject::canSendNow() const { return nextPeriodicUpdate() == 0; }

Poco::Int64 PeriodicSubscriptionObject::nextPeriodicUpdate() const {
    const Poco::Int64 due = getLastUpdate().raw() + m_interval;
    const Poco::Int64 now = Poco::Clock().raw();
    return due <= now ? 0 : due - now;
}

unsigned int PeriodicSubscriptionObject::getIdleTime() const {
    {
        Poco::Mutex::ScopedLock lock(m_mutex);
        // Nothing to send yet: wait a whole interval instead of spinning
        // until the first frame exists, but no longer than the updater's
        // longest sleep, since a change gives it data to send without
        // scheduling the subscription and they are to go out soon after.
        if (m_newestFrame.isNull() && getLastNotificationData().isNull()) {
            return static_cast<unsigned int>(
                std::clamp<Poco::Int64>(m_interval / 1000, 0, SubscriptionUpdater::MAX_WAIT_MS));
        }
    }
    return static_cast<unsigned int>((nextPeriodicUpdate() + 999) / 1000);
}

FramePtr PeriodicSubscriptionObject::subscribedDataChanged(const FramePtr& data) {
    if (data.isNull()) {
        // Loaded once the period has come: with an interval longer than the
        // time between changes, most frames loaded here would be replaced
        // unsent. The frame kept before is no frame of this change, and an
        // on-change member after this one would send it as one.
        const std::uint64_t change = groupFrame().note();
        Poco::Mutex::ScopedLock lock(m_mutex);
        m_changeNoted = change;
        return FramePtr();
    }
    const FramePtr own = frameFromGroup(data);
    Poco::Mutex::ScopedLock lock(m_mutex);
    m_newestFrame = own;
    m_changeNoted = 0;
    ++m_framesTaken;
    return own;
}

bool PeriodicSubscriptionObject::tryToSendUpdate() {
    std::uint64_t change = 0;
    std::uint64_t taken = 0;
    {
        Poco::Mutex::ScopedLock lock(m_mutex);
        if (!canSendNow()) return false;
        if (m_changeNoted == 0) {
            sendNewest();
            return false;
        }
        // Cleared before the load, which may miss a change noted during it:
        // that one is noted again and loaded at the next period.
        change = m_changeNoted;
        m_changeNoted = 0;
        taken = m_framesTaken;
    }
    // Without the mutex: the data source may wait for the database worker,
    // which may be handing a change to this very subscription.
    const FramePtr frame = frameOfChange(change);
    Poco::Mutex::ScopedLock lock(m_mutex);
    if (frame.isNull()) {
        if (m_changeNoted == 0) m_changeNoted = change;
    } else if (m_framesTaken == taken) {
        // A frame taken from the group meanwhile may carry a later change
        // than this load: it stays.
        m_newestFrame = frame;
    }
    // The initial update may have gone out meanwhile.
    if (canSendNow()) sendNewest();
    return false;
}

FramePtr PeriodicSubscriptionObject::frameOfChange(std::uint64_t change) const {
    GroupFrame& group = groupFrame();
    const FramePtr kept = group.frameOf(change);
    if (!kept.isNull()) return frameFromGroup(kept);
    FramePtr loaded;
    try {
        loaded = loadNotificationData();
    } catch (const Poco::Exception& e) {
        SERVICE_LOG(3, "tryToSendUpdate: loading of " + getEvent().toString() + " failed: " + e.displayText());
    } catch (const std::exception& e) {
        SERVICE_LOG(3, "tryToSendUpdate: loading of " + getEvent().toString() + " failed: " + e.what());
    }
    if (!loaded.isNull()) group.offer(change, loaded);
    return loaded;
}

void PeriodicSubscriptionObject::sendNewest() {
    // Removed: the updater clears the scheduler under this mutex before the
    // unsubscribe is answered, and nothing may follow that answer.
    if (m_scheduler == nullptr) return;
    if (m_newestFrame.isNull()) {
        m_newestFrame = getLastNotificationData();
        if (m_newestFrame.isNull()) return;
    }
    // The newest frame may be shared with the rest of the group and with
    // what they sent: the time stamp goes on a copy of this subscription's
    // own.
    FramePtr stamped(new WebSocketResponseObject(*m_newestFrame));
    stamped->setTimeStamp();
    send(stamped);
}

}  // namespace Service
}  // namespace Nubo
