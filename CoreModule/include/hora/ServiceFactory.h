#pragma once
// Creates the clients of the remote services the core consumes.

#include <memory>

#include "hora/ServiceClientRtd2.h"
#include "hora/ServiceClientTimemasterSynch.h"
#include "hora/ServiceClientTypeIdAccess.h"
#include "hora/ServiceClientVerifyAuthenticTime.h"

namespace hora {

/// Every call creates a new client, typed as its base; never an empty pointer.
///
/// Threading: called on the main thread while the core initializes.
class ServiceFactory {
public:
    virtual ~ServiceFactory() = default;

    virtual std::shared_ptr<ServiceClientTimemasterSynch> createTimemasterSynchService() = 0;
    virtual std::shared_ptr<ServiceClientRtd2> createRTD2Service() = 0;
    virtual std::shared_ptr<ServiceClientVerifyAuthenticTime> createVerifyAuthenticTimeService() = 0;
    virtual std::shared_ptr<ServiceClientTypeIdAccess> createTypeIdAccessService() = 0;
};

}  // namespace hora
