/*
 * Builds each module and service object of the application as a new shared instance and returns it
 * through its interface type. No shown method keeps state in the factory, so every call yields a
 * separate object. Some products are wired on creation: the core module gets a validator, the
 * diagnosis service factory gets the state manager and a weak time-in link, and the timer manager
 * and the thread pool each get their own logger in the MAIN context.
 */
#include "hora/ModuleFactoryImpl.h"

#include <utility>

#include "hora/CoreModuleImplSynchronized.h"
#include "hora/HealthManager.h"
#include "hora/KapsValidator.h"
#include "hora/KvsStateManager.h"
#include "hora/MainModuleImpl.h"
#include "hora/NuBoModuleImpl_Tellur.h"
#include "hora/NuBoServiceRuntime.h"
#include "hora/NuBoServiceSettings.h"
#include "hora/ServiceFactoryImpl.h"
#include "hora/TimeServiceSomeIPModuleImpl.h"
#include "hora/diag/DiagnosisModuleImpl.h"
#include "hora/diag/DiagnosisServiceFactoryImpl.h"
#include "zd/ApplicationStateControllerAraImpl.h"
#include "zd/ComponentClientAraImpl.h"
#include "zd/ThreadPoolImpl.h"
#include "zd/TimerManagerImpl.h"
#include "zd/health/HealthModuleImpl.h"
#include "zd/log/ARALogger.h"

namespace hora {
namespace {

// The pool and the timer manager report exceptions of timer callbacks and
// tasks; they belong to the main module, so they log in its context.
std::shared_ptr<zd::log::LoggerBase> sharedPartsLogger() { return std::make_shared<zd::log::ARALogger>("MAIN"); }

}  // namespace

std::shared_ptr<MainModuleInterface> ModuleFactoryImpl::createMainModule() {
    return std::make_shared<MainModuleImpl>();
}

// The validator is attached before the module is returned, so callers never see a core module
// without one.
std::shared_ptr<CoreModuleInterface> ModuleFactoryImpl::createCoreModule() {
    auto core = std::make_shared<CoreModuleImplSynchronized>();
    core->setKapsValidator(std::make_shared<KapsValidator>());
    return core;
}

std::shared_ptr<ServiceFactory> ModuleFactoryImpl::createServiceFactory() {
    return std::make_shared<ServiceFactoryImpl>();
}

std::shared_ptr<TimeServiceSomeIPModuleInterface> ModuleFactoryImpl::createTimeServiceSomeIPModule() {
    return std::make_shared<TimeServiceSomeIPModuleImpl>();
}

// The port settings are read from the environment at each call, so a NuBo module sees the values
// present when it is created.
std::shared_ptr<NuBoModuleInterface> ModuleFactoryImpl::createNuBoModule() {
    // The module interface is not the module's first base: the conversion
    // points at that part and shares the ownership of the whole module.
    return std::make_shared<NuBoModuleImpl_Tellur>(makeNuBoServiceRuntimeFactory(nuboServiceSettings()));
}

std::shared_ptr<DiagnosisModuleInterface> ModuleFactoryImpl::createDiagnosisModule() {
    return std::make_shared<diag::DiagnosisModuleImpl>();
}

// timeIn stays weak: the diagnosis services do not keep the time-in object alive.
std::shared_ptr<diag::DiagnosisServiceFactory> ModuleFactoryImpl::createDiagnosisServiceFactory(
    std::shared_ptr<StateManagerInterface> stateManager, std::weak_ptr<TimeInInterface> timeIn) {
    return std::make_shared<diag::DiagnosisServiceFactoryImpl>(std::move(stateManager), std::move(timeIn));
}

std::shared_ptr<zd::health::HealthModuleInterface> ModuleFactoryImpl::createHealthModule() {
    return std::make_shared<zd::health::HealthModuleImpl>();
}

std::shared_ptr<zd::ApplicationStateControllerBase> ModuleFactoryImpl::createApplicationStateController() {
    return std::make_shared<zd::ApplicationStateControllerAraImpl>();
}

std::shared_ptr<StateManagerInterface> ModuleFactoryImpl::createStateManagerInterface() {
    return std::make_shared<KvsStateManager>();
}

std::shared_ptr<zd::health::HealthManagerBase> ModuleFactoryImpl::createHealthManager() {
    return std::make_shared<HealthManager>();
}

// The timer manager shares ownership of the pool it is given.
std::shared_ptr<zd::TimerManagerBase> ModuleFactoryImpl::createTimerManager(std::shared_ptr<zd::ThreadPoolBase> pool) {
    return std::make_shared<zd::TimerManagerImpl>(std::move(pool), sharedPartsLogger());
}

// workers is a byte, so at most 255 worker threads can be asked for.
std::shared_ptr<zd::ThreadPoolBase> ModuleFactoryImpl::createThreadPool(std::uint8_t workers) {
    return std::make_shared<zd::ThreadPoolImpl>(workers, sharedPartsLogger());
}

std::shared_ptr<zd::ComponentClientBase> ModuleFactoryImpl::createComponentClient(const std::string& componentName,
                                                                                  ComponentStateCallback callback) {
    return std::make_shared<zd::ComponentClientAraImpl>(componentName, std::move(callback));
}

}  // namespace hora
