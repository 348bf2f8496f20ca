/*
 * Reset of the shared health management state and access to its one function-local instance.
 */
#include "phm/phm_state.h"

namespace ara {
namespace phm {
namespace detail {

// liveClients is left untouched because clients alive across the reset still decrement it when
// destroyed.
void PhmState::reset(bool control) {
    std::lock_guard<std::mutex> lock(mutex);
    controlled = control;
    checkpointThrow.clear();
    statusThrow.clear();
    supervisionStatus = 0;
    applicationStatus = 0;
    checkpoints.clear();
    supervisionQueries.clear();
    applicationQueries.clear();
    clientsCreated = 0;
}

// Built on first use.
PhmState& phmState() {
    static PhmState state;
    return state;
}

}  // namespace detail
}  // namespace phm
}  // namespace ara
