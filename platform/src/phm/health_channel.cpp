/*
 * Global supervision status queries answered from the shared health management state: a configured
 * statusThrow message is thrown, otherwise the configured status is returned, and the query is
 * recorded only while a test control exists.
 */
#include "ara/phm/health_channel.h"

#include <stdexcept>
#include <utility>

#include "phm/phm_state.h"

namespace ara {
namespace phm {

HealthChannel::HealthChannel(std::shared_ptr<Phm_client> client) : client_(std::move(client)) {
    // A null client is refused here, so later calls need no null check.
    if (!client_) {
        throw std::invalid_argument("HealthChannel needs a health management client");
    }
}

ApplicationStatus HealthChannel::GetGlobalSupervisionStatus(const std::string& instanceId) const {
    auto& state = detail::phmState();
    std::lock_guard<std::mutex> lock(state.mutex);
    // Checked before recording, so a failing query leaves no entry in applicationQueries.
    if (!state.statusThrow.empty()) {
        throw std::runtime_error(state.statusThrow);
    }
    if (state.controlled) {
        state.applicationQueries.push_back(instanceId);
    }
    return static_cast<ApplicationStatus>(state.applicationStatus);
}

}  // namespace phm
}  // namespace ara
