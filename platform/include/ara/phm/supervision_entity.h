#pragma once
// A supervised entity of platform health management: the application reports
// the checkpoints it reaches and can read back the entity's status.
//
// Threading: any thread; an object is used by one thread at a time.

#include <cstdint>
#include <memory>
#include <string>

#include "ara/phm/phm_client.h"

namespace ara {
namespace phm {

/// Status of one supervised entity; values outside the list may occur.
enum class SupervisionStatus : std::uint8_t {
    kOk = 0,
    kFailed = 1,
    kExpired = 2,
};

class SupervisionEntity {
public:
    explicit SupervisionEntity(std::shared_ptr<Phm_client> client);

    /// Reports that the entity `supervisedEntityId` reached `checkpointId`.
    /// Throws std::runtime_error when health management cannot take it.
    void CheckpointReached(std::uint16_t supervisedEntityId, std::uint16_t checkpointId);

    SupervisionStatus GetSupervisionStatus(const std::string& instanceId, std::uint16_t supervisedEntityId) const;

private:
    std::shared_ptr<Phm_client> client_;
};

}  // namespace phm
}  // namespace ara
