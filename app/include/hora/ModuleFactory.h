#pragma once
// Decides which class stands behind every module and shared part of the process.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "hora/CoreModuleInterface.h"
#include "hora/DiagnosisModuleInterface.h"
#include "hora/NuBoModuleInterface.h"
#include "hora/ServiceFactory.h"
#include "hora/StateManagerInterface.h"
#include "hora/TimeInInterface.h"
#include "hora/TimeServiceSomeIPModuleInterface.h"
#include "hora/diag/DiagnosisServiceFactory.h"
#include "zd/ApplicationStateControllerBase.h"
#include "zd/ComponentClientBase.h"
#include "zd/ThreadPoolBase.h"
#include "zd/TimerManagerBase.h"
#include "zd/health/HealthManagerBase.h"
#include "zd/health/HealthModuleInterface.h"

namespace hora {

class MainModuleInterface;

/// Every operation creates one new object per call and gives up all ownership
/// to the caller. Modules that hand out references to themselves are owned
/// by a shared pointer from their creation on.
///
/// Threading: main thread.
class ModuleFactory {
public:
    using ComponentStateCallback = std::function<void(unsigned int sequenceNumber, unsigned char componentState)>;

    virtual ~ModuleFactory() = default;

    virtual std::shared_ptr<MainModuleInterface> createMainModule() = 0;
    /// May be empty: the process then runs without the core.
    virtual std::shared_ptr<CoreModuleInterface> createCoreModule() = 0;
    virtual std::shared_ptr<ServiceFactory> createServiceFactory() = 0;
    /// May be empty: the process then offers no SOME/IP Time service.
    virtual std::shared_ptr<TimeServiceSomeIPModuleInterface> createTimeServiceSomeIPModule() = 0;
    /// May be empty: the process then offers no NuBo services.
    virtual std::shared_ptr<NuBoModuleInterface> createNuBoModule() = 0;
    /// May be empty: the process then runs without diagnosis.
    virtual std::shared_ptr<DiagnosisModuleInterface> createDiagnosisModule() = 0;
    /// The factory of the diagnosis module's services, for the state manager
    /// and the core's time input.
    virtual std::shared_ptr<diag::DiagnosisServiceFactory> createDiagnosisServiceFactory(
        std::shared_ptr<StateManagerInterface> stateManager, std::weak_ptr<TimeInInterface> timeIn) = 0;
    virtual std::shared_ptr<zd::health::HealthModuleInterface> createHealthModule() = 0;
    virtual std::shared_ptr<zd::ApplicationStateControllerBase> createApplicationStateController() = 0;
    virtual std::shared_ptr<StateManagerInterface> createStateManagerInterface() = 0;
    virtual std::shared_ptr<zd::health::HealthManagerBase> createHealthManager() = 0;
    virtual std::shared_ptr<zd::TimerManagerBase> createTimerManager(std::shared_ptr<zd::ThreadPoolBase> pool) = 0;
    virtual std::shared_ptr<zd::ThreadPoolBase> createThreadPool(std::uint8_t workers) = 0;
    virtual std::shared_ptr<zd::ComponentClientBase> createComponentClient(const std::string& componentName,
                                                                           ComponentStateCallback callback) = 0;
};

}  // namespace hora
