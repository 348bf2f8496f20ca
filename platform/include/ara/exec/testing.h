#pragma once
// Test control of execution management: read the reported states and choose
// the answer of the next reports.

#include <string>
#include <vector>

#include "ara/exec/application_client.h"

namespace ara {
namespace exec {
namespace testing {

/// While alive, reports are recorded and answered as configured. Creating or
/// destroying a control resets the recorded reports and the answer (0, no
/// exception). Only one control may be alive at a time.
class ExecControl {
public:
    ExecControl();
    ~ExecControl();
    ExecControl(const ExecControl&) = delete;
    ExecControl& operator=(const ExecControl&) = delete;

    /// Later reports answer `answer` (0 = accepted).
    void answer(ApplicationReturnType answer);
    /// Later reports throw std::runtime_error(`what`); an empty text stops throwing.
    void throwOnReport(const std::string& what);

    /// Every state reported so far, in order (also those answered non-zero or thrown).
    std::vector<ApplicationState> reports() const;
    /// How many clients exist right now.
    int liveClients() const;
};

}  // namespace testing
}  // namespace exec
}  // namespace ara
