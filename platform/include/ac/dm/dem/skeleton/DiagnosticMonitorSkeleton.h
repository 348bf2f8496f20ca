#pragma once
// Skeleton of a diagnostic monitor (see DiagnosticMonitor.h).
//
// Use: derive, implement `InitMonitor`, OfferService(). `MonitorAction.Send`
// reports a result; the manager takes it as the monitor's current result
// while the instance is offered. Stop the offer before destroying the
// derived object: the calls in progress use it.
//
// Threading:
// - Construction (needs the communication runtime), OfferService,
//   StopOfferService and destruction: the owner's thread.
// - `MonitorAction.Send`: any thread.
// - `InitMonitor` runs on the runtime's request threads (pool 1) as the
//   processing mode says (1: each call a task of its own), only while the
//   instance is offered. StopOfferService returns once no call runs.

#include <memory>
#include <string>

#include "ac/com/cpp_binding/Method_call_processing_mode.h"
#include "ac/dm/dem/DiagnosticMonitor.h"
#include "ac/dm/types.h"
#include "eb/com/Future.h"
#include "eb/com/runtime/Service_types.h"

namespace ac {
namespace dm {
namespace dem {
namespace skeleton {

class DiagnosticMonitorSkeleton {
public:
    /// Throws ac::com::Invalid_argument_exception for an empty instance or the
    /// wildcard of searches, std::logic_error when no runtime exists.
    DiagnosticMonitorSkeleton(eb::com::runtime::Instance_id instance,
                              ac::com::cpp_binding::Method_call_processing_mode mode);
    virtual ~DiagnosticMonitorSkeleton();
    DiagnosticMonitorSkeleton(const DiagnosticMonitorSkeleton&) = delete;
    DiagnosticMonitorSkeleton& operator=(const DiagnosticMonitorSkeleton&) = delete;

    /// The manager's request; the returned future is the reply.
    virtual eb::com::Future<void> InitMonitor(types::InitMonitorReasonType reason) = 0;

    /// Throws std::logic_error when another monitor offers the same instance.
    void OfferService();
    void StopOfferService();

    /// The event of the monitor's results.
    class MonitorAction_event {
    public:
        void Send(types::MonitorActionType action);

    private:
        friend class DiagnosticMonitorSkeleton;
        explicit MonitorAction_event(std::string instance) : m_instance(std::move(instance)) {}
        std::string m_instance;
    };
    MonitorAction_event MonitorAction;

    struct Shared;

private:
    std::shared_ptr<Shared> m_shared;
};

}  // namespace skeleton
}  // namespace dem
}  // namespace dm
}  // namespace ac
