#pragma once
// Test control of platform health management: read reached checkpoints, make
// reports fail and choose the statuses answered.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ara/phm/health_channel.h"
#include "ara/phm/phm_client.h"
#include "ara/phm/supervision_entity.h"

namespace ara {
namespace phm {
namespace testing {

struct ReachedCheckpoint {
    std::string instanceId;
    std::uint16_t supervisedEntityId;
    std::uint16_t checkpointId;
};

/// While alive, checkpoints and status queries are recorded. Creating or
/// destroying a control resets everything to: no throwing, both statuses 0.
/// Only one control may be alive at a time.
class PhmControl {
public:
    PhmControl();
    ~PhmControl();
    PhmControl(const PhmControl&) = delete;
    PhmControl& operator=(const PhmControl&) = delete;

    /// Later CheckpointReached calls throw std::runtime_error(`what`); an
    /// empty text stops throwing. Thrown reports are not recorded.
    void throwOnCheckpoint(const std::string& what);
    /// Later status queries throw std::runtime_error(`what`); empty stops it.
    void throwOnStatus(const std::string& what);
    /// Raw values answered by the status queries (any 8-bit value).
    void supervisionStatus(std::uint8_t value);
    void applicationStatus(std::uint8_t value);

    std::vector<ReachedCheckpoint> checkpoints() const;
    /// Waits until at least `count` checkpoints were recorded.
    bool waitForCheckpoints(std::size_t count, int timeoutMs = 2000) const;
    /// Instance and supervised entity of each GetSupervisionStatus call.
    std::vector<std::pair<std::string, std::uint16_t>> supervisionQueries() const;
    /// Instance of each GetGlobalSupervisionStatus call.
    std::vector<std::string> applicationQueries() const;

    /// Clients constructed since the control was created, and alive now.
    int clientsCreated() const;
    int liveClients() const;
};

}  // namespace testing
}  // namespace phm
}  // namespace ara
