#pragma once
// Value types of the diagnostic manager's interfaces.

#include <cstdint>

namespace ac {
namespace dm {
namespace types {

/// A UDS negative response code.
using UDSResponseCodeType = std::uint8_t;

/// The result a diagnostic monitor reports for its event.
using MonitorActionType = std::uint8_t;
constexpr MonitorActionType kPassed = 0;
constexpr MonitorActionType kFailed = 1;

/// Why the manager asks a monitor to initialise itself; 0 means its event
/// was cleared.
using InitMonitorReasonType = std::uint8_t;
constexpr InitMonitorReasonType kClear = 0;

}  // namespace types
}  // namespace dm
}  // namespace ac
