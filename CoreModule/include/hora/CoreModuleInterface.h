#pragma once
// What the main module sees of the time core: its set-up operations.

#include <memory>

#include "hora/FactoryResetOutInterface.h"
#include "hora/ResettableService.h"
#include "hora/ServiceFactory.h"
#include "hora/ServiceStatusInterface.h"
#include "hora/StateManagerInterface.h"
#include "hora/TimeInInterface.h"
#include "hora/TimeOutInterface.h"
#include "zd/BasicModule.h"
#include "zd/TimerManagerBase.h"
#include "zd/TransactionIdGenerator.h"

namespace hora {

/// Each setter replaces what was stored before.
///
/// Threading: main thread, before `initialize`.
class CoreModuleInterface : public zd::BasicModule {
public:
    /// Every message queued without an identifier gets one from `generator`.
    virtual void setTransactionIdGenerator(std::shared_ptr<zd::TransactionIdGenerator> generator) = 0;
    virtual void setTimerManager(std::shared_ptr<zd::TimerManagerBase> timerManager) = 0;
    virtual void setServiceFactory(std::shared_ptr<ServiceFactory> serviceFactory) = 0;
    /// Shares ownership of the core; std::bad_weak_ptr when the core is not
    /// owned by a shared pointer.
    virtual std::shared_ptr<TimeInInterface> getTimeInInterface() = 0;
    /// Receivers are called in the order they were added; one added twice is called twice.
    virtual void addTimeOutInterface(std::weak_ptr<TimeOutInterface> receiver) = 0;
    virtual void setServiceStatusInterface(std::weak_ptr<ServiceStatusInterface> receiver) = 0;
    /// Like getTimeInInterface, for the factory-reset entry.
    virtual std::shared_ptr<ResettableService> getResettableServiceInterface() = 0;
    virtual void setFactoryResetOutInterface(std::weak_ptr<FactoryResetOutInterface> receiver) = 0;
    virtual void setStateManager(std::shared_ptr<StateManagerInterface> stateManager) = 0;
};

}  // namespace hora
