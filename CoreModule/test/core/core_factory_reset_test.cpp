// Factory reset through the time master's answer.

#include <gtest/gtest.h>

#include "CoreTestHarness.h"
#include "TestTimes.h"
#include "hora/TimeCalculator.h"

namespace hora::test {
namespace {

// Offset that the answered reset is expected to send to the time master as its first and only
// offset request; it is compared with the recorded value as it stands.
constexpr int32_t RESET_OFFSET = -1577923200;

// The fixture starts the core with the time master available and has a good UTC of 2024-05-01
// 10:00 processed. It then moves the state away from its defaults (Rtd2 zones known, automatic
// mode with offset 60, factory-default flag off), so a reset has values to undo.
class FactoryResetTest : public ::testing::Test {
protected:
    // A subclass passes its own options to build the harness with other time-outs before SetUp
    // runs; the default builds the plain harness.
    explicit FactoryResetTest(HarnessOptions options = HarnessOptions()) : harness(options) {}

    void SetUp() override {
        harness.startAvailable();
        harness.deliverGoodTimes(makeTime(2024, 5, 1, 10));
        // settle makes the delivered times be stored before the reset, so that UTC is the one
        // later reported as lastReset.
        harness.core->settle();
        harness.state->setRtd2Info(makeZone(1, 0, 2024, 10, 27, 3, 0), makeZone(2, 0, 2025, 3, 30, 2, 0), false, true);
        harness.state->setTimeSettings(TimeSettingsMode::Automatic, true, 60);
        // The flag is cleared here so each test can see the reset set it again.
        harness.state->setIsFactoryDefault(false);
    }

    CoreHarness harness;
};

TEST_F(FactoryResetTest, AnsweredResetRestoresTheDeliveryCondition) {
    // Counts are taken before the reset, so the waits below look for one new publication and not
    // for those made during set-up.
    const auto resetsBefore = harness.resetOut->published().size();
    const auto settingsBefore = harness.nubo->settingsPublished().size();
    harness.core->factoryReset();
    // The reset first asks the time master for an offset, and its publication is awaited only
    // after that request has been recorded.
    ASSERT_TRUE(harness.timemaster().waitForOffsets(1));
    EXPECT_EQ(RESET_OFFSET, *harness.timemaster().offsets()[0].offset);
    ASSERT_TRUE(harness.resetOut->waitFor(resetsBefore + 1));

    const HORA_DT_reset_struct reset = harness.resetOut->published().back();
    EXPECT_TRUE(reset.isFactoryDefault);
    EXPECT_EQ("", reset.restrictionReason);
    EXPECT_EQ("car", reset.category);
    // lastReset is the stored UTC in seconds since 1970, which is the time delivered in SetUp.
    EXPECT_EQ(TimeCalculator::calcSecondsSince1970(makeTime(2024, 5, 1, 10)), reset.lastReset);
    EXPECT_EQ(TimeSettingsMode::Manual, harness.state->getMode());
    EXPECT_EQ(0, harness.state->getTimeZoneOffset());
    EXPECT_FALSE(harness.state->getDstActive());
    EXPECT_EQ(4095, harness.state->getRtd2ActiveTimezone().year);

    ASSERT_TRUE(harness.nubo->waitForSettings(settingsBefore + 1));
    EXPECT_FALSE(harness.nubo->settingsPublished().back().isAutomaticModeAvailable);
    // Rtd2 is reinitialized exactly once and is running again, so its zone can be delivered
    // afresh.
    EXPECT_EQ(1, harness.rtd2().reinitializations.load());
    EXPECT_EQ(zd::Service::STATUS_RUNNING, harness.rtd2().getStatus());
}

// The delivered customer time of 2000-01-01 00:00 already matches what a reset would set, so
// factoryReset finishes inside the call: the state is checked before any settle, and no offset is
// ever sent.
TEST_F(FactoryResetTest, AtTheResetTimeAlreadyTheResetRunsAtOnce) {
    harness.timemaster().deliverTimes(makeTime(2024, 5, 1, 10, 0, 1),
                                      makeTime(2000, 1, 1, 0, 0, 0, 0, TimeType::CustomerTime), 0);
    harness.core->settle();
    harness.core->factoryReset();
    EXPECT_TRUE(harness.state->getIsFactoryDefault());
    EXPECT_EQ(TimeSettingsMode::Manual, harness.state->getMode());
    harness.core->settle();
    EXPECT_TRUE(harness.timemaster().offsets().empty());
}

// This variant shortens the open-request time-out to 100 ms, so an offset request that gets no
// reply expires quickly.
class UnansweredFactoryResetTest : public FactoryResetTest {
protected:
    static HarnessOptions shortWait() {
        HarnessOptions options;
        options.openRequestTimeoutMs = 100;
        return options;
    }
    UnansweredFactoryResetTest() : FactoryResetTest(shortWait()) {}
};

TEST_F(UnansweredFactoryResetTest, UnansweredResetIsPublishedAsRestricted) {
    // With answering off, the offset request gets no reply, and the reset publication appears only
    // after the open-request time-out.
    harness.timemaster().answering = false;
    const auto resetsBefore = harness.resetOut->published().size();
    harness.core->factoryReset();
    ASSERT_TRUE(harness.resetOut->waitFor(resetsBefore + 1));
    const HORA_DT_reset_struct reset = harness.resetOut->published().back();
    // The time-out publishes the reset as restricted with reason "dataUpdate", and nothing of the
    // reset is applied: the mode stays automatic and Rtd2 is not reinitialized.
    EXPECT_EQ("dataUpdate", reset.restrictionReason);
    EXPECT_FALSE(reset.isFactoryDefault);
    EXPECT_EQ(TimeSettingsMode::Automatic, harness.state->getMode());
    EXPECT_EQ(0, harness.rtd2().reinitializations.load());
}

// Without a reset receiver the reset still sends its offset and completes, setting the
// factory-default flag, and nothing is published.
TEST(FactoryResetWithoutReceiverTest, NothingIsPublishedAndNothingFails) {
    HarnessOptions options;
    options.withResetOut = false;
    CoreHarness harness(options);
    harness.startAvailable();
    harness.deliverGoodTimes(makeTime(2024, 5, 1, 10));
    harness.core->settle();
    harness.core->factoryReset();
    ASSERT_TRUE(harness.timemaster().waitForOffsets(1));
    harness.core->settle();
    EXPECT_TRUE(harness.state->getIsFactoryDefault());
    EXPECT_TRUE(harness.resetOut->published().empty());
}

}  // namespace
}  // namespace hora::test
