#pragma once
// Tells a service when a client subscribes to, or unsubscribes from, one
// particular URL path.

#include <map>

#include <Poco/AbstractDelegate.h>
#include <Poco/Mutex.h>
#include <Poco/RWLock.h>
#include <Poco/SharedPtr.h>

#include "Nubo/Command/UrlPath.h"
#include "SubscriptionHandling/SubscriptionEvents.h"

namespace Nubo {

/// The registration of `delegate` for `path`, or the collection's end.
template <class K, class V, class D>
typename std::multimap<K, V>::const_iterator findPair(const K& path, const D& delegate,
                                                      const std::multimap<K, V>& collection) {
    auto range = collection.equal_range(path);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second->equals(delegate)) return it;
    }
    return collection.end();
}

/// Calls every delegate registered for `path`, in registration order.
template <class K, class V, class P>
void notify(const K& path, P& payload, std::multimap<K, V>& collection) {
    auto range = collection.equal_range(path);
    for (auto it = range.first; it != range.second; ++it) it->second->notify(nullptr, payload);
}

namespace Service {

class SubscriptionManager;

/// Paths are equal when level, service, resource and element are; the query
/// plays no part. The filter owns clones of the registered delegates.
///
/// Threading: additions under a read/write lock (notifications read),
/// removals under a recursive mutex. A delegate must not register or remove
/// delegates of the collection that is notifying it.
class SubscriptionEventFilter {
public:
    template <class K, class V>
    using EventCollection = std::multimap<K, V, std::less<K>>;
    using AddedDelegate = Poco::AbstractDelegate<SubscriptionAddedEventPayload>;
    using RemovedDelegate = Poco::AbstractDelegate<SubscriptionRemovedEventPayload>;

    virtual ~SubscriptionEventFilter();

    bool registerEvent(const Nubo::Command::UrlPath& path, const AddedDelegate& delegate);
    bool registerEvent(const Nubo::Command::UrlPath& path, const RemovedDelegate& delegate);
    bool removeEvent(const Nubo::Command::UrlPath& path, const AddedDelegate& delegate);
    bool removeEvent(const Nubo::Command::UrlPath& path, const RemovedDelegate& delegate);

    void notifyAdditions(SubscriptionAddedEventPayload& payload);
    void notifyRemovals(SubscriptionRemovedEventPayload& payload);

    void connect(SubscriptionManager& manager);
    void disconnect(SubscriptionManager& manager);

private:
    Poco::RWLock m_additionsLock;
    Poco::Mutex m_removalsLock;
    EventCollection<Nubo::Command::UrlPath, Poco::SharedPtr<AddedDelegate>> m_additions;
    EventCollection<Nubo::Command::UrlPath, Poco::SharedPtr<RemovedDelegate>> m_removals;
};

}  // namespace Service
}  // namespace Nubo
