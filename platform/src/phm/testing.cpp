/*
 * Test control of the health management substitute: constructing it resets the shared state with
 * recording on, destroying it resets again with recording off. Setters store injected exception
 * messages and returned statuses under the state lock; getters return copies taken under that
 * lock, so a test can inspect them while other threads keep reporting.
 */
#include "ara/phm/testing.h"

#include <chrono>

#include "phm/phm_state.h"

namespace ara {
namespace phm {
namespace testing {

using detail::phmState;

PhmControl::PhmControl() { phmState().reset(true); }

PhmControl::~PhmControl() { phmState().reset(false); }

// An empty string turns the injected failure off again, since callers throw only on a non-empty
// message.
void PhmControl::throwOnCheckpoint(const std::string& what) {
    std::lock_guard<std::mutex> lock(phmState().mutex);
    phmState().checkpointThrow = what;
}

void PhmControl::throwOnStatus(const std::string& what) {
    std::lock_guard<std::mutex> lock(phmState().mutex);
    phmState().statusThrow = what;
}

void PhmControl::supervisionStatus(std::uint8_t value) {
    std::lock_guard<std::mutex> lock(phmState().mutex);
    phmState().supervisionStatus = value;
}

void PhmControl::applicationStatus(std::uint8_t value) {
    std::lock_guard<std::mutex> lock(phmState().mutex);
    phmState().applicationStatus = value;
}

std::vector<ReachedCheckpoint> PhmControl::checkpoints() const {
    std::lock_guard<std::mutex> lock(phmState().mutex);
    return phmState().checkpoints;
}

// The predicate is rechecked on each notification from CheckpointReached; false means the timeout
// passed with fewer than count checkpoints, and a count of 0 returns true at once.
bool PhmControl::waitForCheckpoints(std::size_t count, int timeoutMs) const {
    auto& state = phmState();
    std::unique_lock<std::mutex> lock(state.mutex);
    return state.changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [&] { return state.checkpoints.size() >= count; });
}

std::vector<std::pair<std::string, std::uint16_t>> PhmControl::supervisionQueries() const {
    std::lock_guard<std::mutex> lock(phmState().mutex);
    return phmState().supervisionQueries;
}

std::vector<std::string> PhmControl::applicationQueries() const {
    std::lock_guard<std::mutex> lock(phmState().mutex);
    return phmState().applicationQueries;
}

int PhmControl::clientsCreated() const {
    std::lock_guard<std::mutex> lock(phmState().mutex);
    return phmState().clientsCreated;
}

int PhmControl::liveClients() const {
    std::lock_guard<std::mutex> lock(phmState().mutex);
    return phmState().liveClients;
}

}  // namespace testing
}  // namespace phm
}  // namespace ara
