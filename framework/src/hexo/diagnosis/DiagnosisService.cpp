/*
 * Implements the diagnosis service's life cycle: initialize moves CREATED to INITIALIZED; start
 * from INITIALIZED or STOPPED calls the startService hook and enters RUNNING; stop from RUNNING
 * calls stopService and enters STOPPED; reinitialize from STOPPED restores the coding-assembly
 * flag; and shutdown from INITIALIZED or STOPPED returns to CREATED. Every other call returns
 * false and changes nothing.
 */
#include "zd/hexo/diagnosis/DiagnosisService.h"

namespace zd {
namespace hexo {
namespace diagnosis {

bool DiagnosisService::initialize() {
    if (getStatus() != STATUS_CREATED) {
        return false;
    }
    setStatus(STATUS_INITIALIZED);
    return true;
}

bool DiagnosisService::start() {
    const auto status = getStatus();
    if (status != STATUS_INITIALIZED && status != STATUS_STOPPED) {
        return false;
    }
    // The hook runs before the status changes, so a throwing hook leaves the status unchanged.
    startService();
    setStatus(STATUS_RUNNING);
    return true;
}

bool DiagnosisService::stop() {
    if (getStatus() != STATUS_RUNNING) {
        return false;
    }
    stopService();
    setStatus(STATUS_STOPPED);
    return true;
}

bool DiagnosisService::reinitialize() {
    if (getStatus() != STATUS_STOPPED) {
        return false;
    }
    // Reinitializing restores the coding-assembly flag to true, whatever setCodingAssembly set
    // before.
    codingAssembly_ = true;
    setStatus(STATUS_INITIALIZED);
    return true;
}

bool DiagnosisService::shutdown() {
    const auto status = getStatus();
    if (status != STATUS_INITIALIZED && status != STATUS_STOPPED) {
        return false;
    }
    setStatus(STATUS_CREATED);
    return true;
}

void DiagnosisService::setCodingAssembly(bool codingAssembly) { codingAssembly_ = codingAssembly; }

// The empty hooks do nothing here; the start and stop hooks are overridable, as the tests'
// subclass shows.
void DiagnosisService::startService() {}

void DiagnosisService::stopService() {}

}  // namespace diagnosis
}  // namespace hexo
}  // namespace zd
