// Automatic subscription: a resource subscription with "autosubscribe" keeps
// its client subscribed to each element the resource (or its page) lists.

#include <algorithm>
#include <exception>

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

/// The query of the subscription's element texts: its "$fields" and
/// "$expand", in their order, behind "?"; empty without them.
std::string elementQuery(const SubscriptionObject& subscription) {
    std::string query;
    for (const auto& parameter : subscription.getUrlPath().getQueryParameters()) {
        if (parameter.first != UrlPath::QUERY_FIELDS && parameter.first != UrlPath::QUERY_EXPAND) continue;
        query += (query.empty() ? "?" : "&") + parameter.first + "=" + encoded(parameter.second);
    }
    return query;
}

/// The element texts that the subscription's data list, without fragment:
/// each element's path with the subscription's "$fields" and "$expand". The
/// same for every subscription of the same path and query.
std::vector<std::string> loadElementPaths(const SubscriptionObject& subscription) {
    std::vector<std::string> paths;
    ISubscriptionDataSource* source = subscription.getDataSource();
    if (source == nullptr) return paths;
    WebSocketResponseObject frame(subscription);
    frame.setType(WebSocketRequestObject::TYPE_DATA);
    source->fetchData(subscription, frame);
    Poco::JSON::Array::Ptr elements = frame.getDataAsJsonArray();
    if (elements.isNull()) return paths;
    const std::string query = elementQuery(subscription);
    for (unsigned int i = 0; i < elements->size(); ++i) {
        Poco::JSON::Object::Ptr element = elements->get(i).extract<Poco::JSON::Object::Ptr>();
        const std::string uri = element->getValue<std::string>(KEY_URI);
        paths.push_back(Poco::URI(uri).getPathEtc() + query);
    }
    return paths;
}

/// What the subscription's fragment adds to each of its element texts.
std::string fragmentSuffix(const SubscriptionObject& subscription) {
    const std::string& fragment = subscription.getUri().getFragment();
    return fragment.empty() ? std::string() : "#" + fragmentText(fragment);
}

WebSocketRequestObject unsubscribeRequest(const std::string& event) {
    return WebSocketRequestObject(WebSocketRequestObject::TYPE_UNSUBSCRIBE, event, Poco::Optional<long>(),
                                  Poco::Optional<long>(), nullptr, false);
}

}  // namespace

void SubscriptionManager::loadElementUris(const SubscriptionObject& subscription, std::vector<std::string>& uris) {
    const std::string suffix = fragmentSuffix(subscription);
    for (const std::string& path : loadElementPaths(subscription)) uris.push_back(path + suffix);
}

const std::vector<std::string>& SubscriptionManager::GroupElementList::paths(const SubscriptionObject& member) {
    if (m_failure) std::rethrow_exception(m_failure);
    if (!m_loaded) {
        try {
            m_paths = loadElementPaths(member);
        } catch (...) {
            m_failure = std::current_exception();
            throw;
        }
        m_loaded = true;
    }
    return m_paths;
}

void SubscriptionManager::handleAutoSubscribe(const SubscriptionObject& subscription) {
    GroupElementList own;
    handleAutoSubscribe(subscription, own);
}

void SubscriptionManager::handleAutoSubscribe(const SubscriptionObject& subscription, GroupElementList& list) {
    SERVICE_LOG(8, "handleAutoSubscribe");
    if (!subscription.autoSubscribeTies().isAutomatic()) {
        SERVICE_LOG(4, "handleAutoSubscribe: " + subscription.getEvent().toString() + " is no automatic subscription");
        return;
    }
    if (subscription.getDataSource() == nullptr) {
        // Stored but not yet given its source: nothing can be listed, and
        // nothing may be unsubscribed on that ground.
        SERVICE_LOG(7, "handleAutoSubscribe: subscription has no data source yet");
        return;
    }
    // The first run (on the WebSocket worker, whose list load waits for the
    // database worker) and the runs of changes (on the database worker)
    // must not both make what neither has seen yet, nor may one work from
    // an older list than the other applied. Neither waits for the other
    // either: a run that finds one under way leaves it to that one, which
    // runs once more, with a list loaded then.
    RunGate::Turn turn(subscription.autoSubscribeTies().runs());
    if (!turn.owned()) {
        SERVICE_LOG(7, "handleAutoSubscribe: a run is under way; it runs again");
        return;
    }
    // A run that throws still does what was asked for meanwhile: the thread
    // that asked has returned, and nobody else would. It runs again only as
    // often as runs are asked for, so a list load that always fails cannot
    // keep this thread busy. The first failure reaches the caller once
    // every run asked for is done; later ones are logged here.
    std::exception_ptr failure;
    GroupElementList fresh;
    GroupElementList* current = &list;
    do {
        try {
            if (!runAutoSubscribe(subscription, *current)) return;
        } catch (...) {
            if (failure) {
                logFailedRun(subscription);
            } else {
                failure = std::current_exception();
            }
        }
        fresh = GroupElementList();
        current = &fresh;
    } while (turn.again());
    if (failure) std::rethrow_exception(failure);
}

void SubscriptionManager::logFailedRun(const SubscriptionObject& subscription) {
    try {
        SERVICE_LOG(3, "handleAutoSubscribe: a run of " + subscription.getEvent().toString() +
                           " failed: " + handledExceptionText());
    } catch (...) {
        // The runs asked for are what counts.
    }
}

bool SubscriptionManager::runAutoSubscribe(const SubscriptionObject& subscription, GroupElementList& list) {
    AutoSubscribeTies& ties = subscription.autoSubscribeTies();
    // Held for the whole run: what it keeps on the way is tied to a live
    // identity. Empty once the subscription was removed.
    const AutoSubscribeTies::Identity self = ties.keeperIdentity();
    if (!self) {
        SERVICE_LOG(7, "handleAutoSubscribe: subscription was removed");
        return false;
    }
    std::vector<std::string> uris = list.paths(subscription);
    if (ties.isRetired()) return false;
    const std::string suffix = fragmentSuffix(subscription);
    for (std::string& uri : uris) uri += suffix;
    Nubo::Net::WebSocketProxy connection = subscription.getConnection();
    // An element subscription of another query (another field list or
    // expansion) can neither be listed nor kept by this subscription: the
    // tree passes it over. A connection may hold many automatic
    // subscriptions of one resource, each with element subscriptions of its
    // own, and each of them looks at its elements at every change.
    const std::string query = elementQuery(subscription);
    SubscriptionList elements;
    if (!m_tree.getElementSubscriptionsPerWebsocket(subscription.getUrlPath(), connection,
                                                    query.empty() ? query : query.substr(1), elements)) {
        SERVICE_LOG(3, "Loading elements for autoSubscribe failed");
        return true;
    }
    // Every element subscription of the connection under the resource with
    // this fragment counts as subscribed when its text is listed, whoever
    // made it. Those that are not listed (a second one of a listed text
    // included) are let go of below, only the ones this subscription keeps:
    // another automatic subscription's, and the client's own, stay.
    SubscriptionList unlisted;
    for (const auto& element : elements) {
        if (element.isNull()) {
            SERVICE_LOG(4, "removeSubscription: Subscription object or websocket already null.");
            continue;
        }
        if (element->getUri().getFragment() != subscription.getUri().getFragment()) continue;
        auto found = std::find(uris.begin(), uris.end(), element->getUri().toString());
        if (found == uris.end()) {
            unlisted.push_back(element);
        } else if (element->autoSubscribeTies().keptBy(self)) {
            uris.erase(found);
        }
    }
    for (const std::string& uri : uris) {
        if (!makeElement(subscription, self, uri)) return false;
    }
    return dropElements(subscription, self, unlisted, elements);
}

bool SubscriptionManager::makeElement(const SubscriptionObject& subscription, const AutoSubscribeTies::Identity& self,
                                      const std::string& uri) {
    AutoSubscribeTies& ties = subscription.autoSubscribeTies();
    Nubo::Net::WebSocketProxy connection = subscription.getConnection();
    WebSocketRequestObject request(WebSocketRequestObject::TYPE_SUBSCRIBE, uri, intervalOf(subscription),
                                   updateLimitOf(subscription), nullptr, false);
    if (!hasValidSubscriptionExpansionLevel(request)) {
        return ties.whileLive([&] {
            write(connection, WebSocketResponseObject(request, WebSocketResponseObject::EXPAND_NOT_ALLOWED, ""));
        });
    }
    if (ties.isRetired()) return false;
    SubscriptionObjectPtr added = addSubscription(connection, request, self);
    if (added->getError() != 0) {
        return ties.whileLive(
            [&] { write(connection, WebSocketResponseObject(request, added->getError(), added->getErrorMessage())); });
    }
    added->setDataSource(subscription.getDataSource());
    // Told, or not made at all: the unsubscribe of this subscription takes
    // along what its client was told of, and nothing may follow its
    // acknowledgement.
    bool told = false;
    const bool live = ties.whileLive([&] {
        // Removed meanwhile (its path unsubscribed, its connection closed).
        if (added->isSilenced()) return;
        added->autoSubscribeTies().setTold(true);
        write(connection, WebSocketResponseObject(request));
        told = true;
    });
    if (!live) {
        removeSingleSubscription(added);
        return false;
    }
    if (told) added->initialUpdate();
    return true;
}

bool SubscriptionManager::dropElements(const SubscriptionObject& subscription, const AutoSubscribeTies::Identity& self,
                                       const SubscriptionList& unlisted, const SubscriptionList& elements) {
    SubscriptionList released;
    // Let go of and told in one step with respect to the unsubscribe of
    // this subscription: a retired one lets go of nothing (what it kept is
    // kept by nobody, as after its removal), and the "unsubscribe" of each
    // element goes out before the removal is acknowledged. Each element is
    // silenced before it is told, so that none of its data follows.
    auto release = [&] {
        for (const auto& element : unlisted) {
            if (element->autoSubscribeTies().releasedBy(self)) released.push_back(element);
        }
        for (SubscriptionObjectPtr element : released) {
            element->silence();
            // Another subscription of the connection with the same text
            // stays (two runs on two threads made it twice, or the client
            // subscribed it itself as well): the text is still subscribed.
            if (sameTextStays(*element, elements, released)) continue;
            element->autoSubscribeTies().setTold(false);
            write(element->getConnection(),
                  WebSocketResponseObject(unsubscribeRequest(element->getUrlPath().getUri().toString())));
        }
    };
    bool live = false;
    try {
        live = subscription.autoSubscribeTies().whileLive(release);
    } catch (...) {
        removeElements(released);
        throw;
    }
    removeElements(released);
    return live;
}

bool SubscriptionManager::sameTextStays(const SubscriptionObject& element, const SubscriptionList& elements,
                                        const SubscriptionList& released) {
    const std::string text = element.getUri().toString();
    for (const auto& other : elements) {
        if (other.isNull() || other.get() == &element || other->getUri().toString() != text) continue;
        if (std::find(released.begin(), released.end(), other) != released.end()) continue;
        if (!other->autoSubscribeTies().isDropped()) return true;
    }
    return false;
}

void SubscriptionManager::removeElements(const SubscriptionList& elements) {
    // Exactly these: others at their paths (another automatic
    // subscription's, the client's own) stay.
    for (const auto& element : elements) removeSingleSubscription(element);
}

void SubscriptionManager::unsubscribeElements(const SubscriptionList& elements, const std::string& fragment) {
    for (const auto& element : elements) {
        if (element.isNull()) {
            SERVICE_LOG(4, "removeSubscription: Subscription object or websocket already null.");
            continue;
        }
        std::string event = element->getUri().getPath();
        if (!fragment.empty()) event += "#" + fragmentText(fragment);
        const WebSocketRequestObject request = unsubscribeRequest(event);
        Nubo::Net::WebSocketProxy connection = element->getConnection();
        SubscriptionList gone;
        if (removeAtPath(connection, request, gone) == 0) continue;
        // An element subscription that a run made and its client was never
        // told of goes without a word.
        const bool told = std::any_of(gone.begin(), gone.end(), [](const SubscriptionObjectPtr& removed) {
            return removed->autoSubscribeTies().isTold();
        });
        if (told) write(connection, WebSocketResponseObject(request));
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
    unsubscribeElements(matching, fragment);
}

}  // namespace Service
}  // namespace Nubo
