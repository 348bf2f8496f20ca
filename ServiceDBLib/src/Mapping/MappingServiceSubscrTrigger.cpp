/*
 * Checks new subscriptions against the JSON data cache and fetches the data sent to subscribers.
 * All cache access goes through the thread the MessageSync reports as its worker: a caller already
 * on that thread accesses the cache directly, other callers send a message and wait, and
 * runWhereDataLive posts its work to a batch instead. The batch is opened in initialise before the
 * base class starts and is closed again by deinitialise and by the destructor.
 */
#include "Mapping/MappingServiceSubscrTrigger.h"

#include <Poco/Net/HTTPResponse.h>
#include <Poco/SynchronizedObject.h>
#include <Poco/Thread.h>

#include "JSONDataCache/DBData/DBLog.h"
#include "Nubo/Util/WorkerCall.h"
#include "RSISubscriptionMessages.h"
#include "SubscriptionHandling/SubscriptionEvents.h"

namespace Nubo {
namespace Mapping {

using Poco::Net::HTTPResponse;

MappingServiceSubscrTrigger::MappingServiceSubscrTrigger(Util::MessageSync& sync, JSONDataCache::JSONDataCache* cache)
    : m_sync(sync), m_cache(cache), m_batch(Util::WorkerBatch::create(sync, Util::MESSAGE_PRIO_DEFAULT)) {}

// Closes the batch even when deinitialise has already done so.
MappingServiceSubscrTrigger::~MappingServiceSubscrTrigger() { stopHandOver(); }

void MappingServiceSubscrTrigger::initialise(Service::SubscriptionManager& manager) {
    m_batch->open();
    SubscriptionTrigger::initialise(manager);
}

void MappingServiceSubscrTrigger::deinitialise() {
    stopHandOver();
    SubscriptionTrigger::deinitialise();
}

void MappingServiceSubscrTrigger::stopHandOver() { m_batch->close(); }

JSONDataCache::JSONDataCache* MappingServiceSubscrTrigger::getDataCache() const { return m_cache; }

bool MappingServiceSubscrTrigger::onWorkerThread() const {
    // Compares the calling thread's id with the worker thread id held by the MessageSync.
    return Poco::Thread::currentTid() == m_sync.getWorkerTID();
}

// With no cache the request is cancelled with 503. A verified destination leaves the request
// untouched; otherwise service-level paths are cancelled with 400 and every other failed path with
// 404.
void MappingServiceSubscrTrigger::checkNewSubscription(Service::SubscriptionSubscribingEventPayload& payload) {
    Service::SubscriptionRequest& request = *payload.subscription;
    JSONDataCache::JSONDataCache* cache = getDataCache();
    if (cache == nullptr) {
        DB_LOG_ERROR("JSONDataCache subsystem not found.");
        request.cancel(HTTPResponse::HTTP_SERVICE_UNAVAILABLE, "internal server error");
        return;
    }
    const Command::UrlPath path(Poco::URI(request.getUri()));
    if (verifySubscriptionDest(*cache, path)) return;
    if (path.getCharacteristic() == Command::UrlPath::SERVICE) {
        request.cancel(HTTPResponse::HTTP_BAD_REQUEST, "Subcription at service-level is an error");
    } else {
        request.cancel(HTTPResponse::HTTP_NOT_FOUND, "No such target for this port.");
    }
}

bool MappingServiceSubscrTrigger::verifySubscriptionDest(JSONDataCache::JSONDataCache& cache,
                                                         const Command::UrlPath& path) const {
    if (onWorkerThread()) {
        DB_LOG_TRACE("verifyObjectExists with direct access");
        return verifySubscriptionDestSync(cache, path);
    }
    DB_LOG_TRACE("verifyObjectExists using EventQueue");
    bool result = false;
    // Off the worker thread the check is handed over as a message carrying the cache, the path and
    // the address of result; result starts as false.
    Util::sendAndWait(m_sync, new RSISubscriptionVerifyMessage(cache, path, new Poco::SynchronizedObject, &result),
                Util::MESSAGE_PRIO_SUBSCRIPTION_CHECK, "verifySubscriptionDest");
    return result;
}

// An unknown service is accepted only for ROOT paths. With a known service, RESOURCE paths need
// the resource and ELEMENT paths need the object's UUID in the cache; SERVICE and other paths give
// false, which checkNewSubscription turns into 400 for SERVICE paths.
bool MappingServiceSubscrTrigger::verifySubscriptionDestSync(JSONDataCache::JSONDataCache& cache,
                                                             const Command::UrlPath& path) {
    DBData::Service service;
    if (!cache.selectService(path.getService(), service)) {
        if (path.getCharacteristic() != Command::UrlPath::ROOT) return false;
        DB_LOG_TRACE("In verifySubscriptionDestSync with a Subscription on Root");
        return true;
    }
    switch (path.getCharacteristic()) {
        case Command::UrlPath::RESOURCE:
            return !cache.selectResource(path.getService(), path.getResource()).isNull();
        case Command::UrlPath::ELEMENT: {
            DBData::XObject object(nullptr);
            return cache.selectXObjectByUUID(path.getService(), path.getResource(), path.getElement(), object, 0);
        }
        default:
            return false;
    }
}

bool MappingServiceSubscrTrigger::fetchData(const Service::SubscriptionRequest& request,
                                            Command::WebSocketResponseObject& response) const {
    JSONDataCache::JSONDataCache* cache = getDataCache();
    if (cache == nullptr) {
        DB_LOG_ERROR("JSONDataCache subsystem not found.");
        return false;
    }
    if (onWorkerThread()) {
        DB_LOG_TRACE("fetchData with direct access");
        return fetchDataSync(*cache, request, response);
    }
    DB_LOG_TRACE("fetchData using EventQueue");
    RSISubscriptionUpdateMessage::Parameter parameter(*cache, request, response);
    Util::sendAndWait(m_sync, new RSISubscriptionUpdateMessage(&parameter, new Poco::SynchronizedObject),
                Util::MESSAGE_PRIO_DEFAULT, "fetchData");
    return parameter.result;
}

void MappingServiceSubscrTrigger::runWhereDataLive(Work work) const {
    if (onWorkerThread()) {
        // On the worker thread the work runs at once with true as its argument; elsewhere it is
        // posted to the batch.
        work(true);
        return;
    }
    m_batch->post(std::move(work));
}

bool MappingServiceSubscrTrigger::fetchDataSync(JSONDataCache::JSONDataCache& cache,
                                                const Service::SubscriptionRequest& request,
                                                Command::WebSocketResponseObject& response) {
    const HTTPResponse::HTTPStatus status = cache.queryCache(request, response, request.localAddress().port());
    // HTTP_OK succeeds. A 404 on an ELEMENT path is turned into 410 on the response and still
    // reported as success, so the subscriber receives that answer; any other status is logged and
    // fails.
    if (status == HTTPResponse::HTTP_OK) return true;
    if (status == HTTPResponse::HTTP_NOT_FOUND &&
        request.getUrlPath().getCharacteristic() == Command::UrlPath::ELEMENT) {
        // Tells the subscriber that the object it watches is gone.
        response.setError(HTTPResponse::HTTP_GONE, "element has gone");
        return true;
    }
    DB_LOG_ERROR("Cache query returned: " + HTTPResponse::getReasonForStatus(status));
    return false;
}

}  // namespace Mapping
}  // namespace Nubo
