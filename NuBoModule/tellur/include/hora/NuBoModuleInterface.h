#pragma once
// What the main module and the core see of the NuBo module.

#include <memory>

#include "hora/FactoryResetOutInterface.h"
#include "hora/ResettableService.h"
#include "hora/TimeInInterface.h"
#include "hora/TimeOutInterface.h"
#include "zd/BasicModuleBase.h"
#include "zd/TransactionIdGenerator.h"

namespace hora {

/// Threading: set-up on the main thread before `initialize`; the output
/// interfaces are called by the core on its thread.
class NuBoModuleInterface : public zd::BasicModuleBase, public TimeOutInterface, public FactoryResetOutInterface {
public:
    /// The module itself; std::bad_weak_ptr when no shared pointer owns it.
    virtual std::weak_ptr<TimeOutInterface> getTimeOutInterface() = 0;
    virtual std::weak_ptr<FactoryResetOutInterface> getFactoryResetOutInterface() = 0;
    /// The core's entries for client writes, held weakly; each replaces the one held.
    virtual void setTimeInInterface(std::weak_ptr<TimeInInterface> timeIn) = 0;
    virtual void setResettableServiceInterface(std::weak_ptr<ResettableService> resettable) = 0;
    virtual void setTransactionIdGenerator(std::shared_ptr<zd::TransactionIdGenerator> generator) = 0;
};

}  // namespace hora
