#pragma once
// Owns all WebSocket subscriptions of one NuBo service: admits, stores,
// removes, and tells them when the service's data change.

#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <Poco/BasicEvent.h>
#include <Poco/JSON/Object.h>
#include <Poco/Mutex.h>

#include "Nubo/Command/HttpRequest.h"
#include "Nubo/Command/RequestBase.h"
#include "SubscriptionHandling/SubscriptionEvents.h"
#include "SubscriptionHandling/SubscriptionSurveillance.h"
#include "SubscriptionHandling/SubscriptionTree.h"
#include "SubscriptionHandling/SubscriptionUpdater.h"

namespace Nubo {
namespace Service {

/// How many subscriptions the service, and one connection, may hold.
struct SubscriptionLimits {
    unsigned int total = 100000;
    unsigned int perConnection = 1000;
};

/// Threading: called from the WebSocket worker (subscribe, unsubscribe,
/// connection closed) and from the database worker (data changes and the
/// automatic subscriptions they cause). Only `checkSubscriptions` takes the
/// check mutex, so changes are matched one at a time. Storing a new
/// subscription and dropping a closed connection's subscriptions take the
/// membership mutex, so that nothing is stored for a connection once its
/// subscriptions were dropped, and no added event follows a removed one.
/// Lock order: check mutex, membership mutex, tree mutex, a node list's
/// mutex. A subscription's automatic-subscription ties lock nothing else
/// while they are locked.
class SubscriptionManager {
public:
    /// Subscriptions of the whole service; bounds what clients can make the
    /// service hold.
    static constexpr unsigned int N_EVENT_TOTAL_MAX = 100000;
    /// Subscriptions of one WebSocket connection.
    static constexpr unsigned int N_EVENT_SUB_MAX = 1000;
    static constexpr unsigned int N_EVENT_DEBUG_STEPS = 100;

    /// On-change subscriptions are watched by `surveillance` when one is
    /// given.
    using Limits = SubscriptionLimits;

    explicit SubscriptionManager(std::shared_ptr<SubscriptionSurveillance> surveillance = nullptr,
                                 const Limits& limits = Limits());
    virtual ~SubscriptionManager();

    SubscriptionManager(const SubscriptionManager&) = delete;
    SubscriptionManager& operator=(const SubscriptionManager&) = delete;

    Poco::BasicEvent<SubscriptionSubscribingEventPayload> subscribing;
    Poco::BasicEvent<SubscriptionAddedEventPayload> added;
    Poco::BasicEvent<SubscriptionRemovedEventPayload> removed;

    bool hasValidSubscriptionCommand(const Nubo::Command::WebSocketRequestObject& request) const;
    /// May reset the request's expansion level to 0 (list paths).
    bool hasValidSubscriptionExpansionLevel(const Nubo::Command::WebSocketRequestObject& request) const;
    /// Never empty; a refused subscription carries its error code and text.
    /// `maker`: the automatic subscription that makes it for an element it
    /// lists, tied to it before anybody else sees it; empty for the client's
    /// own subscriptions.
    SubscriptionObjectPtr addSubscription(Nubo::Net::WebSocketProxy& connection,
                                          const Nubo::Command::WebSocketRequestObject& request,
                                          const AutoSubscribeTies::Identity& maker = nullptr);
    unsigned int removeSubscription(Nubo::Net::WebSocketProxy& connection,
                                    const Nubo::Command::WebSocketRequestObject& request);
    /// Removes exactly this subscription (a subscribe whose first data load
    /// failed), leaving the connection's others on the same path.
    bool removeSingleSubscription(const SubscriptionObjectPtr& subscription);
    unsigned int removeAllSubscriptions(Nubo::Net::WebSocketProxy& connection);
    /// Keeps the connection subscribed to each element that the automatic
    /// subscription lists: subscribes what is missing, and removes the
    /// element subscriptions that it made (or took over) whose element it no
    /// longer lists, exactly those. Does nothing without a data source, or
    /// once the subscription was removed.
    ///
    /// Runs of one automatic subscription never overlap, and nobody waits
    /// for one: a call while a run is under way on another thread returns at
    /// once, and that run runs once more when it is done, with a list loaded
    /// then.
    void handleAutoSubscribe(const SubscriptionObject& subscription);
    void handleAutoUnSubscribe(const SubscriptionObjectPtr& subscription,
                               const Nubo::Command::WebSocketRequestObject& request);
    /// The element event texts the subscription's data list, with its
    /// "$fields" and "$expand" re-encoded into their queries.
    void loadElementUris(const SubscriptionObject& subscription, std::vector<std::string>& uris);
    void updateSubscriptionsFromRequest(Nubo::Command::HttpRequest::RequestType type,
                                        const Nubo::Command::RequestBase& request, const Poco::JSON::Object* data);
    void checkSubscriptions(Nubo::Command::HttpRequest::RequestType type, const Nubo::Command::RequestBase& request,
                            const Poco::JSON::Object* data);

    unsigned int getSubscriptionCount() const { return m_tree.getSubscriptionCount(); }
    unsigned int getSubscriptionCount(const Nubo::Net::WebSocketProxy& connection) const {
        return m_tree.getSubscriptionCountPerWebsocket(connection);
    }
    const SubscriptionTree& tree() const { return m_tree; }
    const SubscriptionUpdater& updater() const { return m_updater; }

    static std::string typeName(Nubo::Command::HttpRequest::RequestType type);

protected:
    /// Called for a new subscription that is stored in the tree and about to
    /// be registered with the updater, under the membership mutex. A seam for
    /// tests; does nothing.
    virtual void registering(const SubscriptionObject& subscription);

private:
    /// The element list that the automatic subscriptions of one group share
    /// (they have the same path and query): loaded by the first of them that
    /// runs, once per change; each adds its own fragment to the texts.
    class GroupElementList {
    public:
        /// The element texts without fragment; a failed load fails again
        /// for each member, as its own load would.
        const std::vector<std::string>& paths(const SubscriptionObject& member);

    private:
        bool m_loaded = false;
        std::vector<std::string> m_paths;
        std::exception_ptr m_failure;
    };

    void notifyRemoved(const SubscriptionList& subscriptions);
    void handleAutoSubscribe(const SubscriptionObject& subscription, GroupElementList& list);
    /// One run, from `list`; false when it found the subscription removed.
    bool runAutoSubscribe(const SubscriptionObject& subscription, GroupElementList& list);
    /// Removes exactly these element subscriptions, each acknowledged as an
    /// "unsubscribe" of its path.
    void dropElements(const SubscriptionList& elements);
    /// Unsubscribes the element subscriptions at the path of each (with the
    /// fragment), as a client's "unsubscribe" would.
    void unsubscribeElements(const SubscriptionList& elements, const std::string& fragment);
    void notifyGroup(const SubscriptionList& group, Nubo::Command::HttpRequest::RequestType type,
                     const Nubo::Command::RequestBase& request, const Poco::JSON::Object* data);

    std::shared_ptr<SubscriptionSurveillance> m_surveillance;
    const Limits m_limits;
    SubscriptionTree m_tree;
    SubscriptionUpdater m_updater;
    Poco::FastMutex m_checkMutex;
    std::mutex m_membershipMutex;
    std::atomic<unsigned int> m_successfulAdditions{0};
};

}  // namespace Service
}  // namespace Nubo
