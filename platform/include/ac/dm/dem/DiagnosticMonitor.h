#pragma once
// The diagnostic-event manager's monitor interface: an application offers one
// monitor per diagnostic event, under its own instance. The monitor reports
// its event's result through the event `MonitorAction`, and the manager asks
// it to initialise itself through the method `InitMonitor`.

namespace ac {
namespace dm {
namespace dem {

struct DiagnosticMonitor {
    static constexpr const char* service_name = "ac::dm::dem::DiagnosticMonitor";
};

}  // namespace dem
}  // namespace dm
}  // namespace ac
