#pragma once
// The clients of the remote services as the process uses them.

#include "hora/ServiceFactory.h"

namespace hora {

/// No state: every call builds a new client with its defaults, owned by a
/// shared pointer; the client finds its service when the core starts it.
class ServiceFactoryImpl : public ServiceFactory {
public:
    std::shared_ptr<ServiceClientTimemasterSynch> createTimemasterSynchService() override;
    std::shared_ptr<ServiceClientRtd2> createRTD2Service() override;
    std::shared_ptr<ServiceClientVerifyAuthenticTime> createVerifyAuthenticTimeService() override;
    std::shared_ptr<ServiceClientTypeIdAccess> createTypeIdAccessService() override;
};

}  // namespace hora
