#pragma once
// What the main module sees of the SOME/IP time module.

#include <memory>

#include "hora/StateManagerInterface.h"
#include "hora/TimeInInterface.h"
#include "hora/TimeOutInterface.h"
#include "zd/BasicModuleBase.h"
#include "zd/TransactionIdGenerator.h"

namespace hora {

/// Threading: set-up on the main thread before `initialize`.
class TimeServiceSomeIPModuleInterface : public zd::BasicModuleBase, public TimeOutInterface {
public:
    /// The module itself; std::bad_weak_ptr when it is not owned by a shared pointer.
    virtual std::shared_ptr<TimeOutInterface> getTimeOutInterface() = 0;
    /// The core's entry for the customer time and the time settings, held weakly.
    virtual void setTimeInInterface(std::weak_ptr<TimeInInterface> timeIn) = 0;
    virtual void setTransactionIdGenerator(std::shared_ptr<zd::TransactionIdGenerator> generator) = 0;
    virtual void setStateManager(std::shared_ptr<StateManagerInterface> stateManager) = 0;
};

}  // namespace hora
