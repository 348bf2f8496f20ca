#pragma once
// Announces the services of a service database to the service registry and
// writes the identifiers the registry assigns back into the database.

#include <vector>

#include "JSONDataCache/JSONDataCache.h"
#include "Nubo/MicroServiceInfo.h"
#include "Nubo/Util/MessageSync.h"
#include "Service/ServiceRegistryAbstraction.h"

namespace Nubo {
namespace Service {

/// The database is read and changed only on the worker of `sync` (directly
/// when the caller is that worker), so a registration, at start-up or when
/// the registry monitor reports lost entries, never races the requests the
/// worker serves; the exchange with the registry runs on the caller's
/// thread. Like its base, the object is used from one thread at a time.
/// A repeated registration replaces the kept descriptions of the same
/// services, so the withdrawal sends each service once.
class NuboServiceRegistryRegistration : public ServiceRegistrationHelper {
public:
    explicit NuboServiceRegistryRegistration(Util::MessageSync& sync,
                                             const RegistryEndpoint& endpoint = RegistryEndpoint());

    void setCache(JSONDataCache::JSONDataCache& cache);
    /// Appends one description per service of the database, in name order.
    bool getServiceListImpl(std::vector<MicroServiceInfo>& list) const;
    /// Registers the descriptions, then writes each assigned identifier into
    /// the database and keeps the description; stops at the first failure.
    bool registerServicesImpl(std::vector<MicroServiceInfo>& list);
    /// Without a database, takes the one of the root service locator; builds
    /// the list and registers it.
    bool registerServicesImpl();

private:
    Util::MessageSync& m_sync;
    JSONDataCache::JSONDataCache* m_cache = nullptr;
};

}  // namespace Service
}  // namespace Nubo
