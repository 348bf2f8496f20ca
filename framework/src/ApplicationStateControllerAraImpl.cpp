#include "zd/ApplicationStateControllerAraImpl.h"

namespace zd {

bool ApplicationStateControllerAraImpl::reportApplicationState(ApplicationState state) {
    if (state == ApplicationState::INITIALIZING) {
        return true;
    }
    try {
        ara::exec::ApplicationClient client;
        return client.ReportApplicationState(mapApplicationStateToAra(state)) == 0;
    } catch (...) {
        // The caller logs the failed report; the platform's reason is not ours to interpret.
        return false;
    }
}

ara::exec::ApplicationState ApplicationStateControllerAraImpl::mapApplicationStateToAra(ApplicationState state) const {
    return state == ApplicationState::SHUTTINGDOWN ? ara::exec::ApplicationState::kTerminating
                                                   : ara::exec::ApplicationState::kRunning;
}

}  // namespace zd
