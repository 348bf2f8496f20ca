#pragma once
// Which data source the request processor attaches to each new subscription.

#include <Poco/Delegate.h>

#include "SubscriptionHandling/ISubscriptionDataSource.h"

namespace Nubo {
namespace Service {

using SubscriptionUpdateDelegate = Poco::Delegate<ISubscriptionInterface, SubscriptionObject*, false>;

class ISubscriptionDelegateFactory {
public:
    virtual ~ISubscriptionDelegateFactory() = default;

    /// The source of new subscriptions (not owned).
    virtual ISubscriptionInterface* getSource() const = 0;
    /// A delegate bound to the source's `sendUpdate`.
    virtual SubscriptionUpdateDelegate createDelegate() {
        return SubscriptionUpdateDelegate(getSource(), &ISubscriptionInterface::sendUpdate);
    }
};

/// Hands out one source: the service's subscription trigger.
class DefaultSubscriptionDelegateFactory : public ISubscriptionDelegateFactory {
public:
    explicit DefaultSubscriptionDelegateFactory(ISubscriptionInterface* source) : m_source(source) {}

    /// Throws `Poco::BugcheckException` "SubscriptionTrigger not available"
    /// without a source.
    ISubscriptionInterface* getSource() const override;

private:
    ISubscriptionInterface* m_source;
};

}  // namespace Service
}  // namespace Nubo
