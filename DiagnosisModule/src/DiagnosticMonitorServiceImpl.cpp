/*
 * Offers one diagnostic monitor over the communication binding and sends its result as a monitor
 * action: failed for true, passed for false. A send happens only while the coding flag is set.
 * Plain updates send only on a change, restores always resend, and a clear request resets a stored
 * failure.
 */
#include "hora/diag/DiagnosticMonitorServiceImpl.h"

#include <string>

namespace hora {
namespace diag {

// The monitor id doubles as the skeleton's instance id, in decimal text.
DiagnosticMonitorServiceImpl::DiagnosticMonitorServiceImpl(unsigned int monitorId)
    : DiagnosticMonitorService(monitorId),
      DiagnosticMonitorSkeleton(eb::com::runtime::Instance_id(std::to_string(monitorId)),
                                ac::com::cpp_binding::Method_call_processing_mode::event) {}

// Requests in progress use this object: end the offer before the members go.
DiagnosticMonitorServiceImpl::~DiagnosticMonitorServiceImpl() { StopOfferService(); }

ac::dm::types::MonitorActionType DiagnosticMonitorServiceImpl::mapDtcStatusToMonitorAction(bool status) {
    return status ? ac::dm::types::kFailed : ac::dm::types::kPassed;
}

void DiagnosticMonitorServiceImpl::send(bool status) { MonitorAction.Send(mapDtcStatusToMonitorAction(status)); }

// Sends only when the stored status actually changes, so repeated reports produce no duplicate
// actions.
void DiagnosticMonitorServiceImpl::setDtcStatus(bool status) {
    std::lock_guard<std::mutex> lock(mutex());
    if (status == storedDtcStatus()) return;
    storeDtcStatus(status);
    if (getCodingAssembly()) send(status);
}

// Unlike setDtcStatus this always sends, even when the value is unchanged, so a restored result
// reaches the manager after a new offer.
void DiagnosticMonitorServiceImpl::restoreDtcStatus(bool status) {
    std::lock_guard<std::mutex> lock(mutex());
    storeDtcStatus(status);
    if (getCodingAssembly()) send(status);
}

// On a change the effective result is sent: turning the flag off sends passed, and turning it on
// resends the stored status.
void DiagnosticMonitorServiceImpl::setCodingAssembly(bool codingAssembly) {
    std::lock_guard<std::mutex> lock(mutex());
    if (codingAssembly == getCodingAssembly()) return;
    DiagnosisService::setCodingAssembly(codingAssembly);
    send(codingAssembly && storedDtcStatus());
}

// Only a clear request resets a stored failure; other reasons leave the status alone. The lock is
// released before the already-completed future is built.
eb::com::Future<void> DiagnosticMonitorServiceImpl::InitMonitor(ac::dm::types::InitMonitorReasonType reason) {
    {
        std::lock_guard<std::mutex> lock(mutex());
        if (reason == ac::dm::types::kClear && storedDtcStatus()) {
            storeDtcStatus(false);
            if (getCodingAssembly()) send(false);
        }
    }
    eb::com::Promise<void> done;
    done.set_value();
    return done.get_future();
}

void DiagnosticMonitorServiceImpl::startService() { OfferService(); }

void DiagnosticMonitorServiceImpl::stopService() { StopOfferService(); }

}  // namespace diag
}  // namespace hora
