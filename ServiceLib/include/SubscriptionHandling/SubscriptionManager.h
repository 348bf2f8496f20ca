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
/// mutex. An automatic subscription's announcement lock
/// (`AutoSubscribeTies::whileLive`, taken by its runs and by its removal)
/// comes after the check and membership mutexes and is never held while
/// one of the others is taken; under it only frames are written and an
/// element subscription's ties and mutex are taken. The ties' own lock is
/// taken last.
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
    /// longer lists, exactly those; an "unsubscribe" is written for such an
    /// element unless another subscription of the connection with the same
    /// text stays. Does nothing without a data source.
    ///
    /// Runs of one automatic subscription never overlap, and nobody waits
    /// for one: a call while a run is under way on another thread returns at
    /// once, and that run runs once more when it is done, with a list loaded
    /// then, also when it ended by an exception. The first exception of the
    /// calling thread's runs is thrown once no run is asked for any more
    /// (later ones are logged). A run that finds the subscription removed,
    /// before it began or on the way, tells the client nothing more: it
    /// removes, without a frame, the element subscription it made and did
    /// not announce yet, and ends. So nothing of the subscription reaches the
    /// client after its removal was acknowledged.
    void handleAutoSubscribe(const SubscriptionObject& subscription);
    /// Unsubscribes the connection's element subscriptions under the removed
    /// automatic subscription's resource with its fragment (of its page,
    /// with a paging request), the client's own included; an "unsubscribe"
    /// is written for each path of which the client knew a subscription.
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

    /// Silences and retires each, unregisters it and raises the removed
    /// event; before the client is told of the removal.
    void notifyRemoved(const SubscriptionList& subscriptions);
    /// Removes the connection's subscriptions at the request's path into
    /// `gone`; their number.
    unsigned int removeAtPath(Nubo::Net::WebSocketProxy& connection,
                              const Nubo::Command::WebSocketRequestObject& request, SubscriptionList& gone);
    void handleAutoSubscribe(const SubscriptionObject& subscription, GroupElementList& list);
    /// One run, from `list`; false when it found the subscription removed.
    bool runAutoSubscribe(const SubscriptionObject& subscription, GroupElementList& list);
    /// Logs the exception being handled, of a run after which no caller
    /// hears of it.
    static void logFailedRun(const SubscriptionObject& subscription);
    /// Subscribes the element text `uri` for the automatic subscription
    /// `self`, acknowledged and with its first data; false, and nothing
    /// left or written, when the subscription was removed.
    bool makeElement(const SubscriptionObject& subscription, const AutoSubscribeTies::Identity& self,
                     const std::string& uri);
    /// Lets go of the element subscriptions in `unlisted` that `self` keeps
    /// alone and removes exactly those; false, and nothing let go of, when
    /// the subscription was removed. `elements`: all that the run looked at.
    bool dropElements(const SubscriptionObject& subscription, const AutoSubscribeTies::Identity& self,
                      const SubscriptionList& unlisted, const SubscriptionList& elements);
    /// True when another of `elements` with the text of `element` stays:
    /// neither in `released` nor being dropped.
    static bool sameTextStays(const SubscriptionObject& element, const SubscriptionList& elements,
                              const SubscriptionList& released);
    /// Removes exactly these, without a frame.
    void removeElements(const SubscriptionList& elements);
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
