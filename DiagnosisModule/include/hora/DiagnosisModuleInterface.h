#pragma once
// What the main module sees of the diagnosis module.

#include <memory>

#include "hora/ServiceStatusInterface.h"
#include "zd/BasicModule.h"
#include "zd/TimerManagerBase.h"
#include "zd/TransactionIdGenerator.h"

namespace hora {

namespace diag {
class DiagnosisServiceFactory;
}

/// Threading: set-up on the main thread before `initialize`.
class DiagnosisModuleInterface : public zd::BasicModule {
public:
    virtual void setTransactionIdGenerator(std::shared_ptr<zd::TransactionIdGenerator> generator) = 0;
    /// Handed on to the data distribution client, also when it exists already.
    virtual void setTimerManager(std::shared_ptr<zd::TimerManagerBase> timerManager) = 0;
    /// The factory of the module's nine services, used at every initialize.
    virtual void setDiagnosisServiceFactory(std::shared_ptr<diag::DiagnosisServiceFactory> factory) = 0;
    /// The module itself; std::bad_weak_ptr when it is not owned by a shared pointer.
    virtual std::shared_ptr<ServiceStatusInterface> getServiceStatusInterface() = 0;
};

}  // namespace hora
