// The verifier's client: buffered requests, reception of signed answers and
// the outcome of its SET requests.

#include <gtest/gtest.h>

#include <memory>

#include "ClientTestSupport.h"
#include "hora/ServiceClientVerifyAuthenticTimeImpl.h"

namespace hora::test {
namespace {

namespace dt = krg::services::verifyauthentictime::datatypes;
using ac::com::runtime::testing::Test_provider;
using zd::ServiceErrorStatus;
using zd::ServiceTimeout;

constexpr std::uint16_t kSetAtRequest = 0;
constexpr std::uint16_t kAtResponseEvent = 0;
constexpr auto kAtRequestSet = ServiceClientVerifyAuthenticTime::METHOD_ID__ATREQUEST_SET;

std::shared_ptr<std::vector<VerifyAuthenticTime_AtRequest>> requestList(const std::string& challenge) {
    VerifyAuthenticTime_AtRequest request;
    request.elementId = 1u;
    request.challenge = challenge;
    return std::make_shared<std::vector<VerifyAuthenticTime_AtRequest>>(1, request);
}

class TestableVerifier : public ServiceClientVerifyAuthenticTimeImplWrite {
public:
    explicit TestableVerifier(std::chrono::milliseconds resendAnswerTime)
        : ServiceClientVerifyAuthenticTimeImplWrite(static_cast<unsigned int>(resendAnswerTime.count())) {}
    bool subscribed() {
        std::lock_guard<std::mutex> lock(proxyMutex_);
        return proxy_ &&
               proxy_->atResponse.GetSubscriptionState() == ac::com::cpp_binding::Subscription_state::subscribed;
    }
};

class VerifyAuthenticTimeClient : public ::testing::Test {
protected:
    // The verifier here answers as soon as the test has seen the request,
    // but a loaded machine can hold that answer back for a good while: a
    // re-sent request waiting only a short time would then end as a time-out
    // (ERROR) before its answer came. Only the test of that time itself
    // waits a short one.
    explicit VerifyAuthenticTimeClient(std::chrono::milliseconds resendAnswerTime = std::chrono::seconds(10))
        : client(std::make_shared<TestableVerifier>(resendAnswerTime)) {}

    void SetUp() override {
        env.setUp(*client);
        client->registerAtResponseCallback([this](std::shared_ptr<std::vector<VerifyAuthenticTime_AtResponse>> list) {
            std::lock_guard<std::mutex> lock(mutex);
            answers.push_back(list);
        });
    }
    void TearDown() override {
        client->stop();
        client->shutdown();
        // An answer being handled holds the client; its report must be done
        // before the recorded events go.
        EXPECT_TRUE(eventually([&] { return client.use_count() == 1; }));
    }
    std::size_t answerCount() {
        std::lock_guard<std::mutex> lock(mutex);
        return answers.size();
    }
    void offerAndFind() {
        verifier.offer();
        if (client->getStatus() != zd::Service::STATUS_RUNNING) {
            ASSERT_TRUE(client->start());
        }
        ASSERT_TRUE(eventually([&] { return client->subscribed(); }));
    }
    static std::string challengeOf(const ac::com::runtime::testing::Request& request) {
        auto decoded = decode_sample<dt::DT_atRequest_struct>(request.payload);
        return decoded.empty() || !decoded[0].challenge ? "?" : *decoded[0].challenge;
    }
    /// The challenge of the next SET request the verifier receives, answered
    /// at once; empty when none comes.
    std::string nextChallenge(std::chrono::milliseconds wait = std::chrono::seconds(5)) {
        auto request = verifier.wait_request(wait);
        if (!request) return "";
        request->reply(0, request->payload);
        return challengeOf(*request);
    }

    ClientEnvironment env;
    Test_provider verifier{krg::services::verifyauthentictime::VerifyAuthenticTime::service_name, "vat"};
    std::shared_ptr<TestableVerifier> client;
    std::mutex mutex;
    std::vector<std::shared_ptr<std::vector<VerifyAuthenticTime_AtResponse>>> answers;
};

TEST_F(VerifyAuthenticTimeClient, TheLatestRequestMadeBeforeTheServiceIsSentWhenItIsFound) {
    ASSERT_TRUE(client->start());
    client->requestSetAtRequest(requestList("first"), std::chrono::seconds(5), 7, nullptr);
    client->requestSetAtRequest(requestList("second"), std::chrono::seconds(5), 8, nullptr);
    EXPECT_EQ(env.logger->count(Level::INFO, "Proxy not initialized. Request SET VerifyAuthenticTime/AtRequest buffered!"),
              2u);
    offerAndFind();
    auto request = verifier.wait_request();
    ASSERT_TRUE(request);
    EXPECT_EQ(challengeOf(*request), "second");
    EXPECT_TRUE(env.logged(Level::DEBUG, "Buffered request for VerifyAuthenticTime/AtRequest will be send."));
    // Answered only once the request counts as started: an answer that is
    // quicker than the sender's bookkeeping legitimately logs "already
    // processed" instead.
    ASSERT_TRUE(env.logged(Level::DEBUG, "Request started: SET VerifyAuthenticTime/AtRequest, tid: 8"));
    request->reply(0, request->payload);
    ASSERT_TRUE(eventually([&] { return env.events.errors().size() == 1; }));
    EXPECT_EQ(env.events.errors()[0], std::make_pair(ServiceErrorStatus::NO_ERROR, kAtRequestSet));
    EXPECT_EQ(nextChallenge(std::chrono::milliseconds(100)), "");  // "first" never goes out
}

TEST_F(VerifyAuthenticTimeClient, ASentRequestIsNotSentAgainWhenTheServiceReturns) {
    offerAndFind();
    client->requestSetAtRequest(requestList("once"), std::chrono::seconds(5), 3, nullptr);
    EXPECT_EQ(nextChallenge(), "once");
    EXPECT_EQ(client->buffered().first, nullptr);
    verifier.stop_offer();
    ASSERT_TRUE(env.logged(Level::VERBOSE, "Service handles gone: VerifyAuthenticTime"));
    verifier.offer();
    ASSERT_TRUE(eventually(
        [&] { return env.logger->count(Level::VERBOSE, "VerifyAuthenticTime available handles: 1") == 2; }));
    // Search results are handled one at a time, in order: once a later one (a
    // second instance) is logged, the handling of the return, re-send
    // included, is over, however slowly it ran.
    Test_provider second{krg::services::verifyauthentictime::VerifyAuthenticTime::service_name, "vat2"};
    second.offer();
    ASSERT_TRUE(env.logged(Level::VERBOSE, "VerifyAuthenticTime available handles: 2"));
    EXPECT_EQ(env.logger->count(Level::DEBUG, "Buffered request for VerifyAuthenticTime/AtRequest will be send."), 0u);
    EXPECT_EQ(env.logger->count(Level::DEBUG, "Request started: SET VerifyAuthenticTime/AtRequest, tid: 3"), 1u);
    EXPECT_EQ(nextChallenge(std::chrono::milliseconds(200)), "");
}

TEST_F(VerifyAuthenticTimeClient, ABufferedRequestSurvivesStopReinitializeAndShutdown) {
    ASSERT_TRUE(client->start());
    client->requestSetAtRequest(requestList("kept"), std::chrono::seconds(5), 5, nullptr);
    ASSERT_TRUE(client->stop());
    ASSERT_TRUE(client->reinitialize());
    ASSERT_TRUE(client->shutdown());
    env.setUp(*client);
    offerAndFind();
    EXPECT_EQ(nextChallenge(), "kept");
}

TEST_F(VerifyAuthenticTimeClient, ARequestThatMeetsAMissingProxyAtTheResendStaysBuffered) {
    client->requestSetAtRequest(requestList("again"), std::chrono::seconds(5), 6, nullptr);
    // The proxy is gone when the re-send runs (a shutdown in between).
    client->sendBufferedMessages();
    auto [list, tid] = client->buffered();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(*list->at(0).challenge, "again");
    EXPECT_EQ(tid, zd::TransactionId(6));
}

TEST_F(VerifyAuthenticTimeClient, AnErrorAnswerToTheCoresRequestIsReportedAsError) {
    verifier.set_method_handler(kSetAtRequest, [](const Bytes&) { return std::make_pair(std::uint8_t{0x81}, Bytes{}); });
    offerAndFind();
    client->requestSetAtRequest(requestList("x"), std::chrono::seconds(5), 2, nullptr);
    ASSERT_TRUE(eventually([&] { return !env.events.errors().empty(); }));
    EXPECT_EQ(env.events.errors()[0], std::make_pair(ServiceErrorStatus::ERROR, kAtRequestSet));
    EXPECT_TRUE(env.logged(Level::ERROR, "Response error: SET VerifyAuthenticTime/AtRequest, tid: 2 : Transport exception"));
}

class VerifyAuthenticTimeClientShortAnswerTime : public VerifyAuthenticTimeClient {
protected:
    VerifyAuthenticTimeClientShortAnswerTime() : VerifyAuthenticTimeClient(std::chrono::milliseconds(100)) {}
};

TEST_F(VerifyAuthenticTimeClientShortAnswerTime, AnUnansweredResentRequestEndsAsErrorAfterTheAnswerTime) {
    ASSERT_TRUE(client->start());
    // A time far beyond every wait below: only the re-send's own one can end it.
    client->requestSetAtRequest(requestList("late"), std::chrono::seconds(60), 4, nullptr);
    offerAndFind();
    auto request = verifier.wait_request();  // held unanswered
    ASSERT_TRUE(request);
    EXPECT_EQ(challengeOf(*request), "late");
    ASSERT_TRUE(env.logged(Level::ERROR, "Timeout: SET VerifyAuthenticTime/AtRequest, tid: 4"));
    ASSERT_TRUE(eventually([&] { return !env.events.errors().empty(); }));
    EXPECT_EQ(env.events.errors(), (std::vector<std::pair<ServiceErrorStatus, zd::ServiceMethodId>>{
                                       {ServiceErrorStatus::ERROR, kAtRequestSet}}));
    request->reply(0, request->payload);
    ASSERT_TRUE(env.logged(Level::WARN,
                           "Response after timeout: SET VerifyAuthenticTime/AtRequest, tid: 4 Response dropped!"));
    EXPECT_EQ(env.events.errors().size(), 1u);
}

TEST_F(VerifyAuthenticTimeClient, SignedAnswersReachTheCoreWhenTheyChange) {
    offerAndFind();
    dt::DT_atResponse_struct package;
    package.elementId = 1u;
    package.kapsPackage = std::vector<std::uint8_t>{'a', '.', 'b', '.', 'c'};
    ASSERT_TRUE(verifier.notify(kAtResponseEvent, encode_sample(std::vector<dt::DT_atResponse_struct>{package})));
    ASSERT_TRUE(eventually([&] { return answerCount() == 1; }));
    EXPECT_EQ(answers[0]->at(0).kapsPackage, (std::vector<unsigned char>{'a', '.', 'b', '.', 'c'}));
    ASSERT_TRUE(verifier.notify(kAtResponseEvent, encode_sample(std::vector<dt::DT_atResponse_struct>{package})));
    ASSERT_TRUE(env.logged(Level::VERBOSE,
                           "Update discarded: No modification of converted VerifyAuthenticTime/AtResponse detected."));
    package.kapsPackage->back() = 'd';
    ASSERT_TRUE(verifier.notify(kAtResponseEvent, encode_sample(std::vector<dt::DT_atResponse_struct>{package})));
    ASSERT_TRUE(eventually([&] { return answerCount() == 2; }));
}

TEST_F(VerifyAuthenticTimeClient, NoticesWithoutProxyUseTheVerifiersTexts) {
    client->receivedAtResponse();
    EXPECT_EQ(env.logger->count(Level::WARN,
                                "Update discarded: VerifyAuthenticTime/AtResponse received update  without a valid proxy!"),
              1u);
    ASSERT_TRUE(client->start());
    ASSERT_TRUE(env.reported(ServiceTimeout::INITIAL_SERVICE_TIMEOUT));
}

}  // namespace
}  // namespace hora::test
