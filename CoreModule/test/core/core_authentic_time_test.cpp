// Authentic time: root certificate, forwarded requests and validated answers.

#include <gtest/gtest.h>

#include "CoreTestHarness.h"
#include "KapsTestMaterial.h"
#include "hora/VerifyAuthenticTimeMapper.h"

namespace hora::test {
namespace {

using Level = zd::log::LogLevel;

// Twenty-two characters. The request test shows this length forwarded, one more character also
// forwarded, and 45 characters refused with "invalid challenge length".
const std::string CHALLENGE_22 = "AAAAAAAAAAAAAAAAAAAAAA";

// Builds a request with every member set, element id 1, so a test only chooses the challenge, the
// rtc time and, when it needs to, the minimum time.
TimemasterSynch_AtRequest atRequest(const std::string& challenge, const std::string& rtc,
                                    const std::string& minimum = "2024-03-01T00:00:00Z") {
    TimemasterSynch_AtRequest request;
    request.elementId = 1;
    request.challenge = challenge;
    request.rtcTime = rtc;
    request.minimumTime = minimum;
    return request;
}

// Copies the characters unchanged into the byte list that the type-id access client delivers as a
// certificate.
std::vector<unsigned char> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

class AuthenticTimeTest : public ::testing::Test {
protected:
    // Each test starts with an initialized, started core whose time master has just become
    // available.
    void SetUp() override { harness.startAvailable(); }

    // The settle makes sure the core has handled the certificate message before the status is
    // checked. ASSERT_EQ in this void helper only leaves the helper, so a caller keeps running
    // after a failure.
    void installRoot() {
        harness.typeIdAccess().updateCertificate(bytesOf(certificatePem("root")));
        harness.core->settle();
        ASSERT_EQ(zd::Service::STATUS_RUNNING, harness.verifier().getStatus());
    }

    // The settle lets the core check and forward the requests before the test reads what the
    // verifier received.
    void sendRequests(std::vector<TimemasterSynch_AtRequest> requests) {
        harness.timemaster().updateAtRequest(requests);
        harness.core->settle();
    }

    void sendAnswers(std::vector<VerifyAuthenticTime_AtResponse> answers) {
        harness.verifier().deliver(answers);
        harness.core->settle();
    }

    CoreHarness harness;
};

TEST_F(AuthenticTimeTest, RootCertificateStopsKeyManagementAndStartsTheVerifier) {
    // Once the bad text and the root certificate are also sent, the count below is 2. That shows
    // the empty list produced no "Certificate received" line.
    harness.typeIdAccess().updateCertificate({});  // empty: nothing, not even a log line
    harness.core->settle();
    EXPECT_EQ(0u, harness.logger->count(Level::INFO, "Certificate received"));

    // An unreadable certificate is logged as an error, and the core does not act on it: key
    // management keeps running and the verifier stays initialized, not started.
    harness.typeIdAccess().updateCertificate(bytesOf("not a certificate"));
    harness.core->settle();
    EXPECT_EQ(1u, harness.logger->count(Level::ERROR, "Error while processing certificate message: "));
    EXPECT_EQ(zd::Service::STATUS_RUNNING, harness.typeIdAccess().getStatus());
    EXPECT_EQ(zd::Service::STATUS_INITIALIZED, harness.verifier().getStatus());

    installRoot();
    EXPECT_EQ(zd::Service::STATUS_STOPPED, harness.typeIdAccess().getStatus());
    EXPECT_EQ(2u, harness.logger->count(Level::INFO, "Certificate received with length: "));
}

TEST_F(AuthenticTimeTest, RequestsAreCheckedKeptAndForwarded) {
    // Three requests are sent: a valid one, one with a 45-character challenge that is refused, and
    // one with a 23-character challenge and an epoch rtc time that is still forwarded, so two
    // arrive in order.
    sendRequests({atRequest(CHALLENGE_22, "2024-03-05T07:08:09Z"),
                  atRequest(std::string(45, 'A'), "2024-03-05T07:08:09Z"),
                  atRequest(CHALLENGE_22 + "B", "1970-01-01T00:00:00Z")});
    const auto forwarded = harness.verifier().atRequests();
    ASSERT_EQ(2u, forwarded.size());
    EXPECT_EQ(1u, *forwarded[0].elementId);
    EXPECT_EQ(CHALLENGE_22, *forwarded[0].challenge);
    EXPECT_EQ("2024-03-05T07:08:09Z", *forwarded[0].rtcTime);
    EXPECT_EQ("2024-03-01T00:00:00Z", *forwarded[0].minimumTime);
    EXPECT_EQ(CHALLENGE_22 + "B", *forwarded[1].challenge);
    EXPECT_EQ(1u, harness.logger->count(Level::ERROR, "Received invalid AtRequest: invalid challenge length"));
    // The initial rtc value leaves the authentic time of the first request.
    const HORA_DT_time_struct authentic = harness.state->getCurrentAuthenticTime();
    // These numbers come from the first request's rtc time "2024-03-05T07:08:09Z".
    EXPECT_EQ(2024, authentic.year);
    EXPECT_EQ(7, authentic.hour);
    EXPECT_EQ(9, authentic.second);
}

TEST_F(AuthenticTimeTest, ValidAnswerGoesToTheTimeMasterWithItsChallengeAndTimestamp) {
    installRoot();
    // The authentic time, at which the package is validated, is the fixtures' moment.
    sendRequests({atRequest(CHALLENGE_22, "2030-01-01T00:00:00Z")});
    // The builder's package carries chl and ts values, and the answer to the time master must
    // repeat both.
    const PackageBuilder builder;
    sendAnswers({VerifyAuthenticTimeMapper::createFromString(builder.text())});
    ASSERT_TRUE(harness.timemaster().waitForAtResponses(1));
    const TimemasterSynch_AtResponse answer = harness.timemaster().atResponses()[0];
    EXPECT_EQ(builder.chl, *answer.challenge);
    EXPECT_EQ(builder.ts, *answer.timestamp);
    EXPECT_EQ(zd::ServiceImplausibleStatus::NOT_IMPLAUSIBLE,
              harness.verifier().getImplausibleStatus(ServiceClientVerifyAuthenticTime::METHOD_ID__ATRESPONSE));
}

TEST_F(AuthenticTimeTest, RejectedAnswersAreCountedAndAnsweredAsInvalid) {
    installRoot();
    // Neither text is a valid package. Each is answered with challenge "INVALID_KAPSPACKAGE" and a
    // timestamp numbered 1, then 2, and the verifier's AtResponse is marked implausible.
    sendAnswers({VerifyAuthenticTimeMapper::createFromString("only.two")});
    sendAnswers({VerifyAuthenticTimeMapper::createFromString("a.b.c.d")});
    ASSERT_TRUE(harness.timemaster().waitForAtResponses(2));
    const auto answers = harness.timemaster().atResponses();
    EXPECT_EQ("INVALID_KAPSPACKAGE", *answers[0].challenge);
    EXPECT_EQ("INVALID_KAPSPACKAGE1", *answers[0].timestamp);
    EXPECT_EQ("INVALID_KAPSPACKAGE2", *answers[1].timestamp);
    EXPECT_EQ(2u, harness.logger->count(Level::ERROR, "Received invalid atResponse: "));
    EXPECT_EQ(zd::ServiceImplausibleStatus::IMPLAUSIBLE,
              harness.verifier().getImplausibleStatus(ServiceClientVerifyAuthenticTime::METHOD_ID__ATRESPONSE));
}

TEST_F(AuthenticTimeTest, AnswerWithoutPackageEndsTheList) {
    // An answer with only an element id is taken as initial data. It is logged and ends the
    // handling of the list, so the package behind it gets no answer.
    VerifyAuthenticTime_AtResponse empty;
    empty.elementId = 1;
    sendAnswers({empty, VerifyAuthenticTimeMapper::createFromString("a.b.c.d")});
    EXPECT_EQ(1u, harness.logger->count(Level::INFO, "Ignoring empty atResponse, initial data received."));
    EXPECT_TRUE(harness.timemaster().atResponses().empty());
}

}  // namespace
}  // namespace hora::test
