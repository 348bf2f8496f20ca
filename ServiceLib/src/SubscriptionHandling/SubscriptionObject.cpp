/*
 * Creates subscriptions bound to one websocket connection, choosing a periodic or an on-change
 * kind by the request, then loads their notification frames from a data source and writes them to
 * that connection as text. Most state sits behind one recursive mutex: a frame that is written
 * successfully becomes the last notification data and goes into a baseline store, which
 * shareEventWith lets subscriptions of the same event share. A scheduler must be set before
 * schedule and registeredShare do anything. initialUpdate loads and sends once and then marks the
 * object initialized, and silence stops every later transmitKeeping. handOver runs work wherever
 * the data source chooses, and HandedWork makes sure that work is called once.
 */
#include "SubscriptionHandling/SubscriptionObject.h"

#include <memory>
#include <utility>

#include <Poco/Exception.h>
#include <Poco/Net/NetException.h>

#include "ServiceLog.h"
#include "SubscriptionHandling/OnChangeSubscriptionObject.h"
#include "SubscriptionHandling/PeriodicSubscriptionObject.h"
#include "SubscriptionHandling/SharedFrameText.h"
#include "SubscriptionHandling/SubscriptionUpdater.h"

namespace Nubo {
namespace Service {

using Nubo::Command::WebSocketRequestObject;
using Nubo::Command::WebSocketResponseObject;

namespace {

/// The member named `key`, without copying it; null when there is none.
const Poco::Dynamic::Var* memberOf(const Poco::JSON::Object& object, const std::string& key) {
    // Scans the members in order and returns the address of the stored value, so the caller reads
    // it in place; the pointer is only valid while the object lives.
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it->first == key) return &it->second;
    }
    return nullptr;
}

// Throws when the proxy holds no socket, so construction fails before any address is read from the
// connection.
const Nubo::Net::WebSocketProxy& checkedConnection(const Nubo::Net::WebSocketProxy& connection) {
    if (connection.socket().isNull()) throw Poco::NullPointerException("Subscription without connection");
    return connection;
}

}  // namespace

Poco::SharedPtr<SubscriptionObject> SubscriptionObject::Create(
    const Nubo::Net::WebSocketProxy& connection, const WebSocketRequestObject& request,
    const std::shared_ptr<SubscriptionSurveillance>& surveillance) {
    // A request with an interval becomes periodic; every other request becomes on-change and is
    // the only kind given the surveillance.
    if (request.hasInterval()) return new PeriodicSubscriptionObject(connection, request);
    return new OnChangeSubscriptionObject(connection, request, surveillance);
}

SubscriptionObject::SubscriptionObject(const Nubo::Net::WebSocketProxy& connection, const WebSocketRequestObject& request)
    : SubscriptionRequest(request, checkedConnection(connection).address(), connection.peerAddress()),
      m_connection(connection),
      // Only a resource subscription with "autosubscribe" is automatic.
      m_autoSubscribeTies(request.isAutoSubscribe() &&
                          request.getUrlPath().getCharacteristic() == Nubo::Command::UrlPath::RESOURCE),
      m_lastUpdate(0),
      m_sharedBaseline(std::make_shared<SharedBaseline>()),
      m_groupFrame(std::make_shared<GroupFrame>()) {
    // Checked before releaseJsonObject, so a request that arrived without a JSON object makes
    // construction throw.
    if (request.getJsonObject().isNull()) throw Poco::BugcheckException("Subscription request without JSON object");
    // Nothing is shared with the received frame's JSON object: the fields
    // read from it are all a subscription needs, so it keeps none (a private
    // copy would cost every subscription a JSON object of its own).
    releaseJsonObject();
    // The log reports the value getUpdateLimit returns when the request set none.
    if (!hasUpdateLimit()) {
        SERVICE_LOG(7, "New subscription without updateLimit - using default value of " +
                           std::to_string(getUpdateLimit()) + "ms.");
    }
    std::vector<Poco::SharedPtr<Nubo::Command::Paging>> paging;
    // Collects the Paging criteria found among the render criteria.
    RequestBase::extractCriteria<Nubo::Command::Paging, Nubo::Command::RenderCriterion>(paging, getRenderCriteria());
    if (!paging.empty() && !paging.front().isNull()) {
        const Nubo::Command::Paging& first = *paging.front();
        const int kind = first.getPagingRequestType();
        // Only the first Paging criterion counts. For example, a paging request type of 5, or a
        // type of 0, leaves paging counted as not requested.
        if (first.isValid() && first.getType() != 0 && kind >= 1 && kind <= 4) m_pagingNotRequested = false;
    }
}

SubscriptionObject::~SubscriptionObject() = default;

bool SubscriptionObject::isInitialized() const {
    Poco::Mutex::ScopedLock lock(m_mutex);
    return m_initialized;
}

FramePtr SubscriptionObject::getLastNotificationData() const {
    Poco::Mutex::ScopedLock lock(m_mutex);
    return m_lastNotificationData;
}

Poco::Clock SubscriptionObject::getLastUpdate() const {
    Poco::Mutex::ScopedLock lock(m_mutex);
    return m_lastUpdate;
}

// handleNewScheduler runs while the mutex is still held, so it sees the new scheduler.
void SubscriptionObject::setScheduler(SubscriptionUpdater* scheduler) {
    Poco::Mutex::ScopedLock lock(m_mutex);
    m_scheduler = scheduler;
    handleNewScheduler();
}

// Before setScheduler has been called, this only logs.
void SubscriptionObject::schedule() const {
    Poco::Mutex::ScopedLock lock(m_mutex);
    if (m_scheduler != nullptr) {
        m_scheduler->schedule(this);
    } else {
        SERVICE_LOG(4, std::string("schedule") + ": scheduler not set, subscription object is not fully initialised");
    }
}

// The baseline store is adopted only when shareParsed accepts the member; this object then drops
// its own store.
bool SubscriptionObject::shareEventWith(const SubscriptionObject& member) {
    if (!shareParsed(member)) return false;
    m_sharedBaseline = member.m_sharedBaseline;
    return true;
}

void SubscriptionObject::setDataSource(ISubscriptionDataSource* source) {
    Poco::Mutex::ScopedLock lock(m_mutex);
    m_dataSource = source;
}

ISubscriptionDataSource* SubscriptionObject::getDataSource() const {
    Poco::Mutex::ScopedLock lock(m_mutex);
    return m_dataSource;
}

FramePtr SubscriptionObject::loadNotificationData() const {
    // The source is read under the lock, but the fetch below runs without it.
    ISubscriptionDataSource* source = getDataSource();
    if (source == nullptr) {
        SERVICE_LOG(3, "Failed to retrieve subscription data - no data source defined");
        return FramePtr();
    }
    SERVICE_LOG(8, "Loading data for subscription '" + getEvent().toString() + "'");
    // The frame starts from this subscription's own request fields, with an empty status and the
    // event as its URI. A failed fetch is only logged and the frame is still returned; null is
    // returned only when no source is set.
    FramePtr frame(new WebSocketResponseObject(*this));
    frame->setStatus("");
    frame->setEvent(Poco::URI(getEvent()));
    frame->setType(WebSocketRequestObject::TYPE_DATA);
    if (!source->fetchData(*this, *frame)) {
        SERVICE_LOG(3, "Failed to retrieve subscription data for subscription " + getEvent().toString());
    }
    checkPagingObject(frame);
    return frame;
}

// Removes the paging object only when paging was not requested and the total page count converts
// to exactly 1. A count of 2, a missing count or an unreadable one keeps it.
void SubscriptionObject::checkPagingObject(FramePtr& frame) const {
    if (frame.isNull() || !m_pagingNotRequested) return;
    Poco::JSON::Object::Ptr paging = frame->getPaging();
    if (paging.isNull()) return;
    try {
        Poco::Dynamic::Var pages = paging->get(Nubo::Command::ResponseObject::FIELD_PAGING_TOTAL_PAGES);
        if (pages.isEmpty()) return;
        if (pages.convert<Poco::UInt32>() == 1) frame->resetPagingObject();
    } catch (...) {
        // An unreadable page count leaves the frame as it is.
    }
}

bool SubscriptionObject::send(FramePtr frame) {
    Poco::Mutex::ScopedLock lock(m_mutex);
    if (frame.isNull()) {
        SERVICE_LOG(3, "SubscriptionObject: Failed to send invalid notification data!");
        return false;
    }
    // The sent frame also serves as its own baseline.
    return transmitKeeping(frame, frame);
}

void SubscriptionObject::silence() {
    Poco::Mutex::ScopedLock lock(m_mutex);
    m_silenced = true;
}

bool SubscriptionObject::isSilenced() const {
    Poco::Mutex::ScopedLock lock(m_mutex);
    return m_silenced;
}

// The mutex is recursive, so send and sendInitialUpdate call this while already holding it. The
// baseline becomes the last notification data and goes into the shared store, but only after the
// write succeeds.
bool SubscriptionObject::transmitKeeping(const FramePtr& frame, const FramePtr& baseline) {
    Poco::Mutex::ScopedLock lock(m_mutex);
    if (m_silenced) {
        SERVICE_LOG(8, "Subscription " + getEvent().toString() + " was removed: frame not sent");
        return false;
    }
    // A frame that never left is no baseline for the change compare: equal
    // data must still reach the client later.
    std::string text;
    if (!transmitText(SharedFrameText::textOf(frame, text))) return false;
    m_lastUpdate.update();
    m_lastNotificationData = baseline;
    m_sharedBaseline->keep(baseline);
    return true;
}

// Writes straight to the subscription's connection, without the silence check and without
// recording the last update or the baseline.
bool SubscriptionObject::transmitUpdate(const SubscriptionObject& subscription, const WebSocketResponseObject& frame) {
    return subscription.transmitText(frame.toJsonString());
}

// Every write exception is logged and turned into false, so nothing escapes to the caller.
bool SubscriptionObject::transmitText(const std::string& text) const {
    SERVICE_LOG(8, "Sending subscription notification for event '" + getEvent().toString() + "' to " +
                       peerAddress().toString());
    try {
        writeFrame(text);
        return true;
    } catch (const Poco::Net::WebSocketException& e) {
        SERVICE_LOG(3, std::string("Failed to send websocketSubscriptionUpdate. ") + e.className());
    } catch (...) {
        SERVICE_LOG(3, "Failed to send websocketSubscriptionUpdate. Unknown exception");
    }
    return false;
}

void SubscriptionObject::writeFrame(const std::string& text) const { m_connection.write(text); }

namespace {

/// Work handed over for a subscription: called exactly once, with false
/// when it is dropped without having been called.
class HandedWork {
public:
    HandedWork(SubscriptionObjectPtr subscription, std::function<void(bool)> work)
        : m_subscription(std::move(subscription)), m_work(std::move(work)) {}
    // If the work was never called, for example because the data source dropped the lambda unrun,
    // it runs with false when the last owner releases this object.
    ~HandedWork() {
        if (m_called) return;
        try {
            m_work(false);
        } catch (...) {
            // Dropped on the way, maybe while an exception unwinds: nothing
            // may leave a destructor.
        }
    }
    HandedWork(const HandedWork&) = delete;
    HandedWork& operator=(const HandedWork&) = delete;

    // A second call does nothing, so the work runs once even if the source calls the lambda twice.
    void call(bool runs) {
        if (m_called) return;
        m_called = true;
        m_work(runs);
    }

private:
    /// Keeps the subscription until the work was called, wherever it runs.
    const SubscriptionObjectPtr m_subscription;
    const std::function<void(bool)> m_work;
    bool m_called = false;
};

}  // namespace

SubscriptionObjectPtr SubscriptionObject::registeredShare() const {
    Poco::Mutex::ScopedLock lock(m_mutex);
    // Returns null without a scheduler; otherwise it returns whatever pointer the scheduler holds
    // for this object.
    return m_scheduler == nullptr ? SubscriptionObjectPtr() : m_scheduler->registered(this);
}

// If HandedWork cannot be built, the work runs with false before the exception goes on. Without a
// data source the work runs here at once with true. Otherwise the shared handed object travels in
// the lambda, which keeps self alive until the call.
void SubscriptionObject::handOver(const SubscriptionObjectPtr& self, std::function<void(bool runs)> work) const {
    std::shared_ptr<HandedWork> handed;
    try {
        handed = std::make_shared<HandedWork>(self, work);
    } catch (...) {
        work(false);
        throw;
    }
    ISubscriptionDataSource* source = getDataSource();
    if (source == nullptr) {
        handed->call(true);
        return;
    }
    source->runWhereDataLive([handed](bool runs) { handed->call(runs); });
}

// The group frame is reused as it is only when its event string equals this event and it carries a
// timestamp. Otherwise the frame's content is copied into a frame built from this subscription,
// with this event set.
FramePtr SubscriptionObject::frameFromGroup(const FramePtr& data) const {
    const Poco::SharedPtr<Poco::JSON::Object> members = data->getObject();
    const Poco::Dynamic::Var* event = memberOf(*members, WebSocketResponseObject::FIELD_EVENT);
    if (event != nullptr && event->isString() && event->extract<std::string>() == getEvent().toString() &&
        members->has(WebSocketResponseObject::FIELD_TIMESTAMP)) {
        return data;
    }
    FramePtr own(new WebSocketResponseObject(*this));
    own->copyObject(data.get());
    own->setEvent(getEvent());
    return own;
}

void SubscriptionObject::initialUpdate() {
    {
        Poco::Mutex::ScopedLock lock(m_mutex);
        // The flag is read under the lock, but loading happens after the lock is released.
        if (m_initialized) return;
    }
    sendInitialUpdate(loadNotificationData());
}

void SubscriptionObject::sendInitialUpdate(FramePtr frame) {
    Poco::Mutex::ScopedLock lock(m_mutex);
    SERVICE_LOG(6, std::string("sendInitialUpdate") + ": send initial update for subscription " + getEvent().toString());
    // A null frame goes to send, which logs and refuses it; the object is still marked initialized
    // afterwards.
    if (frame.isNull()) {
        send(frame);
    } else {
        // The members of this event that subscribed before mostly loaded the
        // same data: one frame serves them all as baseline, and the one
        // just loaded goes once it is sent.
        const FramePtr kept = m_sharedBaseline->get();
        const bool same = !kept.isNull() && SharedBaseline::sameButTimestamp(*kept, *frame);
        // When the kept frame differs only in its timestamp, it stays the baseline and the new
        // frame is only sent.
        transmitKeeping(frame, same ? kept : frame);
    }
    m_initialized = true;
}

// Stores the loaded frame with true when its type is error; a type that cannot be read counts as
// no error. Throws when no data source produced a frame.
void SubscriptionObject::checkForValidSubscription(std::map<FramePtr, bool>& results) {
    FramePtr frame = loadNotificationData();
    if (frame.isNull()) throw Poco::NullPointerException("Subscription without data source");
    bool isError = false;
    try {
        isError = frame->getType() == WebSocketResponseObject::TYPE_ERROR;
    } catch (const Poco::Exception&) {
        isError = false;
    }
    if (isError) SERVICE_LOG(6, "checkForValidSubscription::Invalid Subscription");
    results.insert(std::make_pair(frame, isError));
}

}  // namespace Service
}  // namespace Nubo
