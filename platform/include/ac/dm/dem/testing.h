#pragma once
// Test control of the diagnostic-event manager: what the monitors reported
// and the manager's `InitMonitor` requests.
//
// Threading: any thread.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "ac/dm/types.h"

namespace ac {
namespace dm {
namespace dem {
namespace testing {

/// One `MonitorAction.Send`.
struct Monitor_action {
    std::string instance;
    types::MonitorActionType value = 0;
    bool offered = false;  ///< whether the monitor was offered, so the manager took it
};

/// While alive, every `MonitorAction.Send` of every monitor is recorded, in
/// order. Only one recorder may be alive at a time.
class Monitor_recorder {
public:
    Monitor_recorder();
    ~Monitor_recorder();
    Monitor_recorder(const Monitor_recorder&) = delete;
    Monitor_recorder& operator=(const Monitor_recorder&) = delete;

    std::vector<Monitor_action> actions() const;
    /// The values sent by the monitors of `instance`, in order.
    std::vector<types::MonitorActionType> values(const std::string& instance) const;
    void clear();
};

/// The outcome of one `InitMonitor` request.
struct Init_answer {
    bool ready_at_return = false;  ///< the returned future was ready when InitMonitor returned
    std::string error;             ///< the text of the future's or the call's exception; empty when none
};

/// Whether a monitor offers `instance`.
bool offered(const std::string& instance);

/// Sends `InitMonitor(reason)` to the monitor offering `instance`, as the
/// manager does (on a request thread), and waits for its reply. Empty when
/// no monitor offers the instance, the call is dropped, or no reply comes
/// within `timeout`.
std::optional<Init_answer> init_monitor(const std::string& instance, types::InitMonitorReasonType reason,
                                        std::chrono::milliseconds timeout = std::chrono::seconds(5));

}  // namespace testing
}  // namespace dem
}  // namespace dm
}  // namespace ac
