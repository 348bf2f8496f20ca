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
/// few messages as are needed (`Util::WorkerBatch`).
/// An application's trigger derives from this class and may choose the
/// database by overriding `getDataCache`.
class MappingServiceSubscrTrigger : public Service::SubscriptionTrigger {
public:
    MappingServiceSubscrTrigger(Util::MessageSync& sync, JSONDataCache::JSONDataCache* cache);
    /// Work handed over and not yet run is called with false from now on.
    ~MappingServiceSubscrTrigger() override;

    /// Fills `response` with the subscription's current data; false when
    /// the data cannot be read.
    bool fetchData(const Service::SubscriptionRequest& request,
                   Command::WebSocketResponseObject& response) const override;
    /// On the worker at once; from any other thread queued for the worker
    /// (priority 20), without waiting.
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

private:
    bool onWorkerThread() const;

    Util::MessageSync& m_sync;
    JSONDataCache::JSONDataCache* m_cache;
    const std::shared_ptr<Util::WorkerBatch> m_batch;
};

}  // namespace Mapping
}  // namespace Nubo
