#include "SubscriptionHandling/OnChangeSubscriptionObject.h"

#include <algorithm>

#include "ServiceLog.h"
#include "SubscriptionHandling/SubscriptionSurveillance.h"
#include "SubscriptionHandling/SubscriptionUpdater.h"

namespace Nubo {
namespace Service {

using Nubo::Command::UrlPath;
using Nubo::Command::WebSocketResponseObject;
using Event = SubscriptionSurveillance::EventType;

OnChangeSubscriptionObject::OnChangeSubscriptionObject(const Nubo::Net::WebSocketProxy& connection,
                                                       const Nubo::Command::WebSocketRequestObject& request,
                                                       const std::shared_ptr<SubscriptionSurveillance>& surveillance)
    : SubscriptionObject(connection, request),
      m_updateLimit(request.getUpdateLimitTimeSpan().totalMicroseconds()),
      m_surveillance(surveillance) {
    initializeDataCompare(request);
}

OnChangeSubscriptionObject::~OnChangeSubscriptionObject() {
    if (m_surveillance) m_surveillance->remove(this);
}

void OnChangeSubscriptionObject::initializeDataCompare(const Nubo::Command::WebSocketRequestObject& request) {
    const UrlPath::Characteristic kind = request.getUrlPath().getCharacteristic();
    const bool list = kind == UrlPath::ROOT || kind == UrlPath::SERVICE || kind == UrlPath::RESOURCE;
    m_dataCompare = list ? &SubscriptionObject::isEqualDataList : &SubscriptionObject::isEqualData;
    if (m_surveillance) m_surveillance->add(this);
}

void OnChangeSubscriptionObject::report(int event) {
    if (m_surveillance) m_surveillance->update(this, static_cast<Event>(event));
}

bool OnChangeSubscriptionObject::canSendNow() const {
    const Poco::Clock last = getLastUpdate();
    return Poco::Clock().raw() - last.raw() >= m_updateLimit;
}

unsigned int OnChangeSubscriptionObject::getIdleTime() const {
    if (!isInitialized()) return 10;
    {
        Poco::Mutex::ScopedLock lock(m_mutex);
        // The load's end queues it again when it needs another attempt.
        if (m_loading) {
            return static_cast<unsigned int>(
                std::clamp<Poco::Int64>(m_updateLimit / 1000, 10, SubscriptionUpdater::MAX_WAIT_MS));
        }
    }
    const Poco::Int64 due = getLastUpdate().raw() + m_updateLimit;
    const Poco::Int64 now = Poco::Clock().raw();
    // Rounded up: an attempt before the limit has passed would only be
    // refused and queued again.
    return due <= now ? 0 : static_cast<unsigned int>((due - now + 999) / 1000);
}

FramePtr OnChangeSubscriptionObject::subscribedDataChanged(const FramePtr& data) {
    report(SubscriptionSurveillance::DATA_CHANGED);
    FramePtr result;
    if (isInitialized()) {
        if (!data.isNull()) {
            result = frameFromGroup(data);
        } else if (canSendNow()) {
            report(SubscriptionSurveillance::LOADING_STARTED);
            result = loadNotificationData();
            report(SubscriptionSurveillance::LOADING_FINISHED);
        }
    } else {
        SERVICE_LOG(4, std::string("subscribedDataChanged") +
                           ": can't send update yet - subscription is not fully initialised");
    }
    Poco::Mutex::ScopedLock lock(m_mutex);
    const bool noted = m_changePending;
    m_changePending = true;
    if (!result.isNull() && sendUpdate(result)) return result;
    // Another change waits for the limit already and the updater has this
    // subscription queued: its next attempt reads the mark after the pass
    // took it, and the one at the end of the limit loads the data as they
    // are then, so this change needs no more than the mark. Scheduling it
    // would move it up to the next pass only to be refused and queued
    // again, an attempt a change for every subscription held back.
    if (noted && isQueuedAtUpdater() && !canSendNow()) return result;
    SERVICE_LOG(7, std::string("subscribedDataChanged") + ": can't send update directly - forward it to scheduler");
    schedule();
    return result;
}

bool OnChangeSubscriptionObject::sendUpdate(FramePtr frame) {
    Poco::Mutex::ScopedLock lock(m_mutex);
    if (m_changePending) {
        if (!frame.isNull()) {
            SERVICE_LOG(7, "OnChangeSubscriptionObject: send update for " + frame->getEvent().toString());
        }
        if (!canSendNow()) {
            SERVICE_LOG(7, std::string("sendUpdate") + ": can't send now - keep scheduled.");
            return false;
        }
        if (!frame.isNull()) {
            report(SubscriptionSurveillance::SEND_DECISION);
            if (isNewNotification(frame)) {
                SERVICE_LOG(8, std::string("sendUpdate") + ": data is changed - send update");
                send(frame);
            } else {
                SERVICE_LOG(8, std::string("sendUpdate") + ": data is unchanged - skip update");
            }
        }
    }
    report(SubscriptionSurveillance::UPDATE_FINISHED);
    m_changePending = false;
    return true;
}

bool OnChangeSubscriptionObject::isNewNotification(const FramePtr& frame) const {
    if (m_dataCompare == nullptr) return true;
    return !m_dataCompare(getLastNotificationData(), frame);
}

bool OnChangeSubscriptionObject::tryToSendUpdate() {
    SubscriptionObjectPtr self;
    {
        Poco::Mutex::ScopedLock lock(m_mutex);
        if (m_loading) return false;
        if (!m_changePending) {
            SERVICE_LOG(4, std::string("tryToSendUpdate") + ": no change pending.");
            return true;
        }
        if (!isInitialized()) {
            SERVICE_LOG(4, std::string("tryToSendUpdate") + ": subscription is not fully initialised yet.");
            return false;
        }
        // A load now would only be refused by `sendUpdate`, and the updater
        // asks again once the limit has passed: with many subscriptions held
        // back by a long limit, loading on every pass keeps the database
        // worker busy for the whole limit.
        if (!canSendNow()) {
            SERVICE_LOG(7, std::string("tryToSendUpdate") + ": can't send now - keep scheduled.");
            return false;
        }
        SERVICE_LOG(7, std::string("tryToSendUpdate") + ": will load the subscription before trying to send it.");
        // Removed: nothing more to send.
        self = registeredShare();
        if (self.isNull()) return true;
        m_loading = true;
    }
    // Without waiting: the load may run on the thread that owns the data,
    // and this thread serves every subscription. Where it runs, the data
    // are loaded as they are then, compared and sent; it queues the
    // subscription again when that is still needed.
    handOver(self, [this](bool runs) { finishLoad(runs); });
    return true;
}

void OnChangeSubscriptionObject::finishLoad(bool runs) {
    try {
        if (endLoad(runs)) return;
    } catch (...) {
        // Beyond the load: the surveillance, the compare, the send.
        try {
            SERVICE_LOG(3, "tryToSendUpdate: the update of " + getEvent().toString() + " failed: " +
                               handledExceptionText());
        } catch (...) {
            // The retry below is what counts.
        }
    }
    // As after a failed attempt: the change stays pending and is tried again
    // at the next pass, which a failure must not bring forward.
    Poco::Mutex::ScopedLock lock(m_mutex);
    m_loading = false;
    if (m_scheduler == nullptr) return;
    try {
        m_scheduler->retry(this);
    } catch (...) {
        // Not queued: the next change schedules it, as after a failed
        // attempt whose queuing failed.
    }
}

bool OnChangeSubscriptionObject::endLoad(bool runs) {
    bool removed = false;
    {
        Poco::Mutex::ScopedLock lock(m_mutex);
        removed = m_scheduler == nullptr;
    }
    FramePtr frame;
    if (runs && !removed) {
        report(SubscriptionSurveillance::LOADING_STARTED);
        bool failed = false;
        try {
            frame = loadNotificationData();
        } catch (...) {
            failed = true;
            try {
                SERVICE_LOG(3, "tryToSendUpdate: loading of " + getEvent().toString() + " failed: " +
                                   handledExceptionText());
            } catch (...) {
                // The retry is what counts.
            }
        }
        report(SubscriptionSurveillance::LOADING_FINISHED);
        if (failed) return false;
    }
    Poco::Mutex::ScopedLock lock(m_mutex);
    m_loading = false;
    // Not run (the hand-over stopped) or removed: an empty frame ends the
    // change as a failed load does. Refused by the limit (a send came
    // first): the updater tries again when it has passed.
    if (!sendUpdate(frame)) schedule();
    return true;
}

}  // namespace Service
}  // namespace Nubo
