#pragma once
// The subscription trigger of a NuBo service whose data lives in the service
// database: admits new subscriptions and loads their data from the database,
// on the database's worker thread.

#include <memory>

#include "JSONDataCache/JSONDataCache.h"
#include "Nubo/Command/UrlPath.h"
#include "Nubo/Util/MessageSync.h"
#include "Nubo/Util/WorkerBatch.h"
#include "SubscriptionHandling/SubscriptionTrigger.h"

namespace Nubo {
namespace Mapping {

/// Only the worker of `sync` may touch the database: called on the worker,
/// the trigger reads it directly; called on any other thread, it hands the
/// read to the worker as a message and blocks until the worker has run it.
/// Work that nobody waits for goes to the worker as well, gathered into as
/// few messages as are needed (`Util::WorkerBatch`). That hand-over serves
/// from construction, stops at `deinitialise` and at destruction, and serves
/// again after `initialise`.
/// An application's trigger derives from this class and may choose the
/// database by overriding `getDataCache`; work handed over calls it (and
/// `fetchData`) on the worker, so a class that overrides either calls
/// `stopHandOver` first in its destructor.
///
/// Threading: `initialise` and `deinitialise` as the base class says;
/// `deinitialise` and the destructor wait for work handed over that runs on
/// the worker (at once when called from that work).
class MappingServiceSubscrTrigger : public Service::SubscriptionTrigger {
public:
    MappingServiceSubscrTrigger(Util::MessageSync& sync, JSONDataCache::JSONDataCache* cache);
    /// Stops the hand-over, if the most-derived class has not done so.
    ~MappingServiceSubscrTrigger() override;

    /// Hands work over to the worker again (after `deinitialise`), then
    /// serves `manager`.
    void initialise(Service::SubscriptionManager& manager) override;
    /// Stops the hand-over (work queued and work handed over from now on is
    /// called with false), then serves no manager any more.
    void deinitialise() override;

    /// Fills `response` with the subscription's current data; false when
    /// the data cannot be read.
    bool fetchData(const Service::SubscriptionRequest& request,
                   Command::WebSocketResponseObject& response) const override;
    /// On the worker at once; from any other thread queued for the worker
    /// (priority 20), without waiting, or called with false at once while
    /// the hand-over is stopped.
    void runWhereDataLive(Work work) const override;
    /// Refuses a subscription whose target does not exist: 503 without
    /// database, 400 on a service, 404 otherwise.
    void checkNewSubscription(Service::SubscriptionSubscribingEventPayload& payload) override;
    /// Every use of the database goes through this; may be null.
    virtual JSONDataCache::JSONDataCache* getDataCache() const;

    bool verifySubscriptionDest(JSONDataCache::JSONDataCache& cache, const Command::UrlPath& path) const;

    /// The database parts; on the worker thread only.
    static bool fetchDataSync(JSONDataCache::JSONDataCache& cache, const Service::SubscriptionRequest& request,
                              Command::WebSocketResponseObject& response);
    static bool verifySubscriptionDestSync(JSONDataCache::JSONDataCache& cache, const Command::UrlPath& path);

protected:
    /// From now on work handed over is called with false, also the work
    /// queued; returns once none runs on the worker. Called first by the
    /// destructor of a class that overrides what that work calls, while its
    /// part is still whole.
    void stopHandOver();

private:
    bool onWorkerThread() const;

    Util::MessageSync& m_sync;
    JSONDataCache::JSONDataCache* m_cache;
    const std::shared_ptr<Util::WorkerBatch> m_batch;
};

}  // namespace Mapping
}  // namespace Nubo
