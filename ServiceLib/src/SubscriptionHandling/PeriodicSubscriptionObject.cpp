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
    if (!data.isNull()) {
        const FramePtr own = frameFromGroup(data);
        Poco::Mutex::ScopedLock lock(m_mutex);
        keepFrameOfChange(own);
        return own;
    }
    const Poco::Int64 nextChange = groupFrame().note();
    {
        Poco::Mutex::ScopedLock lock(m_mutex);
        m_changeNoted = true;
        // Not due before the group's next change is expected: loaded once
        // the period has come, since with an interval longer than the time
        // between changes most frames loaded here would be replaced unsent.
        // The frame kept before is no frame of this change, and an on-change
        // member after this one would send it as one.
        if (nextChange == 0 || getLastUpdate().raw() + m_interval >= nextChange) return FramePtr();
    }
    // Due before: this change's data are what goes out. Loaded here, on the
    // changing thread, which for the service's database is the thread that
    // owns the data; the updater would hand the load to that thread and
    // wait. A load that fails or throws leaves the change noted.
    const FramePtr loaded = loadNotificationData();
    if (loaded.isNull()) return loaded;
    Poco::Mutex::ScopedLock lock(m_mutex);
    keepFrameOfChange(loaded);
    return loaded;
}

void PeriodicSubscriptionObject::keepFrameOfChange(const FramePtr& frame) {
    m_newestFrame = frame;
    m_changeNoted = false;
    ++m_changeFrames;
}

bool PeriodicSubscriptionObject::tryToSendUpdate() {
    std::uint64_t taken = 0;
    {
        Poco::Mutex::ScopedLock lock(m_mutex);
        if (!canSendNow()) return false;
        if (!m_changeNoted) {
            sendNewest();
            return false;
        }
        // Cleared before the load, which may miss a change noted during it:
        // that one is noted again and loaded at the next period.
        m_changeNoted = false;
        taken = m_changeFrames;
    }
    // Without the mutex: the data source may wait for the database worker,
    // which may be handing a change to this very subscription.
    const FramePtr frame = currentFrame();
    Poco::Mutex::ScopedLock lock(m_mutex);
    if (frame.isNull()) {
        m_changeNoted = true;
    } else if (m_changeFrames == taken) {
        // A frame kept at a change meanwhile may carry a later change than
        // this load: it stays.
        m_newestFrame = frame;
    }
    // The initial update may have gone out meanwhile.
    if (canSendNow()) sendNewest();
    return false;
}

FramePtr PeriodicSubscriptionObject::currentFrame() const {
    GroupFrame& group = groupFrame();
    // The latest change of the group includes the one noted here.
    std::uint64_t change = 0;
    const FramePtr kept = group.latest(change);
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
