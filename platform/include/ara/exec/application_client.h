#pragma once
// Execution management: the application reports its own state.
//
// Threading: any thread; each client object is used by one thread at a time.

#include <cstdint>

namespace ara {
namespace exec {

/// The state an application reports to execution management.
enum class ApplicationState : std::uint8_t {
    kRunning = 0,
    kTerminating = 1,
};

/// Answer of execution management to a report; 0 means accepted.
using ApplicationReturnType = std::int32_t;

class ApplicationClient {
public:
    ApplicationClient();
    ~ApplicationClient();
    ApplicationClient(const ApplicationClient&) = delete;
    ApplicationClient& operator=(const ApplicationClient&) = delete;

    /// Reports `state`; returns 0 when execution management accepted it.
    /// May throw when execution management cannot be reached.
    ApplicationReturnType ReportApplicationState(ApplicationState state);
};

}  // namespace exec
}  // namespace ara
