#include "SubscriptionHandling/GroupedSubscriptionList.h"

#include <algorithm>

#include "ServiceLog.h"

namespace Nubo {
namespace Service {

bool GroupedSubscriptionList::SlotOrder::operator()(const Slot& a, const Slot& b) const {
    if (a.group != b.group) return a.group->first < b.group->first;
    return a.number < b.number;
}

std::string GroupedSubscriptionList::uriKey(const Poco::URI& uri) {
    // Every part that URI equality compares, each behind its length, so that
    // no two different URIs run together into one text.
    std::string key = std::to_string(uri.getPort());
    key.reserve(64 + uri.getPath().size() + uri.getRawQuery().size() + uri.getFragment().size());
    for (const std::string* part : {&uri.getScheme(), &uri.getUserInfo(), &uri.getHost(), &uri.getPath(),
                                    &uri.getRawQuery(), &uri.getFragment()}) {
        key += ':';
        key += std::to_string(part->size());
        key += ':';
        key += *part;
    }
    return key;
}

const Poco::Net::WebSocket* GroupedSubscriptionList::connectionKey(const Nubo::Net::WebSocketProxy& connection) {
    return connection.socket().get();
}

bool GroupedSubscriptionList::addSubscription(const SubscriptionObjectPtr& subscription) {
    if (subscription.isNull()) {
        SERVICE_LOG(3, std::string("SubscriptionObjectPtr is null, function: ") + "addSubscription");
        return false;
    }
    Poco::Mutex::ScopedLock lock(m_mutex);
    const Groups::iterator group = m_groups.try_emplace(subscription->getUri().getPathAndQuery()).first;
    const std::uint64_t number = m_nextNumber++;
    const ByUri::iterator sameUri = group->second.byUri.try_emplace(uriKey(subscription->getUri())).first;
    // A member of the same event holds the request parsed already, and the
    // baseline its members keep once: the new one takes both instead of
    // keeping its own. The first member of the same URI is the one a walk
    // through the group in order meets first; every member of that URI holds
    // the same two anyway. Nothing else sees the new subscription yet.
    SubscriptionObjectPtr added = subscription;
    if (!sameUri->second.empty()) {
        added->shareEventWith(*group->second.members.at(*sameUri->second.begin()).subscription);
    }
    // A new group takes its first member's frame store, unused before the
    // member is stored here; the others join it.
    if (group->second.frame == nullptr) {
        group->second.frame = added->sharedGroupFrame();
    } else {
        added->joinGroup(group->second.frame);
    }
    group->second.members.emplace(number, Member{added, sameUri});
    sameUri->second.insert(number);
    m_connections[connectionKey(added->getConnection())].insert(Slot{group, number});
    return true;
}

void GroupedSubscriptionList::eraseMember(const Slot& slot) {
    Group& group = slot.group->second;
    auto member = group.members.find(slot.number);
    const ByUri::iterator sameUri = member->second.sameUri;
    sameUri->second.erase(slot.number);
    if (sameUri->second.empty()) group.byUri.erase(sameUri);
    group.members.erase(member);
    // No slot names a group without members.
    if (group.members.empty()) m_groups.erase(slot.group);
}

template <class Predicate>
bool GroupedSubscriptionList::removeIf(const Nubo::Net::WebSocketProxy& connection, SubscriptionList& removed,
                                       Predicate predicate) {
    Poco::Mutex::ScopedLock lock(m_mutex);
    auto entry = m_connections.find(connectionKey(connection));
    if (entry == m_connections.end()) return false;
    Slots& slots = entry->second;
    bool any = false;
    for (auto slot = slots.begin(); slot != slots.end();) {
        const SubscriptionObjectPtr& member = slot->group->second.members.at(slot->number).subscription;
        if (!predicate(*member)) {
            ++slot;
            continue;
        }
        removed.push_back(member);
        const Slot gone = *slot;
        slot = slots.erase(slot);
        eraseMember(gone);
        any = true;
    }
    if (slots.empty()) m_connections.erase(entry);
    return any;
}

bool GroupedSubscriptionList::removeSubscription(const Nubo::Net::WebSocketProxy& connection,
                                                 const Nubo::Command::UrlPath& path, SubscriptionList& removed) {
    const Poco::URI& uri = path.getUri();
    return removeIf(connection, removed, [&](const SubscriptionObject& s) {
        return s.getUri().getPath() == uri.getPath() && s.getUri().getFragment() == uri.getFragment();
    });
}

bool GroupedSubscriptionList::removeByWebsocket(const Nubo::Net::WebSocketProxy& connection, SubscriptionList& removed) {
    return removeIf(connection, removed, [](const SubscriptionObject&) { return true; });
}

bool GroupedSubscriptionList::removeOne(const SubscriptionObject* subscription, SubscriptionList& removed) {
    if (subscription == nullptr) return false;
    return removeIf(subscription->getConnection(), removed,
                    [&](const SubscriptionObject& s) { return &s == subscription; });
}

void GroupedSubscriptionList::getGroupedList(std::vector<SubscriptionList>& groups) const {
    Poco::Mutex::ScopedLock lock(m_mutex);
    for (const auto& group : m_groups) {
        SubscriptionList members;
        members.reserve(group.second.members.size());
        for (const auto& member : group.second.members) members.push_back(member.second.subscription);
        groups.push_back(std::move(members));
    }
}

template <class KeyPredicate>
SubscriptionList GroupedSubscriptionList::subscriptionsOf(const Nubo::Net::WebSocketProxy& connection,
                                                          KeyPredicate wanted) const {
    Poco::Mutex::ScopedLock lock(m_mutex);
    SubscriptionList out;
    auto entry = m_connections.find(connectionKey(connection));
    if (entry == m_connections.end()) return out;
    for (const Slot& slot : entry->second) {
        if (wanted(slot.group->first)) out.push_back(slot.group->second.members.at(slot.number).subscription);
    }
    return out;
}

SubscriptionList GroupedSubscriptionList::getSubscriptionsOf(const Nubo::Net::WebSocketProxy& connection) const {
    return subscriptionsOf(connection, [](const std::string&) { return true; });
}

SubscriptionList GroupedSubscriptionList::getSubscriptionsOf(const Nubo::Net::WebSocketProxy& connection,
                                                             const std::string& rawQuery) const {
    // A group's key is the encoded path, then "?" and the raw query when
    // there is one; an encoded path holds no "?". The keys of one node share
    // their path and mostly differ at their ends, so the end is compared
    // first, and the whole key is searched for its "?" only when it ends in
    // the query.
    const std::size_t length = rawQuery.size();
    return subscriptionsOf(connection, [&](const std::string& key) {
        if (length == 0) return key.find('?') == std::string::npos;
        if (key.size() <= length || !std::equal(rawQuery.rbegin(), rawQuery.rend(), key.rbegin())) return false;
        return key.find('?') == key.size() - length - 1;
    });
}

bool GroupedSubscriptionList::existsSubscriptionForWebsocket(const Nubo::Net::WebSocketProxy& connection) const {
    Poco::Mutex::ScopedLock lock(m_mutex);
    return m_connections.count(connectionKey(connection)) != 0;
}

bool GroupedSubscriptionList::isEmpty() const {
    Poco::Mutex::ScopedLock lock(m_mutex);
    return m_groups.empty();
}

void GroupedSubscriptionList::clear() {
    // Released after the lock, in this order: the slots name the groups.
    Groups groups;
    Connections connections;
    Poco::Mutex::ScopedLock lock(m_mutex);
    groups.swap(m_groups);
    connections.swap(m_connections);
}

}  // namespace Service
}  // namespace Nubo
