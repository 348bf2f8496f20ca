#pragma once
// The subscriptions stored at one node of the subscription tree, grouped by
// their request (path and query).

#include <map>
#include <string>
#include <vector>

#include <Poco/Mutex.h>

#include "Nubo/Command/UrlPath.h"
#include "SubscriptionHandling/SubscriptionObject.h"

namespace Nubo {
namespace Service {

using SubscriptionList = std::vector<SubscriptionObjectPtr>;

/// All members of a group share path and query, and with them their
/// criteria. Groups are visited in key order, members in the order added.
/// The list's own mutex guards the groups; it is taken after the tree's.
class GroupedSubscriptionList {
public:
    bool addSubscription(const SubscriptionObjectPtr& subscription);
    /// Removes the connection's subscriptions whose request has the path (and
    /// fragment) of `path`, whatever their query.
    bool removeSubscription(const Nubo::Net::WebSocketProxy& connection, const Nubo::Command::UrlPath& path,
                            SubscriptionList& removed);
    bool removeByWebsocket(const Nubo::Net::WebSocketProxy& connection, SubscriptionList& removed);
    /// Removes exactly this subscription object.
    bool removeOne(const SubscriptionObject* subscription, SubscriptionList& removed);
    void getGroupedList(std::vector<SubscriptionList>& groups) const;
    SubscriptionList getSubscriptionsOf(const Nubo::Net::WebSocketProxy& connection) const;
    bool existsSubscriptionForWebsocket(const Nubo::Net::WebSocketProxy& connection) const;
    bool isEmpty() const;
    void clear();

private:
    template <class Predicate>
    bool removeIf(SubscriptionList& removed, Predicate predicate);

    mutable Poco::Mutex m_mutex;
    std::map<std::string, SubscriptionList> m_groups;
};

}  // namespace Service
}  // namespace Nubo
