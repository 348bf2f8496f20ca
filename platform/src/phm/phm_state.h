#pragma once
// Process-wide state of the health management substitute, shared by its
// client, supervised entity, health channel and test control.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "ara/phm/testing.h"

namespace ara {
namespace phm {
namespace detail {

struct PhmState {
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    bool controlled = false;  // calls are kept only while a test control lives
    std::string checkpointThrow;
    std::string statusThrow;
    std::uint8_t supervisionStatus = 0;
    std::uint8_t applicationStatus = 0;
    std::vector<testing::ReachedCheckpoint> checkpoints;
    std::vector<std::pair<std::string, std::uint16_t>> supervisionQueries;
    std::vector<std::string> applicationQueries;
    int clientsCreated = 0;
    int liveClients = 0;

    void reset(bool control);
};

PhmState& phmState();

}  // namespace detail
}  // namespace phm
}  // namespace ara
