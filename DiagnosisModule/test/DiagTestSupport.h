#pragma once
// Helpers of the diagnosis tests: events, a runtime per test, a state
// manager with a chosen time zone and a core that records customer times.

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "RecordingLogger.h"
#include "ac/com/runtime/Component_singleton.h"
#include "hora/InMemoryStateManager.h"
#include "hora/TimeInInterface.h"
#include "zd/ServiceEvents.h"

namespace hora {
namespace diag {
namespace test {

inline zd::ServiceTimeoutEvent timeoutEvent(zd::ServiceTimeout timeout, std::uint16_t serviceId) {
    zd::ServiceTimeoutEvent e;
    e.timeout = timeout;
    e.serviceId = serviceId;
    return e;
}

inline zd::ServiceErrorEvent errorEvent(zd::ServiceErrorStatus status, std::uint16_t serviceId,
                                        std::uint16_t methodId) {
    zd::ServiceErrorEvent e;
    e.status = status;
    e.serviceId = serviceId;
    e.methodId = methodId;
    return e;
}

inline zd::ServiceImplausibleEvent implausibleEvent(zd::ServiceImplausibleStatus status, std::uint16_t serviceId,
                                                    std::uint16_t methodId) {
    zd::ServiceImplausibleEvent e;
    e.status = status;
    e.serviceId = serviceId;
    e.methodId = methodId;
    return e;
}

/// A test with the in-process communication runtime (skeletons need it).
class WithRuntime : public ::testing::Test {
protected:
    WithRuntime() : runtime_(std::make_unique<ac::com::runtime::Component_singleton>(false, "")) {}
    std::unique_ptr<ac::com::runtime::Component_singleton> runtime_;
};

/// The core's entry as diagnosis uses it: records every customer-time
/// request, or throws `failure` when it is set.
class RecordingTimeIn : public TimeInInterface {
public:
    struct Call {
        HORA_DT_updateTime_struct request;
        InputInterfaceType source;
    };

    HORA_DT_time_struct updateCustomerTime(const HORA_DT_updateTime_struct& request,
                                           InputInterfaceType source) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!failure.empty()) throw std::logic_error(failure);
        calls_.push_back({request, source});
        return HORA_DT_time_struct{};
    }
    HORA_DT_timeSettings_struct updateTimeSettings(const HORA_DT_updateTimeSettings_struct&,
                                                   InputInterfaceType) override {
        return HORA_DT_timeSettings_struct{};
    }
    std::vector<Call> calls() {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }
    std::string failure;  // set before the code under test runs

private:
    std::mutex mutex_;
    std::vector<Call> calls_;
};

}  // namespace test
}  // namespace diag
}  // namespace hora
