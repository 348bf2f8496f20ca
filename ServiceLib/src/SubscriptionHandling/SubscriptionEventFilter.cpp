/*
 * Keeps per-path lists of listeners for subscriptions being added and removed, and passes the
 * manager's added and removed events to the listeners registered for the path of the affected
 * subscription. connect hooks notifyAdditions and notifyRemovals into a SubscriptionManager's
 * events and disconnect unhooks them, while registerEvent and removeEvent maintain the two
 * collections in between. Registration takes the additions read-write lock for writing and
 * notification takes it for reading; removals are guarded by a plain mutex instead.
 */
#include "SubscriptionHandling/SubscriptionEventFilter.h"

#include <Poco/Delegate.h>

#include "ServiceLog.h"
#include "SubscriptionHandling/SubscriptionManager.h"

namespace Nubo {
namespace Service {

using Nubo::Command::UrlPath;

namespace {

std::string quoted(const UrlPath& path) { return "\"" + path.getUri().toString() + "\""; }

template <class D, class C>
bool registerIn(const UrlPath& path, const D& delegate, C& collection, const std::string& kind) {
    // An invalid path, or a repeat of the same path and delegate, is refused and logged, and the
    // collection stays unchanged.
    if (!path.isValid()) {
        SERVICE_LOG(4, "can't register event-filter of " + kind + " for invalid URI: " + quoted(path));
        return false;
    }
    if (findPair(path, delegate, collection) != collection.end()) {
        SERVICE_LOG(4, "duplicate event-filter registration of " + kind + " for URI: " + quoted(path));
        return false;
    }
    // A clone is stored under shared ownership, so the caller's delegate may be a temporary.
    collection.insert(std::make_pair(path, Poco::SharedPtr<D>(delegate.clone())));
    return true;
}

template <class D, class C>
bool removeFrom(const UrlPath& path, const D& delegate, C& collection) {
    auto it = findPair(path, delegate, collection);
    if (it == collection.end()) return false;
    collection.erase(it);
    return true;
}

}  // namespace

SubscriptionEventFilter::~SubscriptionEventFilter() = default;

bool SubscriptionEventFilter::registerEvent(const UrlPath& path, const AddedDelegate& delegate) {
    Poco::ScopedWriteRWLock lock(m_additionsLock);
    return registerIn(path, delegate, m_additions, "addition");
}

bool SubscriptionEventFilter::registerEvent(const UrlPath& path, const RemovedDelegate& delegate) {
    Poco::Mutex::ScopedLock lock(m_removalsLock);
    return registerIn(path, delegate, m_removals, "removal");
}

bool SubscriptionEventFilter::removeEvent(const UrlPath& path, const AddedDelegate& delegate) {
    Poco::ScopedWriteRWLock lock(m_additionsLock);
    return removeFrom(path, delegate, m_additions);
}

bool SubscriptionEventFilter::removeEvent(const UrlPath& path, const RemovedDelegate& delegate) {
    Poco::Mutex::ScopedLock lock(m_removalsLock);
    return removeFrom(path, delegate, m_removals);
}

void SubscriptionEventFilter::notifyAdditions(SubscriptionAddedEventPayload& payload) {
    // A payload without a subscription has no path to match, so it is dropped before the lock is
    // taken.
    if (payload.subscription.isNull()) return;
    Poco::ScopedReadRWLock lock(m_additionsLock);
    notify(payload.subscription->getUrlPath(), payload, m_additions);
}

void SubscriptionEventFilter::notifyRemovals(SubscriptionRemovedEventPayload& payload) {
    if (payload.subscription.isNull()) return;
    Poco::Mutex::ScopedLock lock(m_removalsLock);
    notify(payload.subscription->getUrlPath(), payload, m_removals);
}

void SubscriptionEventFilter::connect(SubscriptionManager& manager) {
    manager.added += Poco::delegate(this, &SubscriptionEventFilter::notifyAdditions);
    manager.removed += Poco::delegate(this, &SubscriptionEventFilter::notifyRemovals);
}

// Fresh delegates built from the same object and method match the ones added in connect, so this
// unhooks those.
void SubscriptionEventFilter::disconnect(SubscriptionManager& manager) {
    manager.added -= Poco::delegate(this, &SubscriptionEventFilter::notifyAdditions);
    manager.removed -= Poco::delegate(this, &SubscriptionEventFilter::notifyRemovals);
}

}  // namespace Service
}  // namespace Nubo
