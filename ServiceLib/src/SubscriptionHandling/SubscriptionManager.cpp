#include "SubscriptionHandling/SubscriptionManager.h"

#include "ServiceLog.h"
#include "SubscriptionHandling/SharedFrameText.h"
#include "SubscriptionHandling/SubscriptionMatching.h"

namespace Nubo {
namespace Service {

using Nubo::Command::HttpRequest;
using Nubo::Command::LevelExpansion;
using Nubo::Command::RenderCriterion;
using Nubo::Command::UrlPath;
using Nubo::Command::WebSocketRequestObject;

SubscriptionManager::SubscriptionManager(std::shared_ptr<SubscriptionSurveillance> surveillance, const Limits& limits)
    : m_surveillance(std::move(surveillance)), m_limits(limits) {}

SubscriptionManager::~SubscriptionManager() {
    m_updater.clear();
    m_tree.clear();
}

bool SubscriptionManager::hasValidSubscriptionCommand(const WebSocketRequestObject& request) const {
    return request.getUrlPath().isValid();
}

bool SubscriptionManager::hasValidSubscriptionExpansionLevel(const WebSocketRequestObject& request) const {
    const unsigned int level = request.getExpansionLevel();
    if (request.getUrlPath().getCharacteristic() == UrlPath::ELEMENT || level == 0) return level <= 3;
    std::vector<Poco::SharedPtr<LevelExpansion>> levels;
    Nubo::Command::RequestBase::extractCriteria<LevelExpansion, RenderCriterion>(levels, request.getRenderCriteria());
    if (levels.empty() || levels.front().isNull()) return false;
    // Lists are served without expansion.
    levels.front()->setLevelExpansion(0);
    return true;
}

SubscriptionObjectPtr SubscriptionManager::addSubscription(Nubo::Net::WebSocketProxy& connection,
                                                           const WebSocketRequestObject& request,
                                                           const AutoSubscribeTies::Identity& maker) {
    // A negative interval would make a periodic subscription due again at
    // once after every send. Building the refused subscription is safe: the
    // request hands out its times held to the range.
    const std::string timeError = request.timeRangeError();
    SubscriptionObjectPtr subscription = SubscriptionObject::Create(connection, request, m_surveillance);
    if (maker) subscription->autoSubscribeTies().madeBy(maker);
    if (!timeError.empty()) {
        subscription->cancel(400, timeError);
        return subscription;
    }
    if (!hasValidSubscriptionExpansionLevel(*subscription)) {
        subscription->cancel(403, "expansion level not valid.");
        return subscription;
    }
    const unsigned int total = m_tree.getSubscriptionCount();
    if (total >= m_limits.total) {
        subscription->cancel(503, "N_EVENT_TOTAL_MAX limit reached");
        SERVICE_LOG(4, "Subscription limit N_EVENT_TOTAL_MAX of " + std::to_string(m_limits.total) +
                           " for service reached!");
        return subscription;
    }
    const unsigned int own = m_tree.getSubscriptionCountPerWebsocket(connection);
    if (own >= m_limits.perConnection) {
        subscription->cancel(503, "N_EVENT_SUB_MAX limit reached");
        SERVICE_LOG(4, "Subscription limit N_EVENT_SUB_MAX of " + std::to_string(m_limits.perConnection) +
                           " for websocket connection reached!");
        return subscription;
    }
    SubscriptionSubscribingEventPayload subscribingPayload{subscription};
    subscribing.notify(this, subscribingPayload);
    if (subscription->getError() != 0) return subscription;
    // A change may add subscriptions for a connection (automatic ones) on
    // another thread than the one that drops a closed connection's
    // subscriptions. The connection leaves the manager's table before its
    // subscriptions are dropped, under this mutex: one that is still in the
    // table here has its subscriptions dropped after this one is stored,
    // registered and announced; one that is gone gets nothing, or it would
    // be held for good.
    std::lock_guard<std::mutex> membership(m_membershipMutex);
    if (connection.isRemoved()) {
        subscription->cancel(400, "Subscription can not be added");
        return subscription;
    }
    if (!m_tree.add(connection, *subscription, subscription)) {
        subscription->cancel(400, "Subscription can not be added");
        return subscription;
    }
    registering(*subscription);
    m_updater.add(subscription);
    const unsigned int count = ++m_successfulAdditions;
    if (count % N_EVENT_DEBUG_STEPS == 0 && Logging::Log::IsLogLevelActive(7)) {
        SERVICE_LOG(7, std::string("Nubo::SubscriptionManager:") + " totalSubscriptionCount=" +
                           std::to_string(total + 1) + ", socketSubscriptionCount=" + std::to_string(own + 1) +
                           " (N_EVENT_TOTAL_MAX=" + std::to_string(m_limits.total) +
                           ", N_EVENT_SUB_MAX=" + std::to_string(m_limits.perConnection) +
                           ", N_EVENT_DEBUG_STEPS=" + std::to_string(N_EVENT_DEBUG_STEPS) +
                           ", successful addSubscription() calls: " + std::to_string(count) + ")");
    }
    SubscriptionAddedEventPayload addedPayload{subscription};
    added.notify(this, addedPayload);
    return subscription;
}

void SubscriptionManager::notifyRemoved(const SubscriptionList& subscriptions) {
    for (SubscriptionObjectPtr subscription : subscriptions) {
        // Before the caller tells the client: nothing of it may follow.
        subscription->silence();
        // What it kept as an automatic subscription is no longer kept by it,
        // and a run of it under way tells the client nothing more.
        subscription->autoSubscribeTies().retire();
        m_updater.remove(subscription);
        SubscriptionRemovedEventPayload payload{subscription};
        removed.notify(this, payload);
    }
}

unsigned int SubscriptionManager::removeSubscription(Nubo::Net::WebSocketProxy& connection,
                                                     const WebSocketRequestObject& request) {
    SubscriptionList gone;
    if (removeAtPath(connection, request, gone) == 0) return 0;
    if (request.isAutoSubscribe()) {
        for (const auto& subscription : gone) handleAutoUnSubscribe(subscription, request);
    }
    return static_cast<unsigned int>(gone.size());
}

unsigned int SubscriptionManager::removeAtPath(Nubo::Net::WebSocketProxy& connection,
                                               const WebSocketRequestObject& request, SubscriptionList& gone) {
    m_tree.remove(connection, request, gone);
    if (gone.empty()) {
        SERVICE_LOG(7, "removeSubscription: no subscriptions found for connection to " +
                           connection.peerAddress().toString());
        return 0;
    }
    notifyRemoved(gone);
    return static_cast<unsigned int>(gone.size());
}

bool SubscriptionManager::removeSingleSubscription(const SubscriptionObjectPtr& subscription) {
    if (!m_tree.removeOne(subscription)) return false;
    notifyRemoved(SubscriptionList{subscription});
    return true;
}

void SubscriptionManager::registering(const SubscriptionObject&) {}

unsigned int SubscriptionManager::removeAllSubscriptions(Nubo::Net::WebSocketProxy& connection) {
    std::lock_guard<std::mutex> membership(m_membershipMutex);
    SubscriptionList gone;
    m_tree.remove(connection, gone);
    notifyRemoved(gone);
    return static_cast<unsigned int>(gone.size());
}

std::string SubscriptionManager::typeName(HttpRequest::RequestType type) {
    switch (type) {
        case HttpRequest::UNKNOWN:
            return "UNSUPPORTED";
        case HttpRequest::GET:
            return "GET";
        case HttpRequest::HEAD:
            return "HEAD";
        case HttpRequest::POST:
            return "POST";
        case HttpRequest::PUT:
            return "PUT";
        case HttpRequest::DELETE:
            return "DELETE";
        default:
            return "UNKNOWN type";
    }
}

void SubscriptionManager::updateSubscriptionsFromRequest(HttpRequest::RequestType type,
                                                         const Nubo::Command::RequestBase& request,
                                                         const Poco::JSON::Object* data) {
    SERVICE_LOG(8, std::string("updateSubscriptionsFromRequest") + " for " + typeName(type) + " @ " +
                       request.getUrlPath().getUri().toString());
    checkSubscriptions(type, request, data);
}

void SubscriptionManager::checkSubscriptions(HttpRequest::RequestType type, const Nubo::Command::RequestBase& request,
                                             const Poco::JSON::Object* data) {
    Poco::FastMutex::ScopedLock lock(m_checkMutex);
    std::vector<SubscriptionList> groups;
    m_tree.searchSubscriptions(type, request, groups);
    for (const auto& group : groups) {
        if (group.empty() || group.front().isNull()) continue;
        // Each group on its own: a failure is logged and the others still
        // hear of the change.
        try {
            if (!subscriptionApplies(type, request, data, group.front().get())) continue;
            notifyGroup(group, type, request, data);
        } catch (const std::exception& e) {
            SERVICE_LOG(3, std::string("checkSubscriptions: notification of a group failed: ") + e.what());
        }
    }
}

void SubscriptionManager::notifyGroup(const SubscriptionList& group, HttpRequest::RequestType,
                                      const Nubo::Command::RequestBase&, const Poco::JSON::Object*) {
    // The members mostly send the very frame the first of them built: its
    // text is written out once for all of them.
    SharedFrameText texts;
    // Periodic members only note the change and load when they are due: the
    // frame the others build now, handed along, saves them that load.
    GroupFrame::Change change(group.front()->groupFrame());
    FramePtr shared;
    GroupElementList elementList;
    for (SubscriptionObjectPtr subscription : group) {
        if (subscription.isNull()) continue;
        try {
            if (subscription->isAutoSubscribe() &&
                subscription->getUrlPath().getCharacteristic() == UrlPath::RESOURCE) {
                handleAutoSubscribe(*subscription, elementList);
            } else {
                shared = subscription->subscribedDataChanged(shared);
            }
        } catch (const Poco::Exception& e) {
            SERVICE_LOG(3, "checkSubscriptions: notification of " + subscription->getEvent().toString() +
                               " failed: " + e.displayText());
        } catch (const std::exception& e) {
            SERVICE_LOG(3, "checkSubscriptions: notification of " + subscription->getEvent().toString() +
                               " failed: " + e.what());
        }
    }
    change.end(shared);
}

}  // namespace Service
}  // namespace Nubo
