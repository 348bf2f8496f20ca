#include "SubscriptionHandling/PeriodicSubscriptionObject.h"

#include <algorithm>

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
        // longest sleep, since a change brings a frame without scheduling
        // the subscription and it is to go out soon after.
        if (m_newestFrame.isNull() && getLastNotificationData().isNull()) {
            return static_cast<unsigned int>(
                std::clamp<Poco::Int64>(m_interval / 1000, 0, SubscriptionUpdater::MAX_WAIT_MS));
        }
    }
    return static_cast<unsigned int>((nextPeriodicUpdate() + 999) / 1000);
}

FramePtr PeriodicSubscriptionObject::subscribedDataChanged(const FramePtr& data) {
    const FramePtr result = data.isNull() ? loadNotificationData() : frameFromGroup(data);
    Poco::Mutex::ScopedLock lock(m_mutex);
    m_newestFrame = result;
    return result;
}

bool PeriodicSubscriptionObject::tryToSendUpdate() {
    Poco::Mutex::ScopedLock lock(m_mutex);
    if (m_newestFrame.isNull()) {
        m_newestFrame = getLastNotificationData();
        if (m_newestFrame.isNull()) return false;
    }
    if (!canSendNow()) return false;
    // The newest frame may be shared with the rest of the group and with
    // what they sent: the time stamp goes on a copy of this subscription's
    // own.
    FramePtr stamped(new WebSocketResponseObject(*m_newestFrame));
    stamped->setTimeStamp();
    send(stamped);
    return false;
}

}  // namespace Service
}  // namespace Nubo
