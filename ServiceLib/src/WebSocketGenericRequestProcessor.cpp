/*
 * Turns each text frame from a WebSocket connection into a request object and answers it on the
 * same connection as a JSON response. Subscribe frames pass a chain of checks, are added to the
 * subscription manager, get their data source from the delegate factory and are then started,
 * either by the manager's auto-subscribe handling or by a validity check followed by an initial
 * update. Unsubscribe frames remove matching subscriptions with the query stripped from their
 * event, data frames are refused with 400, and anything else is answered as a bad subscription. A
 * std::exception that escapes this handling is logged and answered with 500 so that it never
 * reaches the connection manager's worker.
 */
#include "Service/WebSocketGenericRequestProcessor.h"

#include <map>

#include "Nubo/Net/JsonLogText.h"
#include "Nubo/Net/WebSocketProxy.h"
#include "ServiceLog.h"

namespace Nubo {
namespace Service {

using Nubo::Command::UrlPath;
using Nubo::Command::WebSocketRequestObject;
using Nubo::Command::WebSocketResponseObject;

namespace {

void answer(const Nubo::Net::WebSocketProxy& connection, const WebSocketResponseObject& frame) {
    connection.write(frame.toJsonString());
}

// Error answers built this way carry an empty message.
void answer(const Nubo::Net::WebSocketProxy& connection, const WebSocketRequestObject& request,
            WebSocketResponseObject::RequestError error) {
    answer(connection, WebSocketResponseObject(request, error, ""));
}

}  // namespace

ISubscriptionInterface* DefaultSubscriptionDelegateFactory::getSource() const {
    // Reached from subscribe after the subscription was added; the exception surfaces in
    // webSocketRequestReceived and is answered with 500.
    if (m_source == nullptr) throw Poco::BugcheckException("SubscriptionTrigger not available");
    return m_source;
}

WebSocketGenericRequestProcessor::WebSocketGenericRequestProcessor(
    SubscriptionManager* manager, const Poco::SharedPtr<ISubscriptionDelegateFactory>& factory)
    : m_manager(manager), m_factory(factory) {}

void WebSocketGenericRequestProcessor::webSocketRequestReceived(const Nubo::Net::WebsocketDataEventPayload& payload) {
    if (payload.proxy == nullptr) return;
    Nubo::Net::WebSocketProxy connection = *payload.proxy;
    // Checked first so the address strings are built only when level 8 is logged.
    if (Logging::Log::IsLogLevelActive(8)) {
        SERVICE_LOG(8, "New Data from " + connection.peerAddress().toString() + " to " +
                           connection.address().toString());
    }
    // Nothing of one frame may reach the connection manager's worker: it
    // serves every connection, and the frames after this one.
    try {
        handle(connection, payload.data);
    } catch (const std::exception& e) {
        SERVICE_LOG(3, std::string("Failed to handle WebSocket request: ") + e.what());
        try {
            // The request is parsed again from the raw text, because the object built inside
            // handle is out of scope here.
            answer(connection, WebSocketResponseObject(WebSocketRequestObject(payload.data), 500,
                                                       "internal processing error"));
        } catch (...) {
            // The connection is gone: nobody to tell.
        }
    }
}

void WebSocketGenericRequestProcessor::handle(Nubo::Net::WebSocketProxy& connection, const std::string& text) {
    WebSocketRequestObject request(text);
    if (!request.isValid()) {
        answer(connection, request, WebSocketResponseObject::BAD_SUBSCRIPTION);
        return;
    }
    const std::string& type = request.getType();
    if (type == WebSocketRequestObject::TYPE_SUBSCRIBE) {
        // Points at the caller's connection copy, which stays alive for the whole subscribe call.
        Nubo::Net::WebsocketDataEventPayload payload;
        payload.proxy = &connection;
        payload.data = text;
        SubscriptionObjectPtr subscription = subscribe(payload, request);
        // A null result means subscribe has already sent the error answer.
        if (subscription.isNull()) {
            SERVICE_LOG(6, "The subscription is null");
            return;
        }
        start(connection, request, subscription);
    } else if (type == WebSocketRequestObject::TYPE_DATA) {
        answer(connection, WebSocketResponseObject(request, 400,
                                                   "The service registry can emit 'data' events but does not receive "
                                                   "those."));
    } else if (type == WebSocketRequestObject::TYPE_UNSUBSCRIBE) {
        unsubscribe(connection, request, text);
    } else {
        SERVICE_LOG(6, "Bad data received: " + connection.address().toString() + Nubo::Net::jsonTextForLog(text));
        answer(connection, request, WebSocketResponseObject::BAD_SUBSCRIPTION);
    }
}

SubscriptionObjectPtr WebSocketGenericRequestProcessor::subscribe(const Nubo::Net::WebsocketDataEventPayload& payload,
                                                                  WebSocketRequestObject& request) {
    Nubo::Net::WebSocketProxy connection = *payload.proxy;
    // Refused before a subscription exists: its timing arithmetic never
    // sees such a value.
    const std::string timeError = request.timeRangeError();
    if (!timeError.empty()) {
        answer(connection, WebSocketResponseObject(request, 400, timeError));
        return SubscriptionObjectPtr();
    }
    if (!m_manager->hasValidSubscriptionExpansionLevel(request)) {
        answer(connection, request, WebSocketResponseObject::EXPAND_NOT_ALLOWED);
        return SubscriptionObjectPtr();
    }
    if (request.hasFreetextCriteria()) {
        answer(connection, request, WebSocketResponseObject::BAD_SUBSCRIPTION);
        return SubscriptionObjectPtr();
    }
    SubscriptionObjectPtr subscription = m_manager->addSubscription(connection, request);
    // A rejected subscription still comes back as an object, and its error code and message become
    // the answer.
    if (subscription->getError() != 0) {
        SERVICE_LOG(6, "Unable to add subscription: " + connection.address().toString() +
                           Nubo::Net::jsonTextForLog(payload.data));
        answer(connection, WebSocketResponseObject(request, subscription->getError(), subscription->getErrorMessage()));
        return SubscriptionObjectPtr();
    }
    SERVICE_LOG(6, "New subscription: " + connection.address().toString() + " " +
                       Nubo::Net::jsonTextForLog(payload.data));
    subscription->setDataSource(m_factory->getSource());
    return subscription;
}

void WebSocketGenericRequestProcessor::start(Nubo::Net::WebSocketProxy& connection, WebSocketRequestObject& request,
                                             const SubscriptionObjectPtr& subscription) {
    // An auto-subscribe on a resource path is confirmed at once and handed to the manager, with no
    // validity check or initial update here.
    if (request.isAutoSubscribe() && request.getUrlPath().getCharacteristic() == UrlPath::RESOURCE) {
        answer(connection, WebSocketResponseObject(request));
        m_manager->handleAutoSubscribe(*subscription);
        return;
    }
    std::map<FramePtr, bool> results;
    SubscriptionObjectPtr started = subscription;
    try {
        // Fills a map from frame to flag; only its first entry, in the map's key order, is used
        // below.
        started->checkForValidSubscription(results);
    } catch (...) {
        // Never answered: the subscription does not stay behind either.
        m_manager->removeSingleSubscription(subscription);
        throw;
    }
    const auto first = results.begin();
    // No result at all, or a true flag on the first result, counts as an invalid offset.
    if (first == results.end() || first->second) {
        // Only this subscription goes; the connection's others on the same
        // path stay.
        m_manager->removeSingleSubscription(subscription);
        answer(connection, request, WebSocketResponseObject::INVALID_OFFSET);
        return;
    }
    // The confirmation is written before the initial update is sent, so the client receives it
    // first.
    answer(connection, WebSocketResponseObject(request));
    started->sendInitialUpdate(first->first);
}

void WebSocketGenericRequestProcessor::unsubscribe(Nubo::Net::WebSocketProxy& connection,
                                                   WebSocketRequestObject& request, const std::string& text) {
    Poco::URI event = request.getEvent();
    // With the query removed, an unsubscribe matches a subscription whatever query the frame's
    // event carried.
    event.setQuery("");
    request.setEvent(event);
    // The manager returns how many subscriptions it removed; zero means none matched.
    if (m_manager->removeSubscription(connection, request) < 1) {
        SERVICE_LOG(6, "Unable to remove subscription (not found): " + connection.address().toString() +
                           Nubo::Net::jsonTextForLog(text));
        answer(connection, request, WebSocketResponseObject::NOTHING_TO_UNSUBSCRIBE);
        return;
    }
    SERVICE_LOG(6, "Subscription removed: " + connection.address().toString() + Nubo::Net::jsonTextForLog(text));
    answer(connection, WebSocketResponseObject(request));
}

}  // namespace Service
}  // namespace Nubo
