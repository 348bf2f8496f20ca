/*
 * Health management client that counts itself in the shared state: construction raises the total
 * and the live count under the lock and logs the instance id, destruction lowers only the live
 * count.
 */
#include "ara/phm/phm_client.h"

#include <utility>

#include "ara/log/logging.h"
#include "phm/phm_state.h"

namespace ara {
namespace phm {

Phm_client::Phm_client(std::string instanceId) : instanceId_(std::move(instanceId)) {
    auto& state = detail::phmState();
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        // reset clears clientsCreated but never liveClients, so the live count stays right across
        // test controls.
        ++state.clientsCreated;
        ++state.liveClients;
    }
    ara::log::CreateLogger("PHM", "health management").LogInfo()
        << "Health management client created for instance " << instanceId_;
}

Phm_client::~Phm_client() {
    auto& state = detail::phmState();
    std::lock_guard<std::mutex> lock(state.mutex);
    --state.liveClients;
}

}  // namespace phm
}  // namespace ara
