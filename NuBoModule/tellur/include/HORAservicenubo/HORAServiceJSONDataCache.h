#pragma once
// The one service database of the application: the services FactoryReset
// and Time in the application-side data cache.

#include "JSONDataCache/DBData/HORACollection.h"
#include "Mapping/IServiceDataHandler.h"
#include "Nubo/Util/MessageSync.h"
#include "ZDService/ZDServiceJSONDataCache.h"

namespace HORAservicenubo {

/// The data cache part works on the collection's services map, which is
/// filled after that part was built. Client changes go to `handler` (not
/// owned); the inter-thread operations run on the worker of `sync`.
///
/// Threading: as the data cache: every read and write on the worker.
class HORAServiceJSONDataCache : public Nubo::DBData::HORACollection, public Nubo::ZDService::ZDServiceJSONDataCache {
public:
    HORAServiceJSONDataCache(Nubo::Mapping::IServiceDataHandler* handler, Nubo::Util::MessageSync& sync)
        : Nubo::DBData::HORACollection(), Nubo::ZDService::ZDServiceJSONDataCache(Nubo::DBData::HORACollection::m_services, handler, sync) {
        initialise();
    }
    ~HORAServiceJSONDataCache() override = default;
};

}  // namespace HORAservicenubo
