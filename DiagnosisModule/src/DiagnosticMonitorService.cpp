/*
 * Keeps a monitor's failed or passed flag under a mutex. The flag is reported as failed only while
 * the coding flag is also set.
 */
#include "hora/diag/DiagnosticMonitorService.h"

namespace hora {
namespace diag {

// The flag is cleared only after the base reinitialize succeeds; on failure the old flag stays.
bool DiagnosticMonitorService::reinitialize() {
    if (!DiagnosisService::reinitialize()) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    dtcStatus_ = false;
    return true;
}

void DiagnosticMonitorService::setDtcStatus(bool status) {
    std::lock_guard<std::mutex> lock(mutex_);
    dtcStatus_ = status;
}

bool DiagnosticMonitorService::getDtcStatus() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Reports false whenever the coding flag is off, whatever the stored status.
    return getCodingAssembly() && dtcStatus_;
}

void DiagnosticMonitorService::restoreDtcStatus(bool status) { setDtcStatus(status); }

}  // namespace diag
}  // namespace hora
