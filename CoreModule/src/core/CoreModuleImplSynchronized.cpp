/*
 * Runs the update entry points of the core under one timed mutex. lockCore tries coreMutex until
 * lockTimeout has passed and throws std::logic_error otherwise, so a caller fails instead of
 * waiting without end. Each override holds the lock until the base method returns, so the three
 * guarded calls exclude one another.
 */
#include "hora/CoreModuleImplSynchronized.h"

#include <stdexcept>

namespace hora {

CoreModuleImplSynchronized::CoreModuleImplSynchronized(std::chrono::milliseconds lockTimeout,
                                                       std::uint32_t openRequestTimeoutMs,
                                                       std::uint32_t implausibleTimeoutMs, std::uint32_t timeTimeoutMs)
    : CoreModuleImpl(openRequestTimeoutMs, implausibleTimeoutMs, timeTimeoutMs), lockTimeout(lockTimeout) {}

// The lock is handed to the caller and released when the caller's copy goes out of scope, after
// the base method has returned.
std::unique_lock<CoreModuleImplSynchronized::TimedLock> CoreModuleImplSynchronized::lockCore(const char* operation) {
    std::unique_lock<TimedLock> lock(coreMutex, std::defer_lock);
    if (!lock.try_lock_until(std::chrono::steady_clock::now() + lockTimeout)) {
        LogWarn() << "Timeout in " << operation << ". Too many open requests.";
        throw std::logic_error("Too many open requests.");
    }
    return lock;
}

HORA_DT_time_struct CoreModuleImplSynchronized::updateCustomerTime(const HORA_DT_updateTime_struct& request,
                                                                   InputInterfaceType source) {
    const auto lock = lockCore("updateCustomerTime");
    return CoreModuleImpl::updateCustomerTime(request, source);
}

HORA_DT_timeSettings_struct CoreModuleImplSynchronized::updateTimeSettings(
    const HORA_DT_updateTimeSettings_struct& request, InputInterfaceType source) {
    const auto lock = lockCore("updateTimeSettings");
    return CoreModuleImpl::updateTimeSettings(request, source);
}

void CoreModuleImplSynchronized::serviceResourceUpdateRTD2(HORAServiceResource /*resource*/, TimezoneList data) {
    const auto lock = lockCore("serviceResourceUpdateRTD2");
    // Zone lists pushed in here carry no transaction, so an invalid id is passed; the resource
    // argument is ignored.
    processTimezoneInformation(data, zd::TransactionId(zd::TransactionId::INVALID_ID));
}

}  // namespace hora
