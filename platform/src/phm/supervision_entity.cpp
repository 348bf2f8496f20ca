/*
 * Supervised entity that reports checkpoints and answers supervision status queries against the
 * shared state. Under the state lock, a configured checkpointThrow or statusThrow is thrown before
 * anything is recorded; otherwise, while a test control exists, the checkpoint (tagged with the
 * client's instance id) or the query is stored. Checkpoint waiters are then woken and the
 * checkpoint logged verbosely.
 */
#include "ara/phm/supervision_entity.h"

#include <stdexcept>
#include <utility>

#include "ara/log/logging.h"
#include "phm/phm_state.h"

namespace ara {
namespace phm {

SupervisionEntity::SupervisionEntity(std::shared_ptr<Phm_client> client) : client_(std::move(client)) {
    // A null client is refused, since CheckpointReached reads the instance id through it.
    if (!client_) {
        throw std::invalid_argument("SupervisionEntity needs a health management client");
    }
}

void SupervisionEntity::CheckpointReached(std::uint16_t supervisedEntityId, std::uint16_t checkpointId) {
    auto& state = detail::phmState();
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        if (!state.checkpointThrow.empty()) {
            throw std::runtime_error(state.checkpointThrow);
        }
        if (state.controlled) {
            state.checkpoints.push_back({client_->InstanceId(), supervisedEntityId, checkpointId});
        }
    }
    // Notified after the lock is released so woken waiters can take the mutex at once; it also
    // fires when nothing was recorded, which only makes waiters recheck.
    state.changed.notify_all();
    ara::log::CreateLogger("PHM", "health management").LogVerbose()
        << "Checkpoint reached: instance " << client_->InstanceId() << " entity " << supervisedEntityId
        << " checkpoint " << checkpointId;
}

SupervisionStatus SupervisionEntity::GetSupervisionStatus(const std::string& instanceId,
                                                          std::uint16_t supervisedEntityId) const {
    auto& state = detail::phmState();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (!state.statusThrow.empty()) {
        throw std::runtime_error(state.statusThrow);
    }
    if (state.controlled) {
        // The recorded instance id is the queried one, not this entity's client's.
        state.supervisionQueries.emplace_back(instanceId, supervisedEntityId);
    }
    return static_cast<SupervisionStatus>(state.supervisionStatus);
}

}  // namespace phm
}  // namespace ara
