/*
 * Holds the latest timezone information from the service and tracks per-method error and
 * implausible status. Received lists arrive through updateTimezoneInformation. Readers take the
 * stored list or register a callback. A status change fires an event only when the status store
 * reports a change.
 */
#include "hora/ServiceClientRtd2.h"

namespace hora {

auto ServiceClientRtd2::getCurrentTimezoneInformation() -> List { return timezoneInformationData.get(); }

void ServiceClientRtd2::registerTimezoneInformationCallback(std::function<void(List)> callback) {
    const auto current = getStatus();
    // The callback also runs right away, but only when the client is running or stopped; in any
    // other status it first runs on the next update.
    timezoneInformationData.registerCallback(std::move(callback),
                                             current == STATUS_RUNNING || current == STATUS_STOPPED);
}

bool ServiceClientRtd2::updateTimezoneInformation(std::vector<Rtd2_TimezoneInformation>& received) {
    return timezoneInformationData.update(received);
}

bool ServiceClientRtd2::isTimezoneInformationChanged(std::vector<Rtd2_TimezoneInformation>& received) {
    return timezoneInformationData.isChanged(received);
}

// resetDataValues clears the stored data, and resetDataStates clears the error and implausible
// status, so either can be reset without the other.
void ServiceClientRtd2::resetDataValues() { timezoneInformationData.reset(); }

void ServiceClientRtd2::resetDataStates() { status.reset(); }

std::size_t ServiceClientRtd2::mapMethodIdToArrayIndex(zd::ServiceMethodId methodId) {
    // Only the timezone information method has its own status slot (1); every other id shares slot
    // 0.
    return methodId == METHOD_ID__TIMEZONEINFORMATION ? 1 : 0;
}

void ServiceClientRtd2::updateErrorStatus(zd::ServiceErrorStatus newStatus, zd::ServiceMethodId methodId,
                                          bool force) {
    // Events carry an invalid transaction id because these status changes are not tied to a
    // request.
    if (status.changeErrorOncePerChange(mapMethodIdToArrayIndex(methodId), newStatus, force)) {
        fireError(zd::TransactionId(zd::TransactionId::INVALID_ID), newStatus, methodId);
    }
}

void ServiceClientRtd2::updateImplausibleStatus(zd::ServiceImplausibleStatus newStatus, zd::ServiceMethodId methodId,
                                                bool force) {
    if (status.changeImplausible(mapMethodIdToArrayIndex(methodId), newStatus, force)) {
        fireImplausible(zd::TransactionId(zd::TransactionId::INVALID_ID), newStatus, methodId);
    }
}

zd::ServiceErrorStatus ServiceClientRtd2::getErrorStatus(zd::ServiceMethodId methodId) const {
    return status.error(mapMethodIdToArrayIndex(methodId));
}

zd::ServiceImplausibleStatus ServiceClientRtd2::getImplausibleStatus(zd::ServiceMethodId methodId) const {
    return status.implausible(mapMethodIdToArrayIndex(methodId));
}

void ServiceClientRtd2::clearDataCallbacks() { timezoneInformationData.clearCallback(); }

}  // namespace hora
