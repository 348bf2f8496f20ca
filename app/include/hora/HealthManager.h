#pragma once
// The application's link between the health module and platform health management.

#include <cstdint>
#include <memory>
#include <string>

#include "ara/phm/health_channel.h"
#include "ara/phm/phm_client.h"
#include "ara/phm/supervision_entity.h"
#include "zd/health/HealthManagerBase.h"

namespace hora {

/// The process's one platform health-management client. While some caller
/// still holds the client created last, that one is returned; otherwise a new
/// one is created for `instanceId`.
/// Threading: main thread (called while health managers are constructed).
std::shared_ptr<ara::phm::Phm_client> getPhmClient(const std::string& instanceId);

/// Maps framework checkpoints to the supervised entities and checkpoints of
/// the platform's configuration, reports reached checkpoints and logs the
/// supervision statuses read back from the platform.
///
/// Threading: the operations are called by the health module's thread only;
/// the object has no lock.
class HealthManager : public zd::health::HealthManagerBase {
public:
    HealthManager();

    // zd::health::HealthManagerBase
    bool logApplicationHealthStatus(zd::log::LoggerBase& logger) override;
    bool logSupervisionEntityHealthStatus(zd::log::LoggerBase& logger,
                                          zd::health::HealthCheckpoint checkpoint) override;
    bool reportCheckpointReached(zd::health::HealthCheckpoint checkpoint) override;

    static std::string getApplicationInstanceId();
    /// Throw std::runtime_error for a checkpoint that has no mapping.
    static std::uint16_t mapCheckpointToAraSupervisionEntityId(zd::health::HealthCheckpoint checkpoint);
    static std::uint16_t mapCheckpointToAraCheckpointId(zd::health::HealthCheckpoint checkpoint);
    static std::string mapSupervisionStatusToString(ara::phm::SupervisionStatus status);
    static std::string mapApplicationHealthStatusToString(ara::phm::ApplicationStatus status);

private:
    std::shared_ptr<ara::phm::Phm_client> client_;
};

}  // namespace hora
