#pragma once
// Receiver of the service clients' status events (diagnosis).

#include "zd/ServiceEvents.h"
#include "zd/TransactionId.h"

namespace hora {

/// Each operation hands the event over and returns at once.
///
/// Threading: called from any thread (client supervision timers on pool
/// workers, the core thread, platform threads answering SET requests).
class ServiceStatusInterface {
public:
    virtual ~ServiceStatusInterface() = default;

    virtual void setServiceTimeoutStatus(zd::TransactionId id, const zd::ServiceTimeoutEvent& event) = 0;
    virtual void setServiceImplausibleStatus(zd::TransactionId id, const zd::ServiceImplausibleEvent& event) = 0;
    virtual void setServiceErrorStatus(zd::TransactionId id, const zd::ServiceErrorEvent& event) = 0;
};

}  // namespace hora
