#pragma once
// The core as the application creates it: the direct entries of other
// threads serialised by one timed lock.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "hora/CoreModuleImpl.h"

namespace hora {

/// updateCustomerTime, updateTimeSettings and the Rtd2 callback each hold
/// `coreMutex` for the whole call, including the wait for the time master's
/// answer. A caller that does not get the lock within the lock time-out gets
/// std::logic_error "Too many open requests." and nothing of its request has
/// run. The core thread and factoryReset never take the lock.
///
/// Threading: the three entries from any thread; everything else as CoreModuleImpl.
class CoreModuleImplSynchronized : public CoreModuleImpl {
public:
    explicit CoreModuleImplSynchronized(std::chrono::milliseconds lockTimeout = std::chrono::milliseconds(5000),
                                        std::uint32_t openRequestTimeoutMs = 5000,
                                        std::uint32_t implausibleTimeoutMs = 5000, std::uint32_t timeTimeoutMs = 5000);

    HORA_DT_time_struct updateCustomerTime(const HORA_DT_updateTime_struct& request,
                                           InputInterfaceType source) override;
    HORA_DT_timeSettings_struct updateTimeSettings(const HORA_DT_updateTimeSettings_struct& request,
                                                   InputInterfaceType source) override;
    /// Processes the data at once on the calling thread.
    void serviceResourceUpdateRTD2(HORAServiceResource resource, TimezoneList data) override;

private:
    /// A lock that can be waited for until a deadline of the monotonic clock.
    /// Built on a condition variable rather than std::timed_mutex, whose
    /// timed lock the thread sanitizer cannot follow.
    class TimedLock {
    public:
        bool try_lock_until(std::chrono::steady_clock::time_point deadline) {
            std::unique_lock<std::mutex> lock(mutex);
            if (!released.wait_until(lock, deadline, [this] { return !held; })) return false;
            held = true;
            return true;
        }
        void unlock() {
            {
                std::lock_guard<std::mutex> lock(mutex);
                held = false;
            }
            released.notify_one();
        }

    private:
        std::mutex mutex;
        std::condition_variable released;
        bool held = false;
    };

    /// The lock, or the warning "Timeout in <operation>. Too many open requests." and the exception.
    std::unique_lock<TimedLock> lockCore(const char* operation);

    const std::chrono::milliseconds lockTimeout;
    TimedLock coreMutex;
};

}  // namespace hora
