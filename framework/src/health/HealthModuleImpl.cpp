/*
 * Drives a health-supervision module through the states CREATED or SHUTDOWN, INITIALIZED, RUNNING
 * and STOPPED. Entering RUNNING starts a thread that reports the alive-supervision checkpoint to
 * the health manager on one cycle and, optionally, logs the application health status on another.
 * The thread holds mutex_ except while it waits on wake_. joinThread wakes it through
 * stopRequested_ and joins it, both for stop and in the destructor.
 */
#include "zd/health/HealthModuleImpl.h"

#include <exception>
#include <utility>

namespace zd {
namespace health {

HealthModuleImpl::~HealthModuleImpl() {
    // A module torn down without a successful stop must not leave its thread
    // running on a destroyed object.
    joinThread();
}

bool HealthModuleImpl::initialize() {
    const Status status = status_.load();
    if (status != Status::CREATED && status != Status::SHUTDOWN) {
        return false;
    }
    // A logger, a health manager and a checkpoint are all required; because shutdown drops the
    // health manager, initialize after a shutdown fails until setHealthManager is called again.
    if (!getLogger() || !healthManager_ || !checkpointSet_) {
        return false;
    }
    status_ = Status::INITIALIZED;
    return true;
}

bool HealthModuleImpl::reinitialize() {
    const Status status = status_.load();
    // Being already running counts as success and changes nothing.
    if (status == Status::RUNNING) {
        return true;
    }
    if (status != Status::STOPPED || !getLogger() || !healthManager_ || !checkpointSet_) {
        return false;
    }
    status_ = Status::INITIALIZED;
    return true;
}

bool HealthModuleImpl::start() {
    const Status status = status_.load();
    if (status == Status::RUNNING) {
        return true;
    }
    if (status != Status::INITIALIZED && status != Status::STOPPED) {
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Cleared under the mutex before the new thread starts, because an earlier stop left it
        // set and the thread would otherwise exit at once.
        stopRequested_ = false;
    }
    // From every state accepted here, any earlier thread has already been joined, so thread_ is
    // not joinable; assigning over a joinable std::thread would call std::terminate.
    thread_ = std::thread([this] { run(); });
    status_ = Status::RUNNING;
    return true;
}

bool HealthModuleImpl::stop() {
    const Status status = status_.load();
    if (status == Status::STOPPED) {
        return true;
    }
    if (status != Status::RUNNING) {
        return false;
    }
    joinThread();
    status_ = Status::STOPPED;
    return true;
}

bool HealthModuleImpl::shutdown() {
    if (status_.load() != Status::STOPPED) {
        return false;
    }
    // Only a stopped module can be shut down, so no thread still uses the health manager that is
    // released here.
    healthManager_.reset();
    status_ = Status::SHUTDOWN;
    return true;
}

BasicModule::Status HealthModuleImpl::getStatus() { return status_.load(); }

void HealthModuleImpl::setHealthManager(std::shared_ptr<HealthManagerBase> healthManager) {
    healthManager_ = std::move(healthManager);
}

void HealthModuleImpl::setAliveSupervisionCyclicTime(unsigned int milliseconds) {
    aliveSupervisionCyclicTime_ = milliseconds;
}

void HealthModuleImpl::setHealthStatusLoggingCyclicTime(unsigned int milliseconds) {
    healthStatusLoggingCyclicTime_ = milliseconds;
}

void HealthModuleImpl::setAliveSupervisionCheckpoint(HealthCheckpoint checkpoint) {
    checkpoint_ = checkpoint;
    checkpointSet_ = true;
}

void HealthModuleImpl::joinThread() {
    // Returns at once when no thread is running, so stop followed by the destructor joins only
    // once.
    if (!thread_.joinable()) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopRequested_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void HealthModuleImpl::run() {
    // The lock is held for the whole loop and released only inside wait_until, so joinThread's
    // store to stopRequested_ waits until the thread is waiting.
    std::unique_lock<std::mutex> lock(mutex_);
    try {
        runCycles(lock);
    } catch (...) {
        if (LogEnabled(log::LogLevel::ERROR)) {
            LogError() << "Caught Exception in run";
        }
    }
    if (LogEnabled(log::LogLevel::INFO)) {
        LogInfo() << "Thread terminating...";
    }
}

void HealthModuleImpl::runCycles(std::unique_lock<std::mutex>& lock) {
    // Cycle times are read once when the thread starts; changing them while running takes effect
    // at the next start.
    const std::chrono::milliseconds aliveCycle(aliveSupervisionCyclicTime_);
    const std::chrono::milliseconds logCycle(healthStatusLoggingCyclicTime_);
    // Both reports are due immediately in the first pass.
    Clock::time_point nextAlive = Clock::now();
    Clock::time_point nextLog = nextAlive;

    while (!stopRequested_) {
        const Clock::time_point now = Clock::now();
        if (now >= nextAlive) {
            if (!healthManager_->reportCheckpointReached(checkpoint_) && LogEnabled(log::LogLevel::ERROR)) {
                LogError() << "Reporting alive supervision checkpoint to platform failed!";
            }
            nextAlive += aliveCycle;
        }
        // A logging cycle of 0 turns health-status logging off.
        if (logCycle.count() != 0 && now >= nextLog) {
            // The health status is logged only when DEBUG is enabled, and a failure is reported
            // only when ERROR is enabled as well.
            if (LogEnabled(log::LogLevel::DEBUG) && !healthManager_->logApplicationHealthStatus(*getLogger()) &&
                LogEnabled(log::LogLevel::ERROR)) {
                LogError() << "Logging health status failed!";
            }
            nextLog += logCycle;
        }

        const Clock::time_point afterReports = Clock::now();
        // If the reports or a late wakeup pushed past the next alive deadline, missed cycles are
        // skipped: with a 100 ms cycle, nextAlive at 1100 ms and afterReports at 1150 ms, it warns
        // 50 ms and schedules 1250 ms.
        if (afterReports > nextAlive) {
            const auto delay = std::chrono::duration_cast<std::chrono::milliseconds>(afterReports - nextAlive);
            if (LogEnabled(log::LogLevel::WARN)) {
                LogWarn() << "Time jump detected! " << delay.count() << "ms";
            }
            nextAlive = afterReports + aliveCycle;
        }

        // Sleeps until the earlier of the two due times.
        Clock::time_point wakeUp = nextAlive;
        if (logCycle.count() != 0 && nextLog < wakeUp) {
            wakeUp = nextLog;
        }
        // The steady clock's absolute deadline survives changes of the wall clock.
        wake_.wait_until(lock, wakeUp, [&] { return stopRequested_ || Clock::now() >= wakeUp; });
    }
}

}  // namespace health
}  // namespace zd
