// Automatic subscription: a resource subscription with "autosubscribe" keeps
// its client subscribed to each element the resource (or its page) lists.

#include <algorithm>

#include <Poco/Optional.h>
#include <Poco/URI.h>

#include "ServiceLog.h"
#include "SubscriptionHandling/OnChangeSubscriptionObject.h"
#include "SubscriptionHandling/SubscriptionManager.h"

namespace Nubo {
namespace Service {

using Nubo::Command::UrlPath;
using Nubo::Command::WebSocketRequestObject;
using Nubo::Command::WebSocketResponseObject;

namespace {

const std::string KEY_URI = "uri";

/// Query values come decoded; encoding them again keeps an "&", "=" or "#"
/// inside a value from adding criteria of its own.
std::string encoded(const std::string& text) {
    std::string out;
    Poco::URI::encode(text, "?#&=+", out);
    return out;
}

/// A fragment in the form `Poco::URI::toString` gives it: "?", "#", "&", "="
/// and "+" stay as they are, only what no URI carries raw is encoded. The
/// element texts then compare equal to the URIs of the element
/// subscriptions made from them.
std::string fragmentText(const std::string& fragment) {
    std::string out;
    Poco::URI::encode(fragment, "", out);
    return out;
}

void write(const Nubo::Net::WebSocketProxy& connection, const WebSocketResponseObject& frame) {
    connection.write(frame.toJsonString());
}

Poco::Optional<long> intervalOf(const SubscriptionObject& s) {
    return s.hasInterval() ? Poco::Optional<long>(s.getInterval()) : Poco::Optional<long>();
}

Poco::Optional<long> updateLimitOf(const SubscriptionObject& s) {
    return s.hasUpdateLimit() ? Poco::Optional<long>(s.getUpdateLimit()) : Poco::Optional<long>();
}

}  // namespace

void SubscriptionManager::loadElementUris(const SubscriptionObject& subscription, std::vector<std::string>& uris) {
    ISubscriptionDataSource* source = subscription.getDataSource();
    if (source == nullptr) return;
    WebSocketResponseObject frame(subscription);
    frame.setType(WebSocketRequestObject::TYPE_DATA);
    source->fetchData(subscription, frame);
    Poco::JSON::Array::Ptr elements = frame.getDataAsJsonArray();
    if (elements.isNull()) return;
    std::string suffix;
    for (const auto& parameter : subscription.getUrlPath().getQueryParameters()) {
        if (parameter.first != UrlPath::QUERY_FIELDS && parameter.first != UrlPath::QUERY_EXPAND) continue;
        suffix += (suffix.empty() ? "?" : "&") + parameter.first + "=" + encoded(parameter.second);
    }
    const std::string& fragment = subscription.getUri().getFragment();
    if (!fragment.empty()) suffix += "#" + fragmentText(fragment);
    for (unsigned int i = 0; i < elements->size(); ++i) {
        Poco::JSON::Object::Ptr element = elements->get(i).extract<Poco::JSON::Object::Ptr>();
        const std::string uri = element->getValue<std::string>(KEY_URI);
        uris.push_back(Poco::URI(uri).getPathEtc() + suffix);
    }
}

void SubscriptionManager::handleAutoSubscribe(const SubscriptionObject& subscription) {
    SERVICE_LOG(8, "handleAutoSubscribe");
    if (subscription.getDataSource() == nullptr) {
        // Stored but not yet given its source: nothing can be listed, and
        // nothing may be unsubscribed on that ground.
        SERVICE_LOG(7, "handleAutoSubscribe: subscription has no data source yet");
        return;
    }
    std::vector<std::string> uris;
    loadElementUris(subscription, uris);
    Nubo::Net::WebSocketProxy connection = subscription.getConnection();
    SubscriptionList elements;
    if (!m_tree.getElementSubscriptionsPerWebsocket(subscription.getUrlPath(), connection, elements)) {
        SERVICE_LOG(3, "Loading elements for autoSubscribe failed");
        return;
    }
    SubscriptionList gone;
    for (const auto& element : elements) {
        if (element.isNull()) {
            SERVICE_LOG(4, "removeSubscription: Subscription object or websocket already null.");
            continue;
        }
        if (element->getUri().getFragment() != subscription.getUri().getFragment()) continue;
        auto found = std::find(uris.begin(), uris.end(), element->getUri().toString());
        if (found != uris.end()) {
            uris.erase(found);
        } else {
            gone.push_back(element);
        }
    }
    for (const std::string& uri : uris) {
        WebSocketRequestObject request(WebSocketRequestObject::TYPE_SUBSCRIBE, uri, intervalOf(subscription),
                                       updateLimitOf(subscription), nullptr, false);
        if (!hasValidSubscriptionExpansionLevel(request)) {
            write(connection, WebSocketResponseObject(request, WebSocketResponseObject::EXPAND_NOT_ALLOWED, ""));
            continue;
        }
        SubscriptionObjectPtr added = addSubscription(connection, request);
        if (added->getError() != 0) {
            write(connection, WebSocketResponseObject(request, added->getError(), added->getErrorMessage()));
            continue;
        }
        added->setDataSource(subscription.getDataSource());
        write(connection, WebSocketResponseObject(request));
        added->initialUpdate();
    }
    unsubscribeElements(gone, std::string(), false);
}

void SubscriptionManager::unsubscribeElements(const SubscriptionList& elements, const std::string& fragment,
                                              bool withFragment) {
    for (const auto& element : elements) {
        if (element.isNull()) {
            SERVICE_LOG(4, "removeSubscription: Subscription object or websocket already null.");
            continue;
        }
        std::string event = withFragment ? element->getUri().getPath() : element->getUrlPath().getUri().toString();
        if (withFragment && !fragment.empty()) event += "#" + fragmentText(fragment);
        WebSocketRequestObject request(WebSocketRequestObject::TYPE_UNSUBSCRIBE, event, Poco::Optional<long>(),
                                       Poco::Optional<long>(), nullptr, false);
        Nubo::Net::WebSocketProxy connection = element->getConnection();
        if (removeSubscription(connection, request) > 0) {
            write(connection, WebSocketResponseObject(request));
        } else {
            SERVICE_LOG(7, "removeSubscription: no subscriptions found for connection to " +
                               connection.peerAddress().toString());
        }
    }
}

void SubscriptionManager::handleAutoUnSubscribe(const SubscriptionObjectPtr& subscription,
                                                const WebSocketRequestObject& request) {
    SERVICE_LOG(8, "handleAutoUnSubscribe");
    if (subscription.isNull() || !subscription->isAutoSubscribe() ||
        subscription->getUrlPath().getCharacteristic() != UrlPath::RESOURCE) {
        return;
    }
    SubscriptionList elements;
    if (!m_tree.getElementSubscriptionsPerWebsocket(subscription->getUrlPath(), subscription->getConnection(),
                                                    elements)) {
        SERVICE_LOG(3, "Loading elements for autoUnSubscribe failed");
        return;
    }
    if (request.hasPagingCriteria()) {
        // Only the elements of the page the unsubscribe request names.
        OnChangeSubscriptionObject page(subscription->getConnection(), request);
        page.setDataSource(subscription->getDataSource());
        std::vector<std::string> uris;
        loadElementUris(page, uris);
        elements.erase(std::remove_if(elements.begin(), elements.end(),
                                      [&](const SubscriptionObjectPtr& e) {
                                          return !e.isNull() && std::find(uris.begin(), uris.end(),
                                                                          e->getUri().toString()) == uris.end();
                                      }),
                       elements.end());
    }
    const std::string& fragment = subscription->getUri().getFragment();
    SubscriptionList matching;
    for (const auto& element : elements) {
        if (element.isNull() || element->getUri().getFragment() == fragment) matching.push_back(element);
    }
    unsubscribeElements(matching, fragment, true);
}

}  // namespace Service
}  // namespace Nubo
