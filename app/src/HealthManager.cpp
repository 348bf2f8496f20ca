/*
 * Reports the alive checkpoint to the platform's health management and logs the supervision states
 * it reads back. Each HealthManager shares one Phm_client through getPhmClient. It maps the
 * module's checkpoint numbers onto the platform's supervised-entity and checkpoint identifiers,
 * and turns the platform's status enumerations into text for debug records. Every operation
 * returns false instead of throwing: when there is no client, when a checkpoint has no mapping, or
 * when the platform call throws.
 */
#include "hora/HealthManager.h"

#include <exception>
#include <stdexcept>

namespace hora {
namespace {

// Only checkpoint 1 is mapped; any other number makes both mapping functions throw, and the
// callers turn that into false.
constexpr zd::health::HealthCheckpoint kAliveCheckpoint = 1;
// Supervised entity and checkpoint of the alive supervision in the platform's
// configuration; both carry the same number there.
constexpr std::uint16_t kAliveSupervisedEntityId = 6005;
constexpr std::uint16_t kAliveAraCheckpointId = 6005;

}  // namespace

// While any holder keeps the client from an earlier call alive, that client is returned, whatever
// instanceId is asked this time. A new one is made only after every holder has let the last one
// go. The static keeps only a weak hold, so it never prolongs a client's life.
std::shared_ptr<ara::phm::Phm_client> getPhmClient(const std::string& instanceId) {
    static std::weak_ptr<ara::phm::Phm_client> lastCreated;
    if (auto client = lastCreated.lock()) {
        return client;
    }
    auto client = std::make_shared<ara::phm::Phm_client>(instanceId);
    lastCreated = client;
    return client;
}

// The client is taken at construction with the instance id "HORA", the same id later passed when
// statuses are queried.
HealthManager::HealthManager() : client_(getPhmClient(getApplicationInstanceId())) {}

std::string HealthManager::getApplicationInstanceId() { return "HORA"; }

std::uint16_t HealthManager::mapCheckpointToAraSupervisionEntityId(zd::health::HealthCheckpoint checkpoint) {
    if (checkpoint == kAliveCheckpoint) {
        return kAliveSupervisedEntityId;
    }
    throw std::runtime_error("Checkpoint '" + std::to_string(checkpoint) + "' not mapped to ARA supervised entity!");
}

std::uint16_t HealthManager::mapCheckpointToAraCheckpointId(zd::health::HealthCheckpoint checkpoint) {
    if (checkpoint == kAliveCheckpoint) {
        return kAliveAraCheckpointId;
    }
    throw std::runtime_error("Checkpoint '" + std::to_string(checkpoint) + "' not mapped to ARA checkpoint!");
}

std::string HealthManager::mapSupervisionStatusToString(ara::phm::SupervisionStatus status) {
    // The enum is compared by its numeric value; numbers without a case give "UNKNOWN (not
    // mapped)" instead of failing.
    switch (static_cast<std::uint8_t>(status)) {
        case 0: return "OK";
        case 1: return "FAILED";
        case 2: return "EXPIRED";
        default: return "UNKNOWN (not mapped)";
    }
}

std::string HealthManager::mapApplicationHealthStatusToString(ara::phm::ApplicationStatus status) {
    switch (static_cast<std::uint8_t>(status)) {
        case 0: return "OK";
        case 1: return "FAILED";
        case 2: return "EXPIRED";
        case 3: return "STOPPED";
        default: return "UNKNOWN (not mapped)";
    }
}

bool HealthManager::reportCheckpointReached(zd::health::HealthCheckpoint checkpoint) {
    if (!client_) {
        return false;
    }
    try {
        // A SupervisionEntity is built on the shared client for each report. An unmapped
        // checkpoint throws before CheckpointReached is called, so checkpoint 2, for example,
        // yields false and nothing is reported.
        ara::phm::SupervisionEntity entity(client_);
        entity.CheckpointReached(mapCheckpointToAraSupervisionEntityId(checkpoint),
                                 mapCheckpointToAraCheckpointId(checkpoint));
        return true;
    } catch (...) {
        // The health module logs the failed report itself.
        return false;
    }
}

bool HealthManager::logSupervisionEntityHealthStatus(zd::log::LoggerBase& logger,
                                                     zd::health::HealthCheckpoint checkpoint) {
    if (!client_) {
        return false;
    }
    try {
        const std::uint16_t entityId = mapCheckpointToAraSupervisionEntityId(checkpoint);
        ara::phm::SupervisionEntity entity(client_);
        // For checkpoint 1 with status 0, the record reads "SupervisionEntity status of checkpoint
        // 6005: OK".
        const auto status = entity.GetSupervisionStatus(getApplicationInstanceId(), entityId);
        logger.debug("SupervisionEntity status of checkpoint " + std::to_string(entityId) + ": " +
                     mapSupervisionStatusToString(status));
        return true;
    } catch (const std::exception& e) {
        logger.error(std::string("Exception logSupervisionEntityHealthStatus") + ": " + e.what());
    } catch (...) {
        logger.error("Exception logSupervisionEntityHealthStatus");
    }
    return false;
}

bool HealthManager::logApplicationHealthStatus(zd::log::LoggerBase& logger) {
    if (!client_) {
        return false;
    }
    try {
        // Same pattern for the whole application through a HealthChannel: exceptions are logged on
        // the given logger and give false.
        ara::phm::HealthChannel channel(client_);
        const auto status = channel.GetGlobalSupervisionStatus(getApplicationInstanceId());
        logger.debug("Application Health Status: " + mapApplicationHealthStatusToString(status));
        return true;
    } catch (const std::exception& e) {
        logger.error(std::string("Exception logApplicationHealthStatus") + ": " + e.what());
    } catch (...) {
        logger.error("Exception logApplicationHealthStatus");
    }
    return false;
}

}  // namespace hora
