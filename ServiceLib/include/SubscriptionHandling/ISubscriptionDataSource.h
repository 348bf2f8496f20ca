#pragma once
// The seam between subscriptions and the data they serve: where a
// subscription loads its data from, and who admits new subscriptions.

// <netdb.h>, which Poco's network headers include, defines NO_DATA, a name
// of the response object's request errors; the obsolete resolver code is
// not used here.
#ifdef NO_DATA
#undef NO_DATA
#endif
#include <functional>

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

    /// Work for the thread that owns the data: `true` when it runs there,
    /// `false` when it is called in place of that (it will never run there).
    using Work = std::function<void(bool runs)>;
    /// Runs `work` where `fetchData` reads the data without waiting for
    /// another thread, so that a thread that serves many clients can have
    /// data loaded without waiting for them. `work` is called exactly once,
    /// at once or later; nothing is waited for. The caller holds no lock that
    /// `work` takes. By default (a source whose `fetchData` waits for no
    /// other thread) `work(true)` runs at once on the calling thread.
    virtual void runWhereDataLive(Work work) const { work(true); }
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
