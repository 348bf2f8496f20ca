#pragma once
// The bridge between a NuBo service's data and its subscriptions: their data
// source and admission check, and the entry points through which changes of
// the service's data reach them.

#include <string>

#include <Poco/JSON/Object.h>

#include "Nubo/Command/HttpRequest.h"
#include "Nubo/Command/UrlPath.h"
#include "SubscriptionHandling/ISubscriptionDataSource.h"
#include "SubscriptionHandling/SubscriptionEventFilter.h"

namespace Nubo {
namespace Service {

class SubscriptionManager;

/// The service database supplies the concrete subclass (`fetchData`,
/// `checkNewSubscription`).
///
/// Threading: the change entry points run on the database worker and must
/// not wait for work they hand to it; `initialise` and `deinitialise` run on
/// the thread that starts and stops the WebSocket subsystem, while no change
/// arrives; their caller holds no lock that work handed to the database
/// worker takes, as a subclass's `deinitialise` may wait for such work.
class SubscriptionTrigger : public ISubscriptionInterface, public SubscriptionEventFilter {
public:
    SubscriptionTrigger();
    ~SubscriptionTrigger() override;

    /// Makes the subscription load its data itself and decide whether and
    /// when to send.
    void sendUpdate(SubscriptionObject*& subscription) override;
    virtual bool byRequest(const Nubo::Command::HttpRequest& request) const;
    virtual bool byDeleteRequest(const Nubo::Command::HttpRequest& request, const Poco::JSON::Object* data) const;
    virtual bool manualTrigger(const Nubo::Command::HttpRequest::RequestType& type, const Nubo::Command::UrlPath& path,
                               const Poco::JSON::Object* data);
    virtual bool changedResourceCollection(Nubo::Command::HttpRequest::RequestType type, const std::string& service,
                                           const std::string& resource, const Poco::JSON::Object* data) const;
    virtual bool changedElement(Nubo::Command::HttpRequest::RequestType type, const std::string& service,
                                const std::string& resource, const std::string& element,
                                const Poco::JSON::Object* data) const;

    /// Serves `manager` until `deinitialise`; a second call keeps the first.
    /// A subclass that overrides these calls the base's as well.
    virtual void initialise(SubscriptionManager& manager);
    /// Serves no manager any more. The destructor calls only this class's
    /// version: a subclass undoes its own part in its own destructor.
    virtual void deinitialise();
    /// False (with an error log) while no manager is set.
    bool iterateAllSubscriptions(Nubo::Command::HttpRequest::RequestType type, const Nubo::Command::UrlPath& path,
                                 const Poco::JSON::Object* data) const;

    const std::string& baseUri() const { return m_baseUri; }

private:
    std::string m_baseUri;
    SubscriptionManager* m_manager = nullptr;
};

}  // namespace Service
}  // namespace Nubo
