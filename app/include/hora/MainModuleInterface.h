#pragma once
// The module that owns and drives every other module of the process.

#include <memory>

#include "hora/ApplicationStatusInterface.h"
#include "hora/SignalInterface.h"
#include "zd/BasicModule.h"
#include "zd/log/LoggerFactoryBase.h"

namespace hora {

class ModuleFactory;

class MainModuleInterface : public zd::BasicModule {
public:
    /// Weak references to this module; throw std::bad_weak_ptr when it is not
    /// owned by a shared pointer.
    virtual std::weak_ptr<SignalInterface> getSignalInterface() = 0;
    virtual std::weak_ptr<ApplicationStatusInterface> getApplicationStatusInterface() = 0;
    /// The whole run on the calling thread: initialize, start, the main loop,
    /// stop and shutdown. False when initialize, start or the final stop failed.
    virtual bool runHORA() = 0;
    virtual void setModuleFactory(std::shared_ptr<ModuleFactory> factory) = 0;
    virtual void setLoggerFactory(std::shared_ptr<zd::log::LoggerFactoryBase> factory) = 0;
};

}  // namespace hora
