#include "hora/NuBoServiceRuntime.h"

#include "ApplicationServices.h"
#include "hora/NuBoModuleImpl_Tellur.h"

namespace hora {

namespace {

/// The module's writes through the data cache's inter-thread operations.
class DataCacheObjectStore : public NuBoObjectStoreInterface {
public:
    explicit DataCacheObjectStore(Poco::SharedPtr<Nubo::ZDService::ZDServiceJSONDataCache> cache)
        : cache(std::move(cache)) {}

    bool createXObjectByIPC(const std::string& service, const std::string& resource,
                            Poco::SharedPtr<Poco::JSON::Object> object) override {
        return cache->createXObjectByIPC(service, resource, object);
    }
    bool updateXObjectByIPC(const std::string& service, const std::string& resource,
                            Poco::SharedPtr<Poco::JSON::Object> object) override {
        return cache->updateXObjectByIPC(service, resource, object);
    }

private:
    Poco::SharedPtr<Nubo::ZDService::ZDServiceJSONDataCache> cache;
};

}  // namespace

NuBoServiceRuntime::NuBoServiceRuntime(Nubo::Mapping::IServiceDataHandler& module,
                                       const HORAservicenubo::HORANuboServiceBootstrap::Settings& settings)
    : delegate(module), bootstrap(std::make_shared<HORAservicenubo::HORANuboServiceBootstrap>(&delegate, settings)) {
    auto cache = ApplicationServices::getService<Nubo::ZDService::ZDServiceJSONDataCache>();
    if (!cache.isNull()) objectStore = std::make_shared<DataCacheObjectStore>(cache);
}

NuBoServiceRuntime::~NuBoServiceRuntime() {
    // The cache is the bootstrap's: nothing writes to it once it goes.
    objectStore.reset();
    bootstrap.reset();
}

bool NuBoServiceRuntime::startup() {
    // The database's worker first (the bootstrap starts it only after the
    // WebSocket side is built, right before it reads the service list from
    // it): a new thread can take a while to run for the first time on a busy
    // machine, and this one comes up meanwhile instead of while the read
    // waits for it. Starting a running worker does nothing.
    bootstrap->getMessageSync().start();
    return bootstrap->startup();
}

bool NuBoServiceRuntime::shutdown() { return bootstrap->shutdown(); }

NuBoServiceRuntimeFactory makeNuBoServiceRuntimeFactory(
    const HORAservicenubo::HORANuboServiceBootstrap::Settings& settings) {
    return [settings](NuBoModuleImpl_Tellur& module) -> std::shared_ptr<NuBoServiceRuntimeInterface> {
        return std::make_shared<NuBoServiceRuntime>(module, settings);
    };
}

}  // namespace hora
