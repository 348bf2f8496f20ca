#pragma once
// A diagnostic-event monitor offered to the platform's diagnostic-event
// manager under the decimal text of its identifier (0x829701: "8558337").

#include <string>

#include "ac/dm/dem/skeleton/DiagnosticMonitorSkeleton.h"
#include "hora/diag/DiagnosticMonitorService.h"

namespace hora {
namespace diag {

/// Sends MonitorAction 1 (failed) or 0 (passed) on every reported change:
/// a DTC change while reporting, a change of the coding-assembly flag
/// (off: 0; on: the stored status). InitMonitor with the clear reason
/// resets a set DTC status.
class DiagnosticMonitorServiceImpl : public DiagnosticMonitorService,
                                     public ac::dm::dem::skeleton::DiagnosticMonitorSkeleton {
public:
    explicit DiagnosticMonitorServiceImpl(unsigned int monitorId);
    ~DiagnosticMonitorServiceImpl() override;

    void setCodingAssembly(bool codingAssembly) override;
    void setDtcStatus(bool status) override;
    void restoreDtcStatus(bool status) override;
    /// Platform thread; the reply is ready when this returns.
    eb::com::Future<void> InitMonitor(ac::dm::types::InitMonitorReasonType reason) override;

    static ac::dm::types::MonitorActionType mapDtcStatusToMonitorAction(bool status);

protected:
    void startService() override;
    void stopService() override;

private:
    /// Caller holds mutex().
    void send(bool status);
};

}  // namespace diag
}  // namespace hora
