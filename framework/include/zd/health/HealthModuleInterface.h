#pragma once
// The module that keeps the application alive for platform health management.

#include <memory>

#include "zd/BasicModule.h"
#include "zd/health/HealthCheckpoint.h"
#include "zd/health/HealthManagerBase.h"

namespace zd {
namespace health {

/// Set-up operations, called before the module starts.
class HealthModuleInterface : public BasicModule {
public:
    virtual void setHealthManager(std::shared_ptr<HealthManagerBase> healthManager) = 0;
    virtual void setAliveSupervisionCyclicTime(unsigned int milliseconds) = 0;
    /// 0 switches the health-status logging off.
    virtual void setHealthStatusLoggingCyclicTime(unsigned int milliseconds) = 0;
    virtual void setAliveSupervisionCheckpoint(HealthCheckpoint checkpoint) = 0;
};

}  // namespace health
}  // namespace zd
