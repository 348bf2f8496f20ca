#pragma once
// The NuBo services of the application as the NuBo module drives them.

#include <functional>
#include <memory>

#include "hora/NuBoObjectStoreInterface.h"

namespace hora {

class NuBoModuleImpl_Tellur;

/// Owns what serves the services Time and FactoryReset: their database and
/// the library's worker thread, the HTTP server, the registration with the
/// service registry. Client writes reach the module it was made for.
///
/// Threading: every operation on the thread that drives the module's life
/// cycle.
class NuBoServiceRuntimeInterface {
public:
    virtual ~NuBoServiceRuntimeInterface() = default;

    /// Starts serving; false, or an exception, when the services cannot be
    /// offered. May be called again after `shutdown`.
    virtual bool startup() = 0;
    virtual bool shutdown() = 0;
    /// Stops the database's worker taking work, as `shutdown` does first:
    /// every thread waiting for the worker (the module's writes among them)
    /// is released at once and what is still queued is dropped. `shutdown`
    /// follows; `startup` starts the worker again.
    virtual void stopWorker() = 0;
    /// The services' database; empty when there is none.
    virtual std::shared_ptr<NuBoObjectStoreInterface> getObjectStore() = 0;
};

/// Makes the runtime whose client writes go to `dataHandler`; called once,
/// while the module initializes. The module outlives what it returns.
using NuBoServiceRuntimeFactory =
    std::function<std::shared_ptr<NuBoServiceRuntimeInterface>(NuBoModuleImpl_Tellur& dataHandler)>;

}  // namespace hora
