#pragma once
// The subscription trigger of the application's services: the data source
// and admission check of WebSocket subscriptions, and the receiver of the
// change notices the data cache's inter-thread writes send.

#include "JSONDataCache/JSONDataCache.h"
#include "Mapping/MappingServiceSubscrTrigger.h"
#include "Nubo/Util/MessageSync.h"

namespace Nubo {
namespace ZDService {

class ZDServiceJSONDataCache;

/// Reaches its data cache (not owned; it must outlive the trigger) only
/// through `getDataCache`. Registered in the service locator under its own
/// type, where the data cache's writes find it.
class SubscrTriggerZDService : public Mapping::MappingServiceSubscrTrigger {
public:
    /// Throws `std::invalid_argument` "mandatory dependency to JSONDataCache
    /// is null" when `cache` is null.
    SubscrTriggerZDService(Util::MessageSync& sync, ZDServiceJSONDataCache* cache);
    /// Waits for the end of work handed over that runs on the worker.
    ~SubscrTriggerZDService() override;

    /// The cache given at construction.
    JSONDataCache::JSONDataCache* getDataCache() const override;

private:
    ZDServiceJSONDataCache* m_cache;
};

}  // namespace ZDService
}  // namespace Nubo
