#pragma once
// The seam between subscriptions and the data they serve: where a
// subscription loads its data from, and who admits new subscriptions.

// <netdb.h>, which Poco's network headers include, defines NO_DATA, a name
// of the response object's request errors; the obsolete resolver code is
// not used here.
#ifdef NO_DATA
#undef NO_DATA
#endif
#include "Nubo/Command/WebSocketResponseObject.h"

namespace Nubo {
namespace Service {

class SubscriptionRequest;
class SubscriptionObject;
struct SubscriptionSubscribingEventPayload;

/// What a subscription loads its data from. `fetchData` is called from
/// several threads (the WebSocket worker, the subscription updater, the
/// database worker); an implementation that reads shared data moves that
/// work to the thread that owns it.
class ISubscriptionDataSource {
public:
    virtual ~ISubscriptionDataSource() = default;

    /// Fills `frame` with the current data of the subscription's event, with
    /// its paging, fields, sorting, expansion and search; false when the data
    /// cannot be retrieved.
    virtual bool fetchData(const SubscriptionRequest& subscription,
                           Nubo::Command::WebSocketResponseObject& frame) const = 0;
};

/// A data source that also admits new subscriptions and is the target of a
/// subscription's update delegate.
class ISubscriptionInterface : public ISubscriptionDataSource {
public:
    ~ISubscriptionInterface() override = default;

    /// Refuses the new subscription by cancelling it with an HTTP status and
    /// a message, or lets it pass by leaving it untouched.
    virtual void checkNewSubscription(SubscriptionSubscribingEventPayload& payload) = 0;
    /// Makes the subscription consider its current data.
    virtual void sendUpdate(SubscriptionObject*& subscription) = 0;
};

}  // namespace Service
}  // namespace Nubo
