/*
 * Tests ServiceClient's timeout supervision and its timeout, error and implausible events.
 * TestClient exposes the protected fire and timer members, turns the life-cycle operations into
 * no-ops and records every customTimeout query, which it can answer with a veto. EventLog attaches
 * all three callbacks and stores their events under one mutex with a condition variable, so a test
 * can wait, with a bound, for events raised on timer threads. The fixture starts a thread pool,
 * builds a timer manager on it and stops the pool at the end. A timeout state is reported only
 * when it changes, while errors and implausibles are reported on every call.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "zd/ServiceClient.h"
#include "zd/ThreadPoolImpl.h"
#include "zd/TimerManagerImpl.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using zd::ServiceErrorStatus;
using zd::ServiceImplausibleStatus;
using zd::ServiceTimeout;

// Exposes the supervision to the tests, as a derived client drives it.
class TestClient : public zd::ServiceClient {
public:
    using ServiceClient::ServiceClient;
    // endSupervision runs here while asked_ and its mutex still exist; by the time the base
    // destructor runs, these members are already destroyed.
    ~TestClient() override { endSupervision(); }

    using ServiceClient::fireError;
    using ServiceClient::fireImplausible;
    using ServiceClient::fireTimeout;
    using ServiceClient::resetTimeoutStatus;
    using ServiceClient::startGeneralTimeoutTimer;
    using ServiceClient::startInitialTimeoutTimer;
    using ServiceClient::stopTimeoutTimer;

    // Life-cycle operations do nothing and succeed, so only supervision is exercised.
    bool initialize() override { return true; }
    bool reinitialize() override { return true; }
    bool start() override { return true; }
    bool stop() override { return true; }
    bool shutdown() override { return true; }

    // Asked before an expiry is applied; returning false vetoes it. The veto test shows a vetoed
    // expiry keeps the state and raises no event. Each query is recorded, vetoed or not.
    bool customTimeout(ServiceTimeout timeout) override {
        const bool allow = !veto.load();  // decided before a waiting test sees the call
        {
            std::lock_guard<std::mutex> lock(askedMutex_);
            asked_.push_back(timeout);
        }
        // Notified after the lock is released; waitAsked re-checks the count under the lock.
        askedChanged_.notify_all();
        return allow;
    }

    std::vector<ServiceTimeout> asked() {
        std::lock_guard<std::mutex> lock(askedMutex_);
        return asked_;
    }
    // Waits at most three seconds, returning false on time-out instead of hanging.
    bool waitAsked(std::size_t count) {
        std::unique_lock<std::mutex> lock(askedMutex_);
        return askedChanged_.wait_for(lock, 3s, [&] { return asked_.size() >= count; });
    }

    // Atomic because the test writes it while a timer thread may read it in customTimeout.
    std::atomic<bool> veto{false};

private:
    std::mutex askedMutex_;
    std::condition_variable askedChanged_;
    std::vector<ServiceTimeout> asked_;
};

// Overrides the identity getters, so its events carry fixed values, while a plain client's events
// carry zeros and an empty address.
class IdentifiedClient : public TestClient {
public:
    std::uint16_t getServiceId() override { return 0x6040; }
    zd::net::IpAddress getServiceServerIpAddress() override { return zd::net::IpAddress{4, {192, 168, 0, 1}}; }
    zd::net::Port getServiceServerPort() override { return 30501; }
};

// Collects the events of a client's callbacks; waits for them with a bound.
class EventLog {
public:
    // Keeps the arrival time so tests can check that an expiry came no earlier than its duration.
    struct Timeout {
        zd::ServiceTimeoutEvent event;
        Clock::time_point when;
    };

    // The callbacks capture this, so the log must outlive any call into them; the destruction test
    // declares its log before the client for that reason.
    void attach(zd::ServiceClient& client) {
        client.setTimeoutCallback([this](const zd::ServiceTimeoutEvent& event) {
            // The inner lambda captures event by reference, which stays valid because add calls it
            // before returning.
            add([&] { timeouts_.push_back({event, Clock::now()}); });
        });
        client.setErrorCallback([this](const zd::TransactionId& id, const zd::ServiceErrorEvent& event) {
            add([&] { errors_.emplace_back(id, event); });
        });
        client.setImplausibleCallback([this](const zd::TransactionId& id, const zd::ServiceImplausibleEvent& event) {
            add([&] { implausibles_.emplace_back(id, event); });
        });
    }

    bool waitForTimeouts(std::size_t count, std::chrono::milliseconds bound = 3s) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, bound, [&] { return timeouts_.size() >= count; });
    }
    std::vector<Timeout> timeouts() {
        std::lock_guard<std::mutex> lock(mutex_);
        return timeouts_;
    }
    // Takes a copy through timeouts() and extracts the values outside the lock.
    std::vector<ServiceTimeout> timeoutValues() {
        std::vector<ServiceTimeout> values;
        for (const auto& t : timeouts()) values.push_back(t.event.timeout);
        return values;
    }
    std::vector<std::pair<zd::TransactionId, zd::ServiceErrorEvent>> errors() {
        std::lock_guard<std::mutex> lock(mutex_);
        return errors_;
    }
    std::vector<std::pair<zd::TransactionId, zd::ServiceImplausibleEvent>> implausibles() {
        std::lock_guard<std::mutex> lock(mutex_);
        return implausibles_;
    }

private:
    // Runs the append under mutex_ and notifies after releasing it, waking any waitForTimeouts.
    template <typename F>
    void add(F&& f) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            f();
        }
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Timeout> timeouts_;
    std::vector<std::pair<zd::TransactionId, zd::ServiceErrorEvent>> errors_;
    std::vector<std::pair<zd::TransactionId, zd::ServiceImplausibleEvent>> implausibles_;
};

// The pool is started before any test body and stopped in the destructor body, before the members
// are destroyed.
class ServiceClientTest : public ::testing::Test {
protected:
    ServiceClientTest() { pool_->start(); }
    ~ServiceClientTest() override { pool_->stop(); }

    std::shared_ptr<zd::ThreadPoolImpl> pool_ = std::make_shared<zd::ThreadPoolImpl>(2);
    std::shared_ptr<zd::TimerManagerImpl> timers_ = std::make_shared<zd::TimerManagerImpl>(pool_);
    EventLog events_;
};

// A state equal to the last reported one is not reported again. Tracing {I, A, G, G, A, A}: I, A
// and G are new, the second G is dropped, A is new again and the last A is dropped, giving {I, A,
// G, A}. NO_INFORMATION at first matches the initial state and is dropped, but after A it is a
// change.
TEST_F(ServiceClientTest, TimeoutStateIsReportedOncePerChange) {
    struct Case {
        std::string name;
        std::vector<ServiceTimeout> fired;
        std::vector<ServiceTimeout> reported;
    };
    const auto A = ServiceTimeout::SERVICE_AVAILABLE;
    const auto G = ServiceTimeout::GENERAL_SERVICE_TIMEOUT;
    const auto I = ServiceTimeout::INITIAL_SERVICE_TIMEOUT;
    const auto N = ServiceTimeout::NO_INFORMATION;
    const std::vector<Case> cases{
        {"available twice", {A, A}, {A}},
        {"lost and back", {I, A, G, G, A, A}, {I, A, G, A}},
        {"initial state is not reported", {N, A, N}, {A, N}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh client and log per case, so each case starts from the initial state.
        TestClient client(timers_);
        EventLog log;
        log.attach(client);
        for (auto timeout : c.fired) client.fireTimeout(timeout);
        EXPECT_EQ(log.timeoutValues(), c.reported);
        EXPECT_EQ(client.getTimeoutStatus(), c.fired.back());
    }
}

// A fire without a callback still updates the state and is not replayed later. resetTimeoutStatus
// itself reports nothing, but after it the same state counts as a change again.
TEST_F(ServiceClientTest, StateReportedWithoutCallbackIsNotRepeatedLater) {
    TestClient client(timers_);
    client.fireTimeout(ServiceTimeout::SERVICE_AVAILABLE);  // dropped: no callback yet
    EXPECT_EQ(client.getTimeoutStatus(), ServiceTimeout::SERVICE_AVAILABLE);
    events_.attach(client);
    client.fireTimeout(ServiceTimeout::SERVICE_AVAILABLE);
    EXPECT_TRUE(events_.timeouts().empty());
    client.resetTimeoutStatus();
    EXPECT_TRUE(events_.timeouts().empty());
    client.fireTimeout(ServiceTimeout::SERVICE_AVAILABLE);
    EXPECT_EQ(events_.timeoutValues(), std::vector<ServiceTimeout>{ServiceTimeout::SERVICE_AVAILABLE});
}

// Both clients must report each error and implausible call, even with equal contents. A default
// TransactionId arrives with INVALID_ID.
TEST_F(ServiceClientTest, EventsCarryTheClientsIdentityAndRepeat) {
    IdentifiedClient identified;
    TestClient plain;
    // The cast gives the initializer list one element type.
    for (TestClient* client : {static_cast<TestClient*>(&identified), &plain}) {
        EventLog log;
        log.attach(*client);
        client->fireTimeout(ServiceTimeout::SERVICE_AVAILABLE);
        client->fireError(17, ServiceErrorStatus::ERROR, 2);
        client->fireError(18, ServiceErrorStatus::ERROR, 2);
        client->fireImplausible(19, ServiceImplausibleStatus::IMPLAUSIBLE, 3);
        client->fireImplausible(zd::TransactionId(), ServiceImplausibleStatus::IMPLAUSIBLE, 3);

        const bool isIdentified = client == &identified;
        const std::uint16_t id = isIdentified ? 0x6040 : 0;
        const zd::net::IpAddress address = isIdentified ? zd::net::IpAddress{4, {192, 168, 0, 1}} : zd::net::IpAddress{};
        const zd::net::Port port = isIdentified ? 30501 : 0;

        ASSERT_EQ(log.timeouts().size(), 1u);
        EXPECT_EQ(log.timeouts()[0].event.serviceId, id);
        EXPECT_EQ(log.timeouts()[0].event.serverIpAddress, address);
        EXPECT_EQ(log.timeouts()[0].event.serverPort, port);
        const auto errors = log.errors();
        ASSERT_EQ(errors.size(), 2u);
        EXPECT_EQ(errors[0].first, zd::TransactionId(17));
        EXPECT_EQ(errors[1].first, zd::TransactionId(18));
        EXPECT_EQ(errors[1].second.status, ServiceErrorStatus::ERROR);
        EXPECT_EQ(errors[1].second.serviceId, id);
        EXPECT_EQ(errors[1].second.methodId, 2);
        EXPECT_EQ(errors[1].second.serverIpAddress, address);
        EXPECT_EQ(errors[1].second.serverPort, port);
        const auto implausibles = log.implausibles();
        ASSERT_EQ(implausibles.size(), 2u);
        EXPECT_EQ(implausibles[0].first, zd::TransactionId(19));
        EXPECT_EQ(implausibles[1].first.value, zd::TransactionId::INVALID_ID);
        EXPECT_EQ(implausibles[1].second.status, ServiceImplausibleStatus::IMPLAUSIBLE);
        EXPECT_EQ(implausibles[1].second.serviceId, id);
        EXPECT_EQ(implausibles[1].second.methodId, 3);
    }
}

// Events raised before attach are dropped and not replayed, and a null error callback drops later
// errors.
TEST_F(ServiceClientTest, EventsWithoutCallbackAreDropped) {
    TestClient client(timers_);
    client.fireError(1, ServiceErrorStatus::ERROR, 1);
    client.fireImplausible(1, ServiceImplausibleStatus::IMPLAUSIBLE, 1);
    events_.attach(client);
    client.setErrorCallback(nullptr);
    client.fireError(1, ServiceErrorStatus::ERROR, 1);
    EXPECT_TRUE(events_.errors().empty());
}

// The long general duration keeps a general expiry out of the wait. The initial one must arrive no
// earlier than 60 ms after the start, set the state and ask customTimeout exactly once.
TEST_F(ServiceClientTest, InitialSupervisionExpiresAfterItsDuration) {
    TestClient client(timers_);
    events_.attach(client);
    client.setInitialServiceTimeout(60);
    client.setGeneralServiceTimeout(5000);
    const auto started = Clock::now();
    client.startInitialTimeoutTimer();
    ASSERT_TRUE(events_.waitForTimeouts(1));
    EXPECT_GE(events_.timeouts()[0].when - started, 60ms);
    EXPECT_EQ(events_.timeoutValues(), std::vector<ServiceTimeout>{ServiceTimeout::INITIAL_SERVICE_TIMEOUT});
    EXPECT_EQ(client.getTimeoutStatus(), ServiceTimeout::INITIAL_SERVICE_TIMEOUT);
    EXPECT_EQ(client.asked(), std::vector<ServiceTimeout>{ServiceTimeout::INITIAL_SERVICE_TIMEOUT});
}

// Only GENERAL is reported, no earlier than 150 ms after the general start. So starting the
// general timer replaced the 30 ms initial one instead of running beside it.
TEST_F(ServiceClientTest, GeneralSupervisionReplacesTheRunningInitialOne) {
    TestClient client(timers_);
    events_.attach(client);
    client.setInitialServiceTimeout(30);
    client.setGeneralServiceTimeout(150);
    client.startInitialTimeoutTimer();
    const auto started = Clock::now();
    client.startGeneralTimeoutTimer();
    ASSERT_TRUE(events_.waitForTimeouts(1));
    EXPECT_GE(events_.timeouts()[0].when - started, 150ms);
    EXPECT_EQ(events_.timeoutValues(), std::vector<ServiceTimeout>{ServiceTimeout::GENERAL_SERVICE_TIMEOUT});
}

TEST_F(ServiceClientTest, StoppedSupervisionDoesNotExpire) {
    TestClient client(timers_);
    events_.attach(client);
    client.setInitialServiceTimeout(20);
    client.setGeneralServiceTimeout(120);
    // Stopping before the 20 ms deadline means exactly two events arrive and no INITIAL appears
    // between them.
    client.startInitialTimeoutTimer();
    client.stopTimeoutTimer();
    client.fireTimeout(ServiceTimeout::SERVICE_AVAILABLE);
    // The later general expiry shows the timer thread passed the initial deadline.
    client.startGeneralTimeoutTimer();
    ASSERT_TRUE(events_.waitForTimeouts(2));
    EXPECT_EQ(events_.timeoutValues(),
              (std::vector<ServiceTimeout>{ServiceTimeout::SERVICE_AVAILABLE, ServiceTimeout::GENERAL_SERVICE_TIMEOUT}));
}

// The first, vetoed expiry asks customTimeout but leaves AVAILABLE and the single event. The
// second, allowed one reports GENERAL, so customTimeout was asked once per expiry.
TEST_F(ServiceClientTest, VetoedExpiryLeavesTheStateAndRaisesNothing) {
    TestClient client(timers_);
    events_.attach(client);
    client.fireTimeout(ServiceTimeout::SERVICE_AVAILABLE);
    client.setGeneralServiceTimeout(10);
    client.veto = true;
    client.startGeneralTimeoutTimer();
    ASSERT_TRUE(client.waitAsked(1));
    EXPECT_EQ(client.getTimeoutStatus(), ServiceTimeout::SERVICE_AVAILABLE);
    EXPECT_EQ(events_.timeouts().size(), 1u);

    client.veto = false;
    client.startGeneralTimeoutTimer();
    ASSERT_TRUE(events_.waitForTimeouts(2));
    EXPECT_EQ(events_.timeoutValues(),
              (std::vector<ServiceTimeout>{ServiceTimeout::SERVICE_AVAILABLE, ServiceTimeout::GENERAL_SERVICE_TIMEOUT}));
    EXPECT_EQ(client.asked().size(), 2u);
}

// No initial duration is set before the start, yet the expiry must still arrive within the wait
// bound.
TEST_F(ServiceClientTest, ZeroDurationExpiresAtOnce) {
    TestClient client(timers_);
    events_.attach(client);
    client.startInitialTimeoutTimer();
    ASSERT_TRUE(events_.waitForTimeouts(1));
    EXPECT_EQ(client.getTimeoutStatus(), ServiceTimeout::INITIAL_SERVICE_TIMEOUT);
}

// A default-constructed client has no timer manager. Starting supervision throws
// std::runtime_error with this text until setTimerManager supplies one.
TEST_F(ServiceClientTest, SupervisionNeedsATimerManager) {
    TestClient client;
    events_.attach(client);
    client.setInitialServiceTimeout(10);
    try {
        client.startInitialTimeoutTimer();
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "TimerManager not set");
    }
    client.setTimerManager(timers_);
    client.startInitialTimeoutTimer();
    ASSERT_TRUE(events_.waitForTimeouts(1));
}

// Four threads report the same state after each reset. Exactly one event per round, 50 in all,
// means the change check and the report act as one step across threads.
TEST_F(ServiceClientTest, ConcurrentReportsOfOneStatePassOnce) {
    TestClient client(timers_);
    events_.attach(client);
    constexpr int rounds = 50;
    for (int round = 0; round < rounds; ++round) {
        client.resetTimeoutStatus();
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&] { client.fireTimeout(ServiceTimeout::SERVICE_AVAILABLE); });
        }
        for (auto& thread : threads) thread.join();
    }
    EXPECT_EQ(events_.timeouts().size(), static_cast<std::size_t>(rounds));
}

// No assertion: fails only by a hang (the ctest time-out), a crash or a
// sanitizer report.
TEST_F(ServiceClientTest, ClientDestroyedWhileItsSupervisionExpiresIsNotReached) {
    // Each round destroys the client right after starting a timer that is due at once, so the
    // expiry races with destruction.
    for (int i = 0; i < 20; ++i) {
        EventLog log;
        auto client = std::make_unique<TestClient>(timers_);
        log.attach(*client);
        client->startInitialTimeoutTimer();  // duration 0: due at once
        client.reset();
    }
    SUCCEED();
}

// Listed values print their names, and any other value prints its decimal number.
TEST(ServiceStatusTypes, PrintTheirNamesOrTheNumber) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {zd::toString(ServiceTimeout::NO_INFORMATION), "NO_INFORMATION"},
        {zd::toString(ServiceTimeout::INITIAL_SERVICE_TIMEOUT), "INITIAL_SERVICE_TIMEOUT"},
        {zd::toString(ServiceTimeout::GENERAL_SERVICE_TIMEOUT), "GENERAL_SERVICE_TIMEOUT"},
        {zd::toString(ServiceTimeout::SERVICE_AVAILABLE), "SERVICE_AVAILABLE"},
        {zd::toString(static_cast<ServiceTimeout>(4)), "4"},
        {zd::toString(ServiceErrorStatus::INITIAL_NO_INFORMATION), "INITIAL_NO_INFORMATION"},
        {zd::toString(ServiceErrorStatus::NO_INFORMATION), "NO_INFORMATION"},
        {zd::toString(ServiceErrorStatus::ERROR), "ERROR"},
        {zd::toString(ServiceErrorStatus::NO_ERROR), "NO_ERROR"},
        {zd::toString(static_cast<ServiceErrorStatus>(255)), "255"},
        {zd::toString(ServiceImplausibleStatus::INITIAL_NO_INFORMATION), "INITIAL_NO_INFORMATION"},
        {zd::toString(ServiceImplausibleStatus::NO_INFORMATION), "NO_INFORMATION"},
        {zd::toString(ServiceImplausibleStatus::IMPLAUSIBLE), "IMPLAUSIBLE"},
        {zd::toString(ServiceImplausibleStatus::NOT_IMPLAUSIBLE), "NOT_IMPLAUSIBLE"},
        {zd::toString(static_cast<ServiceImplausibleStatus>(9)), "9"},
    };
    for (const auto& [printed, expected] : cases) {
        EXPECT_EQ(printed, expected);
    }
}

}  // namespace
