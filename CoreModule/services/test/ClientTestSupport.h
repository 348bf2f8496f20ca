#pragma once
// A client under test on the in-process runtime: timer manager, recording
// logger, the events it reports, and encoding of service samples.

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include "RecordingLogger.h"
#include "ac/com/runtime/Component_singleton.h"
#include "ac/com/runtime/testing.h"
#include "ac/com/runtime/testing_sync.h"
#include "ac/com/someip/serialization/Sample_codec.h"
#include "ara/log/testing.h"
#include "zd/ServiceClient.h"
#include "zd/ThreadPoolImpl.h"
#include "zd/TimerManagerImpl.h"

namespace hora::test {

using Bytes = std::vector<std::uint8_t>;
using ac::com::runtime::testing::eventually;
using Level = zd::log::LogLevel;

using ac::com::someip::serialization::decode_sample;
using ac::com::someip::serialization::encode_sample;

/// What a client reported through the callbacks of zd::ServiceClient.
class ReportedEvents {
public:
    void timeout(zd::ServiceTimeout value) {
        std::lock_guard<std::mutex> lock(mutex_);
        timeouts_.push_back(value);
    }
    void error(zd::ServiceErrorStatus status, zd::ServiceMethodId method) {
        std::lock_guard<std::mutex> lock(mutex_);
        errors_.push_back({status, method});
    }
    std::vector<zd::ServiceTimeout> timeouts() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return timeouts_;
    }
    std::vector<std::pair<zd::ServiceErrorStatus, zd::ServiceMethodId>> errors() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return errors_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<zd::ServiceTimeout> timeouts_;
    std::vector<std::pair<zd::ServiceErrorStatus, zd::ServiceMethodId>> errors_;
};

/// The runtime, a started pool with its timer manager and a logger.
class ClientEnvironment {
public:
    ClientEnvironment() { pool->start(); }
    ~ClientEnvironment() {
        timers.reset();
        pool->stop();
    }

    /// Initializes `client` as the core does, with short supervision times.
    template <class Client>
    void setUp(Client& client, unsigned int serviceTimeoutMs = 300) {
        client.setLogger(logger);
        client.initialize();
        client.setTimerManager(timers);
        client.setInitialServiceTimeout(serviceTimeoutMs);
        client.setGeneralServiceTimeout(serviceTimeoutMs);
        client.setTimeoutCallback([this](const zd::ServiceTimeoutEvent& e) { events.timeout(e.timeout); });
        client.setErrorCallback(
            [this](const zd::TransactionId&, const zd::ServiceErrorEvent& e) { events.error(e.status, e.methodId); });
    }

    bool reported(zd::ServiceTimeout value) {
        return eventually([&] {
            auto all = events.timeouts();
            return !all.empty() && all.back() == value;
        });
    }
    bool logged(Level level, const std::string& text) {
        return eventually([&] { return logger->count(level, text) > 0; });
    }

    // The runtime's traces only when something goes wrong.
    ara::log::testing::ScopedThreshold threshold{ara::log::LogLevel::kWarn};
    ac::com::runtime::Component_singleton runtime{false, ""};
    std::shared_ptr<zd::ThreadPoolImpl> pool = std::make_shared<zd::ThreadPoolImpl>(2);
    std::shared_ptr<zd::TimerManagerImpl> timers = std::make_shared<zd::TimerManagerImpl>(pool);
    std::shared_ptr<RecordingLogger> logger = std::make_shared<RecordingLogger>();
    ReportedEvents events;
};

}  // namespace hora::test
