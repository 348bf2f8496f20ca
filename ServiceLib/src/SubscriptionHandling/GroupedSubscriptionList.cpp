#include "SubscriptionHandling/GroupedSubscriptionList.h"

#include "ServiceLog.h"

namespace Nubo {
namespace Service {

bool GroupedSubscriptionList::addSubscription(const SubscriptionObjectPtr& subscription) {
    if (subscription.isNull()) {
        SERVICE_LOG(3, std::string("SubscriptionObjectPtr is null, function: ") + "addSubscription");
        return false;
    }
    Poco::Mutex::ScopedLock lock(m_mutex);
    SubscriptionList& group = m_groups[subscription->getUri().getPathAndQuery()];
    // A member of the same event holds the request parsed already, and the
    // baseline its members keep once: the new one takes both instead of
    // keeping its own. Nothing else sees the new subscription yet.
    SubscriptionObjectPtr added = subscription;
    for (const SubscriptionObjectPtr& member : group) {
        if (!member.isNull() && added->shareEventWith(*member)) break;
    }
    group.push_back(added);
    return true;
}

template <class Predicate>
bool GroupedSubscriptionList::removeIf(SubscriptionList& removed, Predicate predicate) {
    Poco::Mutex::ScopedLock lock(m_mutex);
    bool any = false;
    for (auto group = m_groups.begin(); group != m_groups.end();) {
        SubscriptionList& members = group->second;
        for (auto it = members.begin(); it != members.end();) {
            if (!it->isNull() && predicate(**it)) {
                removed.push_back(*it);
                it = members.erase(it);
                any = true;
            } else {
                ++it;
            }
        }
        group = members.empty() ? m_groups.erase(group) : std::next(group);
    }
    return any;
}

bool GroupedSubscriptionList::removeSubscription(const Nubo::Net::WebSocketProxy& connection,
                                                 const Nubo::Command::UrlPath& path, SubscriptionList& removed) {
    const Poco::URI& uri = path.getUri();
    return removeIf(removed, [&](const SubscriptionObject& s) {
        return s.getConnection() == connection && s.getUri().getPath() == uri.getPath() &&
               s.getUri().getFragment() == uri.getFragment();
    });
}

bool GroupedSubscriptionList::removeByWebsocket(const Nubo::Net::WebSocketProxy& connection, SubscriptionList& removed) {
    return removeIf(removed, [&](const SubscriptionObject& s) { return s.getConnection() == connection; });
}

bool GroupedSubscriptionList::removeOne(const SubscriptionObject* subscription, SubscriptionList& removed) {
    return removeIf(removed, [&](const SubscriptionObject& s) { return &s == subscription; });
}

void GroupedSubscriptionList::getGroupedList(std::vector<SubscriptionList>& groups) const {
    Poco::Mutex::ScopedLock lock(m_mutex);
    for (const auto& group : m_groups) groups.push_back(group.second);
}

SubscriptionList GroupedSubscriptionList::getSubscriptionsOf(const Nubo::Net::WebSocketProxy& connection) const {
    Poco::Mutex::ScopedLock lock(m_mutex);
    SubscriptionList out;
    for (const auto& group : m_groups) {
        for (const auto& s : group.second) {
            if (!s.isNull() && s->getConnection() == connection) out.push_back(s);
        }
    }
    return out;
}

bool GroupedSubscriptionList::existsSubscriptionForWebsocket(const Nubo::Net::WebSocketProxy& connection) const {
    Poco::Mutex::ScopedLock lock(m_mutex);
    for (const auto& group : m_groups) {
        for (const auto& s : group.second) {
            if (!s.isNull() && s->getConnection() == connection) return true;
        }
    }
    return false;
}

bool GroupedSubscriptionList::isEmpty() const {
    Poco::Mutex::ScopedLock lock(m_mutex);
    return m_groups.empty();
}

void GroupedSubscriptionList::clear() {
    std::map<std::string, SubscriptionList> groups;
    Poco::Mutex::ScopedLock lock(m_mutex);
    groups.swap(m_groups);
}

}  // namespace Service
}  // namespace Nubo
