#pragma once
// Health module: a thread of its own reports the alive checkpoint at each
// deadline of the monotonic clock.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "zd/health/HealthModuleInterface.h"

namespace zd {
namespace health {

/// Life cycle: 0 created -> initialize -> 1 -> start -> 2 (thread runs) ->
/// stop -> 3 -> reinitialize -> 1, start -> 2, or shutdown -> 4 ->
/// initialize -> 1. initialize needs a logger, a health manager and a checkpoint.
///
/// The module thread reports the checkpoint at once after start and then
/// every alive-supervision cycle; when it falls more than a cycle behind it
/// warns "Time jump detected! <delay>ms" and counts the next cycle from now.
/// With a health-status logging cycle other than 0 and debug records enabled,
/// it also has the health manager log the application's health status.
///
/// Threading: set-up and life-cycle operations on the main thread, one at a
/// time; the health manager is called only from the module thread.
class HealthModuleImpl : public std::enable_shared_from_this<HealthModuleImpl>, public HealthModuleInterface {
public:
    static constexpr unsigned int DEFAULT_ALIVE_SUPERVISION_CYCLIC_TIME_MS = 500;

    HealthModuleImpl() = default;
    /// Stops the module thread if it still runs.
    ~HealthModuleImpl() override;
    HealthModuleImpl(const HealthModuleImpl&) = delete;
    HealthModuleImpl& operator=(const HealthModuleImpl&) = delete;

    bool initialize() override;
    bool reinitialize() override;
    bool shutdown() override;
    bool start() override;
    bool stop() override;
    Status getStatus() override;

    void setHealthManager(std::shared_ptr<HealthManagerBase> healthManager) override;
    void setAliveSupervisionCyclicTime(unsigned int milliseconds) override;
    void setHealthStatusLoggingCyclicTime(unsigned int milliseconds) override;
    void setAliveSupervisionCheckpoint(HealthCheckpoint checkpoint) override;

private:
    using Clock = std::chrono::steady_clock;

    void run();
    void runCycles(std::unique_lock<std::mutex>& lock);
    void joinThread();

    std::atomic<Status> status_{Status::CREATED};
    std::shared_ptr<HealthManagerBase> healthManager_;
    bool stopRequested_ = false;
    bool checkpointSet_ = false;
    HealthCheckpoint checkpoint_ = 0;
    std::uint32_t aliveSupervisionCyclicTime_ = DEFAULT_ALIVE_SUPERVISION_CYCLIC_TIME_MS;
    std::uint32_t healthStatusLoggingCyclicTime_ = 0;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::thread thread_;
};

}  // namespace health
}  // namespace zd
