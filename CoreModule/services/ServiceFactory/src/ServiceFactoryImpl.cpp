/*
 * Each create method returns a newly built concrete client through a shared pointer to its
 * interface. Nothing is cached, so two calls give two independent clients. The VerifyAuthenticTime
 * interface is served by ServiceClientVerifyAuthenticTimeImplWrite.
 */
#include "hora/ServiceFactoryImpl.h"

#include "hora/ServiceClientRtd2Impl.h"
#include "hora/ServiceClientTimemasterSynchImpl.h"
#include "hora/ServiceClientTypeIdAccessImpl.h"
#include "hora/ServiceClientVerifyAuthenticTimeImpl.h"

namespace hora {

std::shared_ptr<ServiceClientTimemasterSynch> ServiceFactoryImpl::createTimemasterSynchService() {
    return std::make_shared<ServiceClientTimemasterSynchImpl>();
}

std::shared_ptr<ServiceClientRtd2> ServiceFactoryImpl::createRTD2Service() {
    return std::make_shared<ServiceClientRtd2Impl>();
}

std::shared_ptr<ServiceClientVerifyAuthenticTime> ServiceFactoryImpl::createVerifyAuthenticTimeService() {
    return std::make_shared<ServiceClientVerifyAuthenticTimeImplWrite>();
}

std::shared_ptr<ServiceClientTypeIdAccess> ServiceFactoryImpl::createTypeIdAccessService() {
    return std::make_shared<ServiceClientTypeIdAccessImpl>();
}

}  // namespace hora
