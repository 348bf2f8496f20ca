#include "SubscriptionHandling/PeriodicSubscriptionObject.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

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
        // Loading: the frame goes out from where it is loaded, and the next
        // attempt is needed only by the period after that. Nothing to send
        // yet: wait a whole interval instead of spinning until the first
        // frame exists. Either way no longer than the updater's longest
        // sleep, since a change gives it data to send without scheduling the
        // subscription and they are to go out soon after.
        if (m_loading || (m_newestFrame.isNull() && getLastNotificationData().isNull())) {
            return static_cast<unsigned int>(
                std::clamp<Poco::Int64>(m_interval / 1000, 0, SubscriptionUpdater::MAX_WAIT_MS));
        }
    }
    return static_cast<unsigned int>((nextPeriodicUpdate() + 999) / 1000);
}

FramePtr PeriodicSubscriptionObject::subscribedDataChanged(const FramePtr& data) {
    {
        // Noted first: a change whose frame cannot be built or loaded here
        // is loaded once the period has come.
        Poco::Mutex::ScopedLock lock(m_mutex);
        m_changeNoted = true;
    }
    if (!data.isNull()) {
        const FramePtr own = frameFromGroup(data);
        Poco::Mutex::ScopedLock lock(m_mutex);
        keepFrameOfChange(own);
        return own;
    }
    const Poco::Int64 nextChange = groupFrame().note();
    {
        Poco::Mutex::ScopedLock lock(m_mutex);
        // Not due before the group's next change is expected: loaded once
        // the period has come, since with an interval longer than the time
        // between changes most frames loaded here would be replaced unsent.
        // The frame kept before is no frame of this change, and an on-change
        // member after this one would send it as one.
        if (nextChange == 0 || getLastUpdate().raw() + m_interval >= nextChange) return FramePtr();
    }
    // Due before: this change's data are what goes out. Loaded here, on the
    // changing thread, which for the service's database is the thread that
    // owns the data: a load at the period would be handed to that thread and
    // wait there behind its other work. A load that fails or throws leaves
    // the change noted.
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
    SubscriptionObjectPtr self;
    std::uint64_t taken = 0;
    {
        Poco::Mutex::ScopedLock lock(m_mutex);
        // While loading, the frame goes out once the data are in.
        if (m_loading || !canSendNow()) return false;
        if (!m_changeNoted) {
            sendNewest();
            return false;
        }
        // Removed: nothing is loaded or sent for it any more.
        self = registeredShare();
        if (self.isNull()) return false;
        // Cleared before the load, which may miss a change noted during it:
        // that one is noted again and loaded at the next period.
        m_changeNoted = false;
        m_loading = true;
        taken = m_changeFrames;
    }
    // Without the mutex, and without waiting: the load may run on the thread
    // that owns the data, which may be handing a change to this very
    // subscription, and this thread serves every subscription.
    handOver(self, [this, taken](bool runs) { finishLoad(runs, taken); });
    return false;
}

void PeriodicSubscriptionObject::finishLoad(bool runs, std::uint64_t taken) {
    bool removed = false;
    {
        Poco::Mutex::ScopedLock lock(m_mutex);
        removed = m_scheduler == nullptr;
    }
    // Removed meanwhile (a closed connection may leave many such loads):
    // nothing will go out, so nothing is loaded.
    const FramePtr frame = runs && !removed ? currentFrame() : FramePtr();
    Poco::Mutex::ScopedLock lock(m_mutex);
    m_loading = false;
    if (frame.isNull()) {
        m_changeNoted = true;
    } else if (m_changeFrames == taken) {
        // A frame kept at a change meanwhile may carry a later change than
        // this load: it stays.
        m_newestFrame = frame;
    }
    // The initial update may have gone out meanwhile: never two frames in
    // one interval.
    if (canSendNow()) sendNewest();
}

FramePtr PeriodicSubscriptionObject::currentFrame() const {
    try {
        GroupFrame& group = groupFrame();
        // The latest change of the group includes the one noted here.
        std::uint64_t change = 0;
        const FramePtr kept = group.latest(change);
        if (!kept.isNull()) return frameFromGroup(kept);
        const FramePtr loaded = loadNotificationData();
        if (!loaded.isNull()) group.offer(change, loaded);
        return loaded;
    } catch (...) {
        try {
            SERVICE_LOG(3, "tryToSendUpdate: loading of " + getEvent().toString() + " failed: " +
                               handledExceptionText());
        } catch (...) {
            // Not even the log line: the change stays noted all the same.
        }
        return FramePtr();
    }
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
