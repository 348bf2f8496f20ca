#pragma once
// Health channel of platform health management: the global supervision status
// of an application instance.
//
// Threading: any thread; an object is used by one thread at a time.

#include <cstdint>
#include <memory>
#include <string>

#include "ara/phm/phm_client.h"

namespace ara {
namespace phm {

/// Global status of an application; values outside the list may occur.
enum class ApplicationStatus : std::uint8_t {
    kOk = 0,
    kFailed = 1,
    kExpired = 2,
    kStopped = 3,
};

class HealthChannel {
public:
    explicit HealthChannel(std::shared_ptr<Phm_client> client);

    ApplicationStatus GetGlobalSupervisionStatus(const std::string& instanceId) const;

private:
    std::shared_ptr<Phm_client> client_;
};

}  // namespace phm
}  // namespace ara
