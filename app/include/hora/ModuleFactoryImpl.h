#pragma once
// The production classes behind the module factory.

#include "hora/ModuleFactory.h"

namespace hora {

/// No state: keeps nothing of what it created and checks nothing.
class ModuleFactoryImpl : public ModuleFactory {
public:
    std::shared_ptr<MainModuleInterface> createMainModule() override;
    /// Empty for now: the core needs the clients of its remote services,
    /// which this build does not have yet (see createServiceFactory).
    std::shared_ptr<CoreModuleInterface> createCoreModule() override;
    /// Empty for now, for the same reason.
    std::shared_ptr<ServiceFactory> createServiceFactory() override;
    std::shared_ptr<zd::health::HealthModuleInterface> createHealthModule() override;
    std::shared_ptr<zd::ApplicationStateControllerBase> createApplicationStateController() override;
    std::shared_ptr<StateManagerInterface> createStateManagerInterface() override;
    std::shared_ptr<zd::health::HealthManagerBase> createHealthManager() override;
    std::shared_ptr<zd::TimerManagerBase> createTimerManager(std::shared_ptr<zd::ThreadPoolBase> pool) override;
    std::shared_ptr<zd::ThreadPoolBase> createThreadPool(std::uint8_t workers) override;
    std::shared_ptr<zd::ComponentClientBase> createComponentClient(const std::string& componentName,
                                                                   ComponentStateCallback callback) override;
};

}  // namespace hora
