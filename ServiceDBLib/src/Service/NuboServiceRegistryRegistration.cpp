/*
 * Registers the services stored in a JSONDataCache with a service registry. The no-argument
 * registerServicesImpl finds a cache if none was set, reads the list through getServiceListImpl,
 * then registers that list. Cache reads and writes go through Util::runOnWorker on the MessageSync
 * worker, while the registry exchange runs on the calling thread. After registration, each
 * service's assigned id is written back to the cache. Only services whose id was stored are passed
 * to keepRegistered.
 */
#include "Service/NuboServiceRegistryRegistration.h"

#include <Poco/URI.h>

#include "ApplicationServices.h"
#include "JSONDataCache/DBData/DBLog.h"
#include "Nubo/Util/WorkerCall.h"

namespace Nubo {
namespace Service {

namespace {

// Builds the registry description of a stored service, with an empty URI and the stored service's
// id.
MicroServiceInfo describe(const DBData::Service& service) {
    MicroServiceInfo info(service.getId().get(), Poco::URI(), service.getName(), service.getPort(),
                          service.getDescription());
    info.setPrivileges(MicroServiceInfo::StringArray(service.getPrivileges()));
    info.setServiceCategories(MicroServiceInfo::StringArray(service.getServiceCategories()));
    info.setVersions(MicroServiceInfo::StringArray(service.getVersions()));
    return info;
}

}  // namespace

NuboServiceRegistryRegistration::NuboServiceRegistryRegistration(Util::MessageSync& sync,
                                                                 const RegistryEndpoint& endpoint)
    : ServiceRegistrationHelper(endpoint), m_sync(sync) {}

void NuboServiceRegistryRegistration::setCache(JSONDataCache::JSONDataCache& cache) { m_cache = &cache; }

bool NuboServiceRegistryRegistration::getServiceListImpl(std::vector<MicroServiceInfo>& list) const {
    if (m_cache == nullptr) {
        DB_LOG_ERROR("No JSONDataCache available");
        return false;
    }
    bool selected = false;
    std::vector<MicroServiceInfo> made;
    // runOnWorker returns only after the lambda has run or its message was refused. So selected
    // and made are read only once the worker is finished with them.
    const bool ran = Util::runOnWorker(
        m_sync,
        [&] {
            std::vector<Poco::SharedPtr<DBData::Service>> services;
            selected = m_cache->selectServices(services);
            made.reserve(services.size());
            for (const auto& service : services) made.push_back(describe(*service));
        },
        Util::MESSAGE_PRIO_DEFAULT, "getServiceListImpl");
    // ran is false when the message was refused or the work threw. A false ran and a failed
    // selection both leave list untouched.
    if (!ran || !selected) {
        DB_LOG_ERROR("Selection of services failed.");
        return false;
    }
    // Appends to what list already holds rather than replacing it.
    list.reserve(list.size() + made.size());
    list.insert(list.end(), made.begin(), made.end());
    return true;
}

bool NuboServiceRegistryRegistration::registerServicesImpl(std::vector<MicroServiceInfo>& list) {
    if (m_cache == nullptr) {
        DB_LOG_ERROR("No JSONDataCache available");
        return false;
    }
    // An empty list counts as failure, so nothing is registered or written.
    if (list.empty()) return false;
    // The registry exchange blocks; it stays off the worker.
    if (!ServiceRegistryAbstraction::registerServices(list, endpoint())) {
        DB_LOG_ERROR("Registration of services failed.");
        return false;
    }
    // Counts ids stored in list order. The lambda stops at the first failed update, so the first
    // `written` entries succeeded and list[written] is the one that failed. For example, with
    // three services and the second update failing, written is 1, only list[0] is kept registered,
    // and the error names list[1].
    std::size_t written = 0;
    Util::runOnWorker(
        m_sync,
        [&] {
            for (const MicroServiceInfo& info : list) {
                if (!m_cache->updateServiceUUID(info.getName(), info.getIdString())) return;
                ++written;
            }
        },
        Util::MESSAGE_PRIO_DEFAULT, "registerServicesImpl");
    for (std::size_t i = 0; i < written; ++i) keepRegistered(list[i]);
    if (written < list.size()) {
        DB_LOG_ERROR("Failed to update id of service '" + list[written].getName() + "'");
        return false;
    }
    return true;
}

// Looks the cache up among ApplicationServices only when none was set, and keeps a raw pointer to
// it. If none is found, getServiceListImpl logs and fails.
bool NuboServiceRegistryRegistration::registerServicesImpl() {
    if (m_cache == nullptr) {
        Poco::SharedPtr<JSONDataCache::JSONDataCache> found =
            ApplicationServices::getService<JSONDataCache::JSONDataCache>();
        if (!found.isNull()) m_cache = found.get();
    }
    std::vector<MicroServiceInfo> list;
    if (!getServiceListImpl(list)) return false;
    return registerServicesImpl(list);
}

}  // namespace Service
}  // namespace Nubo
