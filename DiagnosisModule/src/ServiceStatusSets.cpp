/*
 * Decides for each kind of event whether it marks its service or method as failing. Only the
 * initial and the general timeout count as missing, only ERROR as erroneous, and only IMPLAUSIBLE
 * as implausible. The trait isActive functions forward an event's field to these checks.
 */
#include "hora/diag/ServiceStatusSets.h"

namespace hora {
namespace diag {

// Any other timeout value counts as the service being present.
bool ServiceTimeoutStatus::mapTimeoutToMissingStatus(zd::ServiceTimeout timeout) {
    return timeout == zd::ServiceTimeout::INITIAL_SERVICE_TIMEOUT ||
           timeout == zd::ServiceTimeout::GENERAL_SERVICE_TIMEOUT;
}

bool ServiceErrorStatus::isErrorActive(zd::ServiceErrorStatus status) {
    return status == zd::ServiceErrorStatus::ERROR;
}

bool ServiceImplausibleStatus::isImplausibleActive(zd::ServiceImplausibleStatus status) {
    return status == zd::ServiceImplausibleStatus::IMPLAUSIBLE;
}

bool TimeoutSetTraits::isActive(const zd::ServiceTimeoutEvent& e) {
    return ServiceTimeoutStatus::mapTimeoutToMissingStatus(e.timeout);
}

bool ErrorSetTraits::isActive(const zd::ServiceErrorEvent& e) { return ServiceErrorStatus::isErrorActive(e.status); }

bool ImplausibleSetTraits::isActive(const zd::ServiceImplausibleEvent& e) {
    return ServiceImplausibleStatus::isImplausibleActive(e.status);
}

}  // namespace diag
}  // namespace hora
