/*
 * Lets code outside the request path tell the subscription manager that a resource or element
 * changed, by turning a service, resource and element into a URL path under a fixed server base
 * URI and passing it, with the request type and optional JSON data, to the manager's subscription
 * update. The trigger must be initialised with a manager before any of this works; until then
 * every trigger call logs and returns false. initialise also hooks the manager's subscribing event
 * so that new subscriptions are checked through a concurrent delegate, and deinitialise undoes
 * both hooks.
 */
#include "SubscriptionHandling/SubscriptionTrigger.h"

#include "Nubo/Net/NuboServerAddress.h"
#include "ServiceLog.h"
#include "SubscriptionHandling/ConcurrentDelegate.h"
#include "SubscriptionHandling/SubscriptionManager.h"

namespace Nubo {
namespace Service {

using Nubo::Command::HttpRequest;
using Nubo::Command::UrlPath;

// Service paths are appended directly to this base, which ends in a slash.
SubscriptionTrigger::SubscriptionTrigger()
    : m_baseUri(std::string("http://[") + ZD_NUBO_SERVER_IP + "]:443/") {}

// Qualified so the destructor runs this class's own detach, leaving no hooks into a manager that
// may outlive the trigger.
SubscriptionTrigger::~SubscriptionTrigger() { SubscriptionTrigger::deinitialise(); }

void SubscriptionTrigger::initialise(SubscriptionManager& manager) {
    // A second call while attached is ignored, even for a different manager: deinitialise first to
    // switch managers.
    if (m_manager != nullptr) return;
    m_manager = &manager;
    connect(manager);
    // The check waits for the database worker when it runs on another
    // thread, and the database worker adds subscriptions of its own: the
    // calls must not wait for one another.
    manager.subscribing += concurrentDelegate(static_cast<ISubscriptionInterface*>(this),
                                              &ISubscriptionInterface::checkNewSubscription);
}

void SubscriptionTrigger::deinitialise() {
    if (m_manager == nullptr) return;
    disconnect(*m_manager);
    // Must use the same instance and member as initialise so the event can find and remove the
    // delegate it added.
    m_manager->subscribing -= concurrentDelegate(static_cast<ISubscriptionInterface*>(this),
                                                 &ISubscriptionInterface::checkNewSubscription);
    m_manager = nullptr;
}

void SubscriptionTrigger::sendUpdate(SubscriptionObject*& subscription) {
    // A null subscription is skipped; otherwise it is notified with an empty frame pointer.
    if (subscription != nullptr) subscription->subscribedDataChanged(FramePtr());
}

bool SubscriptionTrigger::iterateAllSubscriptions(HttpRequest::RequestType type, const UrlPath& path,
                                                  const Poco::JSON::Object* data) const {
    // The only case that returns false; true does not mean that any subscription matched.
    if (m_manager == nullptr) {
        SERVICE_LOG(3, "SubscriptionManager not available.");
        return false;
    }
    Nubo::Command::RequestBase request(path);
    m_manager->updateSubscriptionsFromRequest(type, request, data);
    return true;
}

bool SubscriptionTrigger::byRequest(const HttpRequest& request) const {
    // The shared pointer keeps the parsed body alive for the whole call, which receives only its
    // raw pointer.
    Poco::SharedPtr<Poco::JSON::Object> body = request.asJson();
    return iterateAllSubscriptions(request.getType(), request.getUrlPath(), body.get());
}

bool SubscriptionTrigger::byDeleteRequest(const HttpRequest& request, const Poco::JSON::Object* data) const {
    // Uses the data the caller passes rather than parsing a body from the request.
    return iterateAllSubscriptions(request.getType(), request.getUrlPath(), data);
}

bool SubscriptionTrigger::manualTrigger(const HttpRequest::RequestType& type, const UrlPath& path,
                                        const Poco::JSON::Object* data) {
    return iterateAllSubscriptions(type, path, data);
}

bool SubscriptionTrigger::changedResourceCollection(HttpRequest::RequestType type, const std::string& service,
                                                    const std::string& resource, const Poco::JSON::Object* data) const {
    // For service "a" and resource "b" the path is the base URI followed by "a/b".
    const UrlPath path{Poco::URI(m_baseUri + service + "/" + resource)};
    SERVICE_LOG(8, std::string("changedResourceCollection") + " " + SubscriptionManager::typeName(type) +
                       " on Resource: " + service + "." + resource);
    return iterateAllSubscriptions(type, path, data);
}

bool SubscriptionTrigger::changedElement(HttpRequest::RequestType type, const std::string& service,
                                         const std::string& resource, const std::string& element,
                                         const Poco::JSON::Object* data) const {
    // For service "a", resource "b" and element "c" the path is the base URI followed by "a/b/c".
    const UrlPath path{Poco::URI(m_baseUri + service + "/" + resource + "/" + element)};
    SERVICE_LOG(8, std::string("changedElement") + " " + SubscriptionManager::typeName(type) + " on Element: " +
                       service + "." + resource + "." + element);
    return iterateAllSubscriptions(type, path, data);
}

}  // namespace Service
}  // namespace Nubo
