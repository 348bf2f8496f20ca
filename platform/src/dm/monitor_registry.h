#pragma once
// The manager's side of the monitors: which monitor offers which instance,
// and the recorder of their results while a test records them.
//
// Threading: everything under the registry's mutex.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ac/com/cpp_binding/skeleton/Method_processor.h"
#include "ac/dm/dem/skeleton/DiagnosticMonitorSkeleton.h"
#include "ac/dm/dem/testing.h"

namespace ac {
namespace dm {
namespace dem {

namespace skeleton {
/// State of one monitor, shared with its calls in progress.
struct DiagnosticMonitorSkeleton::Shared {
    std::string instance;
    DiagnosticMonitorSkeleton* self = nullptr;
    std::unique_ptr<ac::com::cpp_binding::skeleton::Method_processor> processor;
    /// Guards `offered`; calls are posted under it, so a stop either refuses
    /// a call or waits for it.
    std::mutex mutex;
    bool offered = false;
};
}  // namespace skeleton

namespace detail {

struct Monitor_registry {
    std::mutex mutex;
    std::map<std::string, std::weak_ptr<skeleton::DiagnosticMonitorSkeleton::Shared>> offered;
    std::vector<testing::Monitor_action>* recording = nullptr;
};

Monitor_registry& monitor_registry();

}  // namespace detail
}  // namespace dem
}  // namespace dm
}  // namespace ac
