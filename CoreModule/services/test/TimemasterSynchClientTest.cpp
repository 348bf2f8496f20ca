// The time master's client against a simulated time master on the runtime.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>

#include "ClientTestSupport.h"
#include "hora/ServiceClientTimemasterSynchImpl.h"

namespace hora::test {
namespace {

namespace dt = krg::services::timemastersynch::datatypes;
using ac::com::runtime::testing::Test_provider;
using zd::ServiceErrorStatus;
using zd::ServiceTimeout;

constexpr std::uint16_t kTimeEvent = 2;
constexpr std::uint16_t kSetCustomerTimeOffset = 2;

dt::DT_time_struct utcTime(std::uint32_t second) {
    dt::DT_time_struct t;
    t.type = dt::DT_TimemasterSynch_time_type{2};
    t.year = 2026u;
    t.second = second;
    return t;
}

/// Exposes the receive steps so a test can act between check and processing,
/// and can hold the next `time` handler before it takes the proxy lock.
class TestableClient : public ServiceClientTimemasterSynchImpl {
public:
    using ServiceClientTimemasterSynchImpl::checkReceivedTime;
    using ServiceClientTimemasterSynchImpl::processReceivedTime;

    void receivedTime() override {
        if (holdNextHandler.exchange(false)) {
            handlerEntered.open();
            if (!handlerMayGoOn.wait() || abandonHandler) return;
        }
        ServiceClientTimemasterSynchImpl::receivedTime();
    }
    std::atomic<bool> holdNextHandler{false};
    std::atomic<bool> abandonHandler{false};
    ac::com::runtime::testing::Latch handlerEntered, handlerMayGoOn;

    /// True when the proxy lock is free and the proxy gone.
    bool proxyTakenOut() {
        std::unique_lock<std::mutex> lock(proxyMutex_, std::try_to_lock);
        return lock.owns_lock() && !proxy_;
    }
    /// True once the platform reports all three fields subscribed.
    bool subscribed() {
        std::lock_guard<std::mutex> lock(proxyMutex_);
        using ac::com::cpp_binding::Subscription_state;
        return proxy_ && proxy_->time.GetSubscriptionState() == Subscription_state::subscribed &&
               proxy_->standbytime.GetSubscriptionState() == Subscription_state::subscribed &&
               proxy_->atRequest.GetSubscriptionState() == Subscription_state::subscribed;
    }
};

class TimemasterSynchClient : public ::testing::Test {
protected:
    void SetUp() override {
        env.setUp(*client);
        client->registerTimeCallback([this](std::shared_ptr<std::vector<TimemasterSynch_Time>> list) {
            if (throwInCallback) throw std::runtime_error("boom");
            std::lock_guard<std::mutex> lock(mutex);
            received.push_back(list);
        });
    }
    void TearDown() override {
        client->stop();
        client->shutdown();
        // An answer being handled holds the client; its report must be done
        // before the recorded events go.
        EXPECT_TRUE(eventually([&] { return client.use_count() == 1; }));
    }

    std::size_t receivedCount() {
        std::lock_guard<std::mutex> lock(mutex);
        return received.size();
    }

    /// Offers the master and waits until the client subscribed `time`.
    void offerAndFind() {
        master.offer();
        ASSERT_TRUE(client->start());
        ASSERT_TRUE(env.reported(ServiceTimeout::SERVICE_AVAILABLE));
        ASSERT_TRUE(eventually([&] { return client->subscribed(); }));
    }

    bool pushTime(const std::vector<dt::DT_time_struct>& list) { return master.notify(kTimeEvent, encode_sample(list)); }

    ClientEnvironment env;
    Test_provider master{krg::services::timemastersynch::TimemasterSynch::service_name, "1"};
    std::shared_ptr<TestableClient> client = std::make_shared<TestableClient>();
    std::mutex mutex;
    std::vector<std::shared_ptr<std::vector<TimemasterSynch_Time>>> received;
    std::atomic<bool> throwInCallback{false};
};

TEST_F(TimemasterSynchClient, ReceivedTimesReachTheCoreOnlyWhenTheyChange) {
    offerAndFind();
    EXPECT_TRUE(env.logger->count(Level::VERBOSE, "Service handles changed, TimemasterSynch available handles: 1"));
    ASSERT_TRUE(pushTime({utcTime(1), utcTime(2)}));
    ASSERT_TRUE(eventually([&] { return receivedCount() == 1; }));
    EXPECT_EQ(received[0]->size(), 2u);
    EXPECT_EQ(received[0]->at(1).second, 2u);
    EXPECT_EQ(received[0]->at(1).type, 2u);
    EXPECT_FALSE(received[0]->at(1).month.has_value());

    // The same records in another order are no change.
    ASSERT_TRUE(pushTime({utcTime(2), utcTime(1)}));
    ASSERT_TRUE(env.logged(Level::VERBOSE, "Update discarded: No modification of converted TimemasterSynch/Time detected."));
    // A member that becomes present is a change.
    auto withMonth = utcTime(2);
    withMonth.month = 0u;
    ASSERT_TRUE(pushTime({utcTime(1), withMonth}));
    ASSERT_TRUE(eventually([&] { return receivedCount() == 2; }));
    // An empty list is accepted like any other.
    ASSERT_TRUE(pushTime({}));
    ASSERT_TRUE(eventually([&] { return receivedCount() == 3; }));
    EXPECT_TRUE(received[2]->empty());
}

TEST_F(TimemasterSynchClient, AThrowingCoreCallbackIsLoggedAndTheNextSampleGetsThrough) {
    offerAndFind();
    throwInCallback = true;
    ASSERT_TRUE(pushTime({utcTime(1)}));
    ASSERT_TRUE(env.logged(Level::ERROR,
                           "Caught exception: boom File:CoreModule/services/TimemasterSynch/"
                           "ServiceClientTimemasterSynchImpl Line:"));
    throwInCallback = false;
    // The refused list was not kept, so the same list gets through now.
    ASSERT_TRUE(pushTime({utcTime(1)}));
    ASSERT_TRUE(eventually([&] { return receivedCount() == 1; }));
}

TEST_F(TimemasterSynchClient, NotificationsThatCannotBeUsedAreDiscardedWithTheirTexts) {
    // Without a proxy.
    client->receivedTime();
    client->receivedStandbytime();
    EXPECT_EQ(env.logger->count(Level::WARN,
                                "Update discarded: TimemasterSynch/Time received update  without a valid proxy!"),
              1u);
    EXPECT_EQ(env.logger->count(Level::WARN,
                                "Update discarded: TimemasterSynch/Standbytime received update  without a valid proxy!"),
              1u);
    offerAndFind();
    // Nothing new in the cache.
    client->receivedAtRequest();
    EXPECT_EQ(env.logger->count(Level::WARN, "Update discarded: TimemasterSynch/AtRequest received an empty update!"),
              1u);
}

TEST_F(TimemasterSynchClient, ASampleWhoseProxyWentAfterTheCheckIsDropped) {
    offerAndFind();
    ASSERT_TRUE(pushTime({utcTime(5)}));
    ASSERT_TRUE(eventually([&] { return receivedCount() == 1; }));
    // A shutdown between a handler's check and its processing removes the proxy.
    ASSERT_TRUE(client->stop());
    ASSERT_TRUE(client->shutdown());
    client->processReceivedTime();
    EXPECT_EQ(receivedCount(), 1u);
    EXPECT_EQ(env.logger->count(Level::WARN,
                                "Update discarded: TimemasterSynch/Time received update  without a valid proxy!"),
              1u);
}

TEST_F(TimemasterSynchClient, AvailabilityIsSupervisedWithTheServiceTimeouts) {
    ASSERT_TRUE(client->start());
    ASSERT_TRUE(env.reported(ServiceTimeout::INITIAL_SERVICE_TIMEOUT));
    EXPECT_TRUE(env.logger->count(Level::VERBOSE, "Service handles changed, TimemasterSynch available handles: 0"));
    master.offer();
    ASSERT_TRUE(env.reported(ServiceTimeout::SERVICE_AVAILABLE));
    ASSERT_TRUE(eventually([&] { return client->subscribed(); }));
    ASSERT_TRUE(pushTime({utcTime(1)}));
    ASSERT_TRUE(eventually([&] { return receivedCount() == 1; }));

    master.stop_offer();
    ASSERT_TRUE(env.logged(Level::VERBOSE, "Service handles gone: TimemasterSynch"));
    ASSERT_TRUE(env.reported(ServiceTimeout::GENERAL_SERVICE_TIMEOUT));
    EXPECT_EQ(client->getCurrentTime(), nullptr);  // dropped with the timeout

    master.offer();
    ASSERT_TRUE(env.reported(ServiceTimeout::SERVICE_AVAILABLE));
    ASSERT_TRUE(eventually([&] { return client->subscribed(); }));
    // The same list as before the loss counts as new.
    ASSERT_TRUE(pushTime({utcTime(1)}));
    ASSERT_TRUE(eventually([&] { return receivedCount() == 2; }));
    EXPECT_EQ(env.events.timeouts(),
              (std::vector<ServiceTimeout>{ServiceTimeout::INITIAL_SERVICE_TIMEOUT, ServiceTimeout::SERVICE_AVAILABLE,
                                           ServiceTimeout::GENERAL_SERVICE_TIMEOUT, ServiceTimeout::SERVICE_AVAILABLE}));
}

/// Keeps the runtime's finder thread busy in a search of its own, so that
/// the reports of every other search wait until the object goes.
class HeldFinder {
public:
    explicit HeldFinder(const std::string& service) {
        search_ = ac::com::runtime::Component_singleton::get_service_finder().start_search(
            [this](std::vector<eb::com::runtime::Service_handle>) {
                if (!holding_.exchange(false)) return true;
                entered_.open();
                released_.wait(std::chrono::seconds(10));
                return true;
            },
            service, eb::com::runtime::Instance_id::Any);
    }
    ~HeldFinder() {
        released_.open();
        search_.reset();
    }
    bool holding() { return entered_.wait(); }

private:
    std::atomic<bool> holding_{true};
    ac::com::runtime::testing::Latch entered_, released_;
    std::shared_ptr<eb::com::runtime::Service_finder::Subscription_handle> search_;
};

TEST_F(TimemasterSynchClient, AServiceMissingAfterSuspendAndResumeIsReportedAgain) {
    offerAndFind();
    ASSERT_TRUE(client->stop());
    ASSERT_TRUE(client->reinitialize());
    master.stop_offer();
    {
        // No handle list reaches the restarted search: the availability from
        // before the stop must not veto the initial timeout.
        HeldFinder finder(krg::services::timemastersynch::TimemasterSynch::service_name);
        ASSERT_TRUE(finder.holding());
        ASSERT_TRUE(client->start());
        ASSERT_TRUE(env.reported(ServiceTimeout::INITIAL_SERVICE_TIMEOUT));
    }
    // The empty list held back until now means the handles are gone.
    ASSERT_TRUE(env.reported(ServiceTimeout::GENERAL_SERVICE_TIMEOUT));
    EXPECT_EQ(env.events.timeouts(),
              (std::vector<ServiceTimeout>{ServiceTimeout::SERVICE_AVAILABLE, ServiceTimeout::INITIAL_SERVICE_TIMEOUT,
                                           ServiceTimeout::GENERAL_SERVICE_TIMEOUT}));
}

// The proxy's destruction waits for a running receive handler, which takes
// the proxy lock next: shutdown must not hold that lock meanwhile.
TEST_F(TimemasterSynchClient, ShutdownEndsWhileARunningHandlerWaitsForTheProxy) {
    offerAndFind();
    client->holdNextHandler = true;
    ASSERT_TRUE(pushTime({utcTime(1)}));
    ASSERT_TRUE(client->handlerEntered.wait());
    ASSERT_TRUE(client->stop());
    std::atomic<bool> shutDown{false};
    std::thread owner([&] { shutDown = client->shutdown(); });
    const bool lockFree = eventually([&] { return client->proxyTakenOut(); }, std::chrono::seconds(2));
    // Held under the lock, the proxy would wait for the handler for ever.
    client->abandonHandler = !lockFree;
    client->handlerMayGoOn.open();
    owner.join();
    ASSERT_TRUE(lockFree) << "shutdown held the proxy lock while the proxy waited for the handler";
    EXPECT_TRUE(shutDown.load());
    EXPECT_EQ(env.logger->count(Level::WARN,
                                "Update discarded: TimemasterSynch/Time received update  without a valid proxy!"),
              1u);
    EXPECT_EQ(receivedCount(), 0u);
}

TEST_F(TimemasterSynchClient, LifeCycleRefusesCallsOutOfOrder) {
    EXPECT_FALSE(client->initialize());
    EXPECT_FALSE(client->stop());
    EXPECT_FALSE(client->reinitialize());
    ASSERT_TRUE(client->start());
    EXPECT_FALSE(client->start());
    EXPECT_FALSE(client->shutdown());
    EXPECT_FALSE(client->reinitialize());
    ASSERT_TRUE(client->stop());
    ASSERT_TRUE(client->reinitialize());
    ASSERT_TRUE(client->shutdown());
    EXPECT_EQ(client->getStatus(), zd::Service::STATUS_CREATED);
}

// --- SET requests ------------------------------------------------------------

std::shared_ptr<std::vector<TimemasterSynch_CustomerTimeOffset>> offsetList(std::int32_t seconds) {
    TimemasterSynch_CustomerTimeOffset offset;
    offset.elementId = 1u;
    offset.sequenceNr = 7;
    offset.offset = seconds;
    return std::make_shared<std::vector<TimemasterSynch_CustomerTimeOffset>>(1, offset);
}

constexpr auto kCustomerOffsetSet = ServiceClientTimemasterSynch::METHOD_ID__CUSTOMERTIMEOFFSET_SET;

TEST_F(TimemasterSynchClient, SetAnswersAreReportedAsTheMethodsErrorStatus) {
    struct Case {
        const char* what;
        std::uint8_t code;  // 0: the master echoes the request
        ServiceErrorStatus expected;
        const char* log;
    };
    const Case cases[] = {
        // An answer may come before or after the request counts as started: no text to check.
        {"answered", 0, ServiceErrorStatus::NO_ERROR, nullptr},
        // An error answer is a failure also for requests without a callback.
        {"error answer", 0x81, ServiceErrorStatus::ERROR,
         "Response error: SET TimemasterSynch/CustomerTimeOffset, tid: 4 : Transport exception"},
        {"answered again", 0, ServiceErrorStatus::NO_ERROR, nullptr},
    };
    std::atomic<std::uint8_t> code{0};
    master.set_method_handler(kSetCustomerTimeOffset, [&](const Bytes& request) {
        return std::make_pair(code.load(), code.load() == 0 ? request : Bytes{});
    });
    offerAndFind();
    std::size_t expectedEvents = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        code = c.code;
        // The master answers at once, but a loaded machine can hold the answer
        // back for a good while: the answer time must not decide the status.
        EXPECT_TRUE(client->requestSetCustomerTimeOffset(offsetList(-60), std::chrono::seconds(10), 4, nullptr));
        ++expectedEvents;
        ASSERT_TRUE(eventually([&] { return env.events.errors().size() == expectedEvents; }));
        EXPECT_EQ(env.events.errors().back(), std::make_pair(c.expected, kCustomerOffsetSet));
        if (c.log != nullptr) {
            EXPECT_TRUE(env.logged(Level::ERROR, c.log));
        }
    }
    EXPECT_TRUE(client->openCustomerTimeOffsetRequestIds().empty());
}

TEST_F(TimemasterSynchClient, AnUnansweredSetTimesOutAndItsLateAnswerIsDropped) {
    offerAndFind();
    client->requestSetCustomerTimeOffset(offsetList(1), std::chrono::milliseconds(50), zd::TransactionId(), nullptr);
    auto request = master.wait_request();
    ASSERT_TRUE(request);
    ASSERT_TRUE(env.logged(Level::ERROR, "Timeout: SET TimemasterSynch/CustomerTimeOffset, tid: INVALID_ID"));
    ASSERT_TRUE(eventually([&] { return !env.events.errors().empty(); }));
    EXPECT_EQ(env.events.errors(), (std::vector<std::pair<ServiceErrorStatus, zd::ServiceMethodId>>{
                                       {ServiceErrorStatus::ERROR, kCustomerOffsetSet}}));
    request->reply(0, request->payload);
    ASSERT_TRUE(env.logged(Level::WARN,
                           "Response after timeout: SET TimemasterSynch/CustomerTimeOffset, tid: INVALID_ID "
                           "Response dropped!"));
    EXPECT_EQ(env.events.errors().size(), 1u);
}

TEST_F(TimemasterSynchClient, AnswersFindTheirOwnRequestInAnyOrderAndCallTheCallback) {
    offerAndFind();
    std::mutex answersMutex;
    std::vector<std::int32_t> answered;
    auto callback = [&](zd::TransactionId, std::shared_ptr<std::vector<TimemasterSynch_CustomerTimeOffset>> values) {
        std::lock_guard<std::mutex> lock(answersMutex);
        answered.push_back(*values->at(0).offset);
    };
    for (std::int32_t seconds : {10, 20, 30}) {
        client->requestSetCustomerTimeOffset(offsetList(seconds), std::chrono::seconds(5), 1, callback);
    }
    EXPECT_EQ(client->openCustomerTimeOffsetRequestIds(), (std::vector<zd::ServiceRequestId>{0, 1, 2}));
    std::vector<ac::com::runtime::testing::Request> requests;
    for (int i = 0; i < 3; ++i) {
        auto r = master.wait_request();
        ASSERT_TRUE(r);
        requests.push_back(std::move(*r));
    }
    requests[2].reply(0, requests[2].payload);
    requests[0].reply(0, requests[0].payload);
    requests[1].reply(0, requests[1].payload);
    ASSERT_TRUE(eventually([&] {
        std::lock_guard<std::mutex> lock(answersMutex);
        return answered.size() == 3;
    }));
    EXPECT_TRUE(client->openCustomerTimeOffsetRequestIds().empty());
    std::lock_guard<std::mutex> lock(answersMutex);
    EXPECT_EQ(answered, (std::vector<std::int32_t>{30, 10, 20}));
}

TEST_F(TimemasterSynchClient, SetsWithoutProxyOrServiceFailWithoutLeavingARecord) {
    client->requestSetNextDstChange(std::make_shared<std::vector<TimemasterSynch_NextDstChange>>(1),
                                    std::chrono::seconds(5), 3, nullptr);
    EXPECT_EQ(env.logger->count(Level::ERROR,
                                "Proxy not initialized. Request SET TimemasterSynch/NextDstChange dropped!"),
              1u);
    // The core learns that no answer can come for this offset.
    EXPECT_FALSE(client->requestSetCustomerTimeOffset(offsetList(1), std::chrono::seconds(5), 8, nullptr));
    EXPECT_EQ(env.logger->count(Level::ERROR,
                                "Proxy not initialized. Request SET TimemasterSynch/CustomerTimeOffset dropped!"),
              1u);
    EXPECT_TRUE(env.events.errors().empty());

    offerAndFind();
    master.stop_offer();
    ASSERT_TRUE(env.logged(Level::VERBOSE, "Service handles gone: TimemasterSynch"));
    // Tried on the proxy: its failure is the method's status, as for an answer.
    EXPECT_TRUE(client->requestSetCustomerTimeOffset(offsetList(1), std::chrono::seconds(5), 9, nullptr));
    EXPECT_EQ(env.logger->count(Level::ERROR, "Request error: SET TimemasterSynch/CustomerTimeOffset, tid: 9 : "
                                              "Service not available exception"),
              1u);
    EXPECT_EQ(env.events.errors().back(), std::make_pair(ServiceErrorStatus::ERROR, kCustomerOffsetSet));
    EXPECT_TRUE(client->openCustomerTimeOffsetRequestIds().empty());
}

// Answers, timeouts and failed requests report a SET method's status from
// their own threads: each report is decided whole (ThreadSanitizer checks the
// status slots), and every ERROR is reported.
TEST_F(TimemasterSynchClient, StatusReportsFromConcurrentThreadsAreEachDecidedWhole) {
    constexpr int kRounds = 200;
    auto reporter = [this](ServiceErrorStatus status) {
        return std::thread([this, status] {
            for (int i = 0; i < kRounds; ++i) client->updateErrorStatus(i, status, kCustomerOffsetSet, false);
        });
    };
    std::thread answers = reporter(ServiceErrorStatus::NO_ERROR);
    std::thread timeouts = reporter(ServiceErrorStatus::ERROR);
    std::thread requests = reporter(ServiceErrorStatus::ERROR);
    answers.join();
    timeouts.join();
    requests.join();
    std::size_t errors = 0;
    std::size_t noErrors = 0;
    for (const auto& e : env.events.errors()) {
        EXPECT_EQ(e.second, kCustomerOffsetSet);
        (e.first == ServiceErrorStatus::ERROR ? errors : noErrors) += 1;
    }
    EXPECT_EQ(errors, 2u * kRounds);
    // A NO_ERROR is reported only when it changes the status.
    EXPECT_GE(noErrors, 1u);
    EXPECT_LE(noErrors, errors + 1);
}

TEST_F(TimemasterSynchClient, TimersAndAnswersOfADestroyedClientTouchNothing) {
    offerAndFind();
    client->requestSetCustomerTimeOffset(offsetList(1), std::chrono::milliseconds(30), 1, nullptr);
    auto request = master.wait_request();
    ASSERT_TRUE(request);
    ASSERT_TRUE(client->stop());
    ASSERT_TRUE(client->shutdown());
    client.reset();
    request->reply(0, request->payload);
    // The timer expires after the client is gone; the pool must survive it.
    std::atomic<bool> ran{false};
    zd::StartAndForgetTimer probe(env.timers);
    probe.start(std::chrono::milliseconds(60), [&] { ran = true; });
    ASSERT_TRUE(eventually([&] { return ran.load(); }));
    client = std::make_shared<TestableClient>();  // for TearDown
    env.setUp(*client);
}

}  // namespace
}  // namespace hora::test
