#pragma once
// Test control of state management: raise state requests and read the
// confirmations.

#include <cstddef>
#include <string>
#include <vector>

#include "ara/stm/component_client.h"

namespace ara {
namespace stm {
namespace testing {

struct Confirmation {
    std::string component;
    unsigned int sequenceNumber;
    std::string state;
    ComponentClientReturnType result;
};

/// While alive, confirmations are recorded. Only one control may be alive at
/// a time; creating one clears the recorded confirmations.
class StmControl {
public:
    /// With `initialOn` false, clients created while the control lives get no
    /// first "kOn" request, so a test raises every request itself.
    explicit StmControl(bool initialOn = true);
    ~StmControl();
    StmControl(const StmControl&) = delete;
    StmControl& operator=(const StmControl&) = delete;

    /// Sends a request to every live client of `component` on its state
    /// management thread; returns false when no such client exists.
    bool raise(const std::string& component, unsigned int sequenceNumber, const std::string& state);

    /// Waits until every request sent so far has been handed to its handler
    /// and the handler returned; false after `timeoutMs`.
    bool waitDelivered(int timeoutMs = 2000) const;
    /// Waits until at least `count` confirmations were recorded.
    bool waitForConfirmations(std::size_t count, int timeoutMs = 2000) const;

    std::vector<Confirmation> confirmations() const;
    /// How many clients are registered right now.
    std::size_t liveClients() const;
};

}  // namespace testing
}  // namespace stm
}  // namespace ara
