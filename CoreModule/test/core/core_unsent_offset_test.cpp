// Requests whose customer offset the time master's client could not send
// (no time master found): they fail at once instead of at their time-out.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>

#include "CoreTestHarness.h"
#include "TestTimes.h"

namespace hora::test {
namespace {

using Level = zd::log::LogLevel;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr uint32_t OPEN_REQUEST_TIMEOUT_MS = 5000;
/// Far below the time-out, so a failure at once and one at the time-out cannot be mistaken.
constexpr milliseconds::rep AT_ONCE_MS = OPEN_REQUEST_TIMEOUT_MS / 2;

milliseconds::rep msSince(Clock::time_point start) {
    return std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();
}

HORA_DT_updateTime_struct customerRequest() {
    HORA_DT_updateTime_struct request;
    request.type = TimeType::CustomerTime;
    request.date = "2030-06-01";
    request.time = "12:00:00.000Z";
    return request;
}

HORA_DT_updateTimeSettings_struct manualSettings(bool dstActive, int32_t offset) {
    HORA_DT_updateTimeSettings_struct request;
    request.mode = TimeSettingsMode::Manual;
    request.dstActive = dstActive;
    request.timeZoneOffset = offset;
    return request;
}

/// The core's own time-out, and a time master client that has no proxy.
class UnsentOffsetTest : public ::testing::Test {
protected:
    static HarnessOptions productionTimeout() {
        HarnessOptions options;
        options.openRequestTimeoutMs = OPEN_REQUEST_TIMEOUT_MS;
        return options;
    }
    UnsentOffsetTest() : harness(productionTimeout()) {}

    void SetUp() override {
        harness.startAvailable();
        harness.deliverGoodTimes(makeTime(2024, 5, 1, 10));
        harness.core->settle();
        harness.state->setTimeSettings(TimeSettingsMode::Manual, false, 0);
        harness.state->setIsFactoryDefault(false);
        harness.timemaster().sending = false;
    }

    CoreHarness harness;
};

TEST_F(UnsentOffsetTest, WaitingRequestsFailAtOnceAndChangeNothing) {
    struct Case {
        const char* name;
        std::function<void(TestCore&)> call;
    };
    const Case cases[] = {
        {"customer time from NuBo",
         [](TestCore& core) { core.updateCustomerTime(customerRequest(), InputInterfaceType::NUBO); }},
        {"customer time from SOME/IP",
         [](TestCore& core) { core.updateCustomerTime(customerRequest(), InputInterfaceType::SOMEIP); }},
        {"time settings from NuBo",
         [](TestCore& core) { core.updateTimeSettings(manualSettings(true, 60), InputInterfaceType::NUBO); }},
        {"time settings from SOME/IP",
         [](TestCore& core) { core.updateTimeSettings(manualSettings(false, -120), InputInterfaceType::SOMEIP); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto customerBefore = harness.state->getCustomerTime();
        const auto start = Clock::now();
        try {
            c.call(*harness.core);
            ADD_FAILURE() << "no exception";
        } catch (const std::logic_error& e) {
            EXPECT_STREQ("customer offset not sent to the time master", e.what());
        }
        ASSERT_LT(msSince(start), AT_ONCE_MS);
        // The failure step ran, not the success step: the settings are those from before.
        EXPECT_EQ(TimeSettingsMode::Manual, harness.state->getMode());
        EXPECT_FALSE(harness.state->getDstActive());
        EXPECT_EQ(0, harness.state->getTimeZoneOffset());
        EXPECT_EQ(customerBefore.year, harness.state->getCustomerTime().year);
        EXPECT_EQ(1u, harness.logger->count(Level::WARN, "Customer offset not sent, request " +
                                                             std::to_string(harness.core->lastSequenceNr()) +
                                                             " fails"));
    }
    EXPECT_TRUE(harness.timemaster().offsets().empty());

    // The core's lock is free again: with the time master found, the next request is answered.
    harness.timemaster().sending = true;
    EXPECT_EQ(2030, harness.core->updateCustomerTime(customerRequest(), InputInterfaceType::NUBO).year);
}

// Nobody waits for a reset: its failure step, the restricted publication, comes at once.
TEST_F(UnsentOffsetTest, FactoryResetIsPublishedAsRestrictedAtOnce) {
    const auto resetsBefore = harness.resetOut->published().size();
    harness.core->factoryReset();
    ASSERT_TRUE(harness.resetOut->waitFor(resetsBefore + 1));  // WAIT_LIMIT, below the request's timer
    const HORA_DT_reset_struct reset = harness.resetOut->published().back();
    EXPECT_FALSE(reset.isFactoryDefault);
    EXPECT_EQ("dataUpdate", reset.restrictionReason);
    EXPECT_FALSE(harness.state->getIsFactoryDefault());
    EXPECT_EQ(0u, harness.state->getLastFactoryReset());
}

// The core thread may drop the offset before the caller begins to wait: the
// outcome is kept for the wait, which then ends at once as well.
TEST_F(UnsentOffsetTest, AnOffsetDroppedBeforeTheWaitBeginsStillEndsItAtOnce) {
    const uint32_t sequenceNr = harness.core->resetCustomerOffsetNonBlocking(3600, nullptr, nullptr);
    ASSERT_NE(0u, sequenceNr);
    harness.core->settle();
    EXPECT_EQ(1u, harness.logger->count(Level::WARN, "Customer offset not sent, request"));
    const auto start = Clock::now();
    EXPECT_THROW(harness.core->blockAndWaitForCustomerOffsetResponse(sequenceNr), std::logic_error);
    EXPECT_LT(msSince(start), AT_ONCE_MS);
}

}  // namespace
}  // namespace hora::test
