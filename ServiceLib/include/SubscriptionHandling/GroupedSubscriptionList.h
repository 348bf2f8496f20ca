#pragma once
// The subscriptions stored at one node of the subscription tree, grouped by
// their request (path and query).

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <Poco/Mutex.h>

#include "Nubo/Command/UrlPath.h"
#include "SubscriptionHandling/SubscriptionObject.h"

namespace Nubo {
namespace Service {

using SubscriptionList = std::vector<SubscriptionObjectPtr>;

/// All members of a group share path and query, and with them their
/// criteria and the frame of the group's latest change (`GroupFrame`).
/// Groups are visited in key order, members in the order added.
/// The list's own mutex guards the groups; it is taken after the tree's.
///
/// Cost: adding finds the member to share the parsed request with by its
/// whole URI, and removing a connection's subscriptions visits only that
/// connection's members here, whatever other connections hold here.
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
    /// The connection's subscriptions, group by group, each in the order added.
    SubscriptionList getSubscriptionsOf(const Nubo::Net::WebSocketProxy& connection) const;
    /// The same, only those whose request has this raw query
    /// (`Poco::URI::getRawQuery`, empty for none); the others are passed
    /// over by their group's key alone.
    SubscriptionList getSubscriptionsOf(const Nubo::Net::WebSocketProxy& connection,
                                        const std::string& rawQuery) const;
    bool existsSubscriptionForWebsocket(const Nubo::Net::WebSocketProxy& connection) const;
    bool isEmpty() const;
    void clear();

private:
    /// The numbers of the members of each whole URI (`uriKey`): the first
    /// is the member a new subscription of that URI joins.
    using ByUri = std::map<std::string, std::set<std::uint64_t>>;
    struct Member {
        SubscriptionObjectPtr subscription;
        ByUri::iterator sameUri;
    };
    /// Members by their number of addition, which orders them.
    using Members = std::map<std::uint64_t, Member>;
    struct Group {
        Members members;
        ByUri byUri;
        /// The frame of the group's latest change, held by every member.
        std::shared_ptr<GroupFrame> frame;
    };
    using Groups = std::map<std::string, Group>;
    /// Where one member of a connection is.
    struct Slot {
        Groups::iterator group;
        std::uint64_t number;
    };
    /// Group key order, then order of addition: the order of removal.
    struct SlotOrder {
        bool operator()(const Slot& a, const Slot& b) const;
    };
    using Slots = std::set<Slot, SlotOrder>;
    /// Connections by their socket (`WebSocketProxy::operator==`); an entry
    /// exists while the connection holds a member here.
    using Connections = std::map<const Poco::Net::WebSocket*, Slots>;

    /// A text equal for two URIs exactly when they are equal.
    static std::string uriKey(const Poco::URI& uri);
    static const Poco::Net::WebSocket* connectionKey(const Nubo::Net::WebSocketProxy& connection);

    /// The connection's members in groups whose key passes `wanted`.
    template <class KeyPredicate>
    SubscriptionList subscriptionsOf(const Nubo::Net::WebSocketProxy& connection, KeyPredicate wanted) const;
    template <class Predicate>
    bool removeIf(const Nubo::Net::WebSocketProxy& connection, SubscriptionList& removed, Predicate predicate);
    /// Erases the member at `slot` from its group (and the group once empty).
    void eraseMember(const Slot& slot);

    mutable Poco::Mutex m_mutex;
    Groups m_groups;
    Connections m_connections;
    std::uint64_t m_nextNumber = 0;
};

}  // namespace Service
}  // namespace Nubo
