#pragma once
// The production classes behind the module factory.

#include "hora/ModuleFactory.h"

namespace hora {

/// No state: keeps nothing of what it created and checks nothing.
class ModuleFactoryImpl : public ModuleFactory {
public:
    std::shared_ptr<MainModuleInterface> createMainModule() override;
    /// The synchronized core with its validator of authentic-time answers.
    std::shared_ptr<CoreModuleInterface> createCoreModule() override;
    std::shared_ptr<ServiceFactory> createServiceFactory() override;
    /// Builds the skeleton of the Time service: needs the communication runtime.
    std::shared_ptr<TimeServiceSomeIPModuleInterface> createTimeServiceSomeIPModule() override;
    /// The NuBo module over the services' bootstrap, with the settings of
    /// `nuboServiceSettings`.
    std::shared_ptr<NuBoModuleInterface> createNuBoModule() override;
    std::shared_ptr<DiagnosisModuleInterface> createDiagnosisModule() override;
    /// The services it builds need the communication runtime.
    std::shared_ptr<diag::DiagnosisServiceFactory> createDiagnosisServiceFactory(
        std::shared_ptr<StateManagerInterface> stateManager, std::weak_ptr<TimeInInterface> timeIn) override;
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
