/*
 * Stores the request and answer lists for the authentic-time verification service and tracks
 * per-method status. Answers arrive through updateAtResponse and reach the registered callback.
 * The request list can be read and reset, but no method here updates it. A status change is mapped
 * to a slot and fires an event only when the status store reports a change.
 */
#include "hora/ServiceClientVerifyAuthenticTime.h"

namespace hora {

auto ServiceClientVerifyAuthenticTime::getCurrentAtRequest() -> List<VerifyAuthenticTime_AtRequest> {
    return atRequestData.get();
}

auto ServiceClientVerifyAuthenticTime::getCurrentAtResponse() -> List<VerifyAuthenticTime_AtResponse> {
    return atResponseData.get();
}

void ServiceClientVerifyAuthenticTime::registerAtResponseCallback(
    std::function<void(List<VerifyAuthenticTime_AtResponse>)> callback) {
    const auto current = getStatus();
    // The callback runs immediately only when the client is running or stopped.
    atResponseData.registerCallback(std::move(callback), current == STATUS_RUNNING || current == STATUS_STOPPED);
}

bool ServiceClientVerifyAuthenticTime::updateAtResponse(std::vector<VerifyAuthenticTime_AtResponse>& received) {
    return atResponseData.update(received);
}

bool ServiceClientVerifyAuthenticTime::isAtResponseChanged(std::vector<VerifyAuthenticTime_AtResponse>& received) {
    return atResponseData.isChanged(received);
}

void ServiceClientVerifyAuthenticTime::resetDataValues() {
    atRequestData.reset();
    atResponseData.reset();
}

void ServiceClientVerifyAuthenticTime::resetDataStates() { status.reset(); }

std::size_t ServiceClientVerifyAuthenticTime::mapMethodIdToArrayIndex(zd::ServiceMethodId methodId) {
    // Id 0 keeps slot 0 here, and any id at or above METHOD_COUNT also falls into slot 0, sharing
    // it with id 0.
    return methodId < METHOD_COUNT ? methodId : 0;
}

void ServiceClientVerifyAuthenticTime::updateErrorStatus(const zd::TransactionId& id,
                                                         zd::ServiceErrorStatus newStatus,
                                                         zd::ServiceMethodId methodId, bool /*force*/) {
    // Force is ignored for errors, so an error event fires only when changeError reports a change.
    if (status.changeError(mapMethodIdToArrayIndex(methodId), newStatus)) fireError(id, newStatus, methodId);
}

void ServiceClientVerifyAuthenticTime::updateImplausibleStatus(const zd::TransactionId& id,
                                                               zd::ServiceImplausibleStatus newStatus,
                                                               zd::ServiceMethodId methodId, bool force) {
    if (status.changeImplausible(mapMethodIdToArrayIndex(methodId), newStatus, force)) {
        fireImplausible(id, newStatus, methodId);
    }
}

zd::ServiceErrorStatus ServiceClientVerifyAuthenticTime::getErrorStatus(zd::ServiceMethodId methodId) const {
    return status.error(mapMethodIdToArrayIndex(methodId));
}

zd::ServiceImplausibleStatus ServiceClientVerifyAuthenticTime::getImplausibleStatus(
    zd::ServiceMethodId methodId) const {
    return status.implausible(mapMethodIdToArrayIndex(methodId));
}

// Only atResponseData has a callback, so it is the only one cleared.
void ServiceClientVerifyAuthenticTime::clearDataCallbacks() { atResponseData.clearCallback(); }

}  // namespace hora
