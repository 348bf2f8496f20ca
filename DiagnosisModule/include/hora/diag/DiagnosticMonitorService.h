#pragma once
// A diagnostic-event monitor: the DTC status of one diagnostic event and
// whether the monitor reports it (the coding-assembly flag).

#include <cstdint>
#include <mutex>

#include "zd/hexo/diagnosis/DiagnosisService.h"

namespace hora {
namespace diag {

/// Keeps the state; sending the results is the platform binding's
/// (DiagnosticMonitorServiceImpl).
///
/// Threading: `setDtcStatus`, `setCodingAssembly` and `restoreDtcStatus` on
/// the diagnosis module's thread (or its owner's while that thread does not
/// run), the manager's requests on platform threads: all under the
/// monitor's mutex. Life cycle on the owner's thread.
class DiagnosticMonitorService : public zd::hexo::diagnosis::DiagnosisService {
public:
    explicit DiagnosticMonitorService(unsigned int monitorId) : monitorId_(monitorId) {}

    /// From stopped only: initialized, reporting again, DTC status false;
    /// nothing is sent.
    bool reinitialize() override;

    virtual void setDtcStatus(bool status);
    /// The status as reported: false while the monitor does not report.
    virtual bool getDtcStatus();
    /// Sets the status and reports it even when it did not change, so that
    /// the manager learns the current result again after a resume.
    virtual void restoreDtcStatus(bool status);

    unsigned int getMonitorId() const { return monitorId_; }

protected:
    std::mutex& mutex() { return mutex_; }
    /// Caller holds mutex().
    bool storedDtcStatus() const { return dtcStatus_; }
    void storeDtcStatus(bool status) { dtcStatus_ = status; }

private:
    const unsigned int monitorId_;
    std::mutex mutex_;
    bool dtcStatus_ = false;
};

}  // namespace diag
}  // namespace hora
