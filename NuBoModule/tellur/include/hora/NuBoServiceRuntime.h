#pragma once
// The NuBo services of the application as the NuBo module drives them: the
// service bootstrap and its data cache.

#include <memory>

#include "HORAservicenubo/HORAIServiceDataHandlerDelegate.h"
#include "HORAservicenubo/HORANuboServiceBootstrap.h"
#include "hora/NuBoServiceRuntimeInterface.h"

namespace hora {

/// Creates the bootstrap with a delegate over the module as its data
/// handler, and offers the data cache the locator holds afterwards as the
/// module's object store (none when the locator holds none).
///
/// Threading: the module's life-cycle thread; the object store on the
/// module's thread.
class NuBoServiceRuntime : public NuBoServiceRuntimeInterface {
public:
    NuBoServiceRuntime(Nubo::Mapping::IServiceDataHandler& module,
                       const HORAservicenubo::HORANuboServiceBootstrap::Settings& settings);
    ~NuBoServiceRuntime() override;

    bool startup() override;
    bool shutdown() override;
    void stopWorker() override { bootstrap->getMessageSync().stop(); }
    std::shared_ptr<NuBoObjectStoreInterface> getObjectStore() override { return objectStore; }

    HORAservicenubo::HORANuboServiceBootstrap& getBootstrap() { return *bootstrap; }

private:
    HORAservicenubo::HORAIServiceDataHandlerDelegate delegate;
    std::shared_ptr<HORAservicenubo::HORANuboServiceBootstrap> bootstrap;
    std::shared_ptr<NuBoObjectStoreInterface> objectStore;
};

/// The factory the module factory gives the NuBo module.
NuBoServiceRuntimeFactory makeNuBoServiceRuntimeFactory(
    const HORAservicenubo::HORANuboServiceBootstrap::Settings& settings =
        HORAservicenubo::HORANuboServiceBootstrap::Settings());

}  // namespace hora
