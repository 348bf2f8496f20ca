// Received times and standby samples, supervision and publication.

#include <gtest/gtest.h>

#include "CoreTestHarness.h"
#include "TestTimes.h"
#include "hora/TimeCalculator.h"

namespace hora::test {
namespace {

using Level = zd::log::LogLevel;
using I = zd::ServiceImplausibleStatus;

// The same value is used for both the implausible and the time time-out, so one number decides how
// soon supervision replaces a stored value.
HarnessOptions supervision(uint32_t milliseconds) {
    HarnessOptions options;
    options.implausibleTimeoutMs = milliseconds;
    options.timeTimeoutMs = milliseconds;
    return options;
}

// The supervision time is a template argument: 60000 ms keeps the timers from expiring during a
// test, while 150 ms lets them expire within one.
template <uint32_t SupervisionMs>
class TimesFixture : public ::testing::Test {
protected:
    void SetUp() override {
        harness.startAvailable();
        // The baseline is taken after start-up, so publications made by initialize and by
        // availability are not counted.
        baseline = harness.nubo->timesPublished().size();
    }

    // Only nubo publications are counted; the someip receiver is read directly where a test needs
    // it.
    std::size_t newTimesPublications() { return harness.nubo->timesPublished().size() - baseline; }

    CoreHarness harness{supervision(SupervisionMs)};
    std::size_t baseline = 0;
};

using ReceivedTimesTest = TimesFixture<60000>;
using SupervisionTest = TimesFixture<150>;

// Manual mode with offset 60 and DST on: UTC is published with offset 0, and the customer time
// with 60 plus the DST offset. The time master's sequence number 7 is kept on the entry and also
// becomes the core's last sequence number.
TEST_F(ReceivedTimesTest, GoodTimesAreStoredWithTheirOffsetsAndPublishedToEveryReceiverInOrder) {
    harness.state->setTimeSettings(TimeSettingsMode::Manual, true, 60);
    // The DST offset is recalculated so getDstOffset below returns the value the core adds.
    harness.state->recalculateDstOffset();
    harness.timemaster().deliver({timeSample(TimeType::UTC, 0, 2024, 5, 1, 10, 0, 0),
                                  timeSample(TimeType::CustomerTime, 7, 2024, 5, 1, 12, 0, 0)});
    harness.core->settle();
    ASSERT_EQ(1u, newTimesPublications());
    const TimesPublication published = harness.someip->timesPublished().back();
    EXPECT_EQ(0, published.times[0].timezoneOffset);
    EXPECT_EQ(10, published.times[0].hour);
    EXPECT_EQ(60 + harness.state->getDstOffset(), published.times[1].timezoneOffset);
    EXPECT_EQ(7, published.times[1].sequenceNr);
    EXPECT_EQ(TimeCalculator::calcSecondsSince1970(makeTime(2024, 5, 1, 10)), published.times[0].unixSeconds);
    EXPECT_EQ(7u, harness.core->lastSequenceNr());  // numbering continues the time master's
    EXPECT_EQ(I::NOT_IMPLAUSIBLE, harness.timemaster().getImplausibleStatus(ServiceClientTimemasterSynch::METHOD_ID__TIME));
}

// An empty list publishes nothing and leaves the time method at NO_INFORMATION, since no sample
// was judged.
TEST_F(ReceivedTimesTest, EmptyListReportsAndPublishesNothing) {
    harness.timemaster().deliver({});
    harness.core->settle();
    EXPECT_EQ(0u, newTimesPublications());
    EXPECT_EQ(zd::ServiceImplausibleStatus::NO_INFORMATION,
              harness.timemaster().getImplausibleStatus(ServiceClientTimemasterSynch::METHOD_ID__TIME));
}

// A list with at least one valid time publishes once. Any invalid sample marks the time method
// implausible and logs "Invalid time received: " once: as ERROR for a bad date (month 13, year
// 1999) and as WARN for a sample whose last argument is 3.
TEST_F(ReceivedTimesTest, MixedAndInvalidLists) {
    struct Case {
        const char* name;
        std::vector<TimemasterSynch_Time> samples;
        std::size_t publications;
        I plausibility;
        Level level;
    };
    const std::vector<Case> cases = {
        {"valid UTC, invalid customer time",
         {timeSample(TimeType::UTC, 0, 2024, 5, 1, 10, 0, 0), timeSample(TimeType::CustomerTime, 1, 2024, 13, 1, 0, 0, 0)},
         1, I::IMPLAUSIBLE, Level::ERROR},
        {"only invalid times", {timeSample(TimeType::UTC, 0, 1999, 5, 1, 10, 0, 0)}, 0, I::IMPLAUSIBLE, Level::ERROR},
        {"bad quality is a warning", {timeSample(TimeType::UTC, 0, 2024, 5, 1, 10, 0, 0, 3)}, 0, I::IMPLAUSIBLE,
         Level::WARN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Resetting the time master's values and states, clearing the log and taking a new
        // baseline keep each case independent of the one before.
        harness.timemaster().resetDataValues();
        harness.timemaster().resetDataStates();
        harness.logger->clear();
        baseline = harness.nubo->timesPublished().size();
        harness.timemaster().deliver(c.samples);
        harness.core->settle();
        EXPECT_EQ(c.publications, newTimesPublications());
        EXPECT_EQ(c.plausibility,
                  harness.timemaster().getImplausibleStatus(ServiceClientTimemasterSynch::METHOD_ID__TIME));
        EXPECT_EQ(1u, harness.logger->count(c.level, "Invalid time received: "));
    }
}

// After one good delivery no more times arrive, so within the 150 ms supervision both entries are
// replaced by a value of quality 3 with year 2000, zero unix seconds and sequence number 0.
// waitForTimesWhere waits until a publication matches.
TEST_F(SupervisionTest, MissingTimesAreReplacedOnceWhenTheirTimeOutExpires) {
    harness.deliverGoodTimes(makeTime(2024, 5, 1, 10));
    ASSERT_TRUE(harness.nubo->waitForTimesWhere([](const TimesPublication& p) {
        return p.times[0].quality == 3 && p.times[1].quality == 3;
    }));
    const TimesPublication expired = harness.nubo->timesPublished().back();
    for (const auto& time : expired.times) {
        EXPECT_EQ(2000, time.year);
        EXPECT_EQ(0u, time.unixSeconds);
        EXPECT_EQ(0, time.sequenceNr);
    }
    // A good time makes the value good again.
    harness.deliverGoodTimes(makeTime(2024, 5, 1, 10, 0, 5));
    EXPECT_TRUE(harness.nubo->waitForTimesWhere([](const TimesPublication& p) { return p.times[0].quality == 1; }));
}

TEST(SupervisionTimersTest, InvalidTimesReplaceTheStoredTimeOnceAlthoughTimesKeepComing) {
    HarnessOptions options;
    // Only the implausible timer is shortened here, so a UTC replacement can come only from the
    // invalid samples below.
    options.implausibleTimeoutMs = 100;  // the time-out stays long: only the implausible timer can expire
    CoreHarness harness(options);
    harness.startAvailable();
    harness.deliverGoodTimes(makeTime(2024, 5, 1, 10));
    harness.core->settle();
    auto utcReplaced = [](const TimesPublication& p) { return p.times[0].quality == 3; };
    bool replaced = false;
    // Invalid 1999 samples are delivered up to 300 times, each with its own time of day (minute
    // i/60, second i%60; for example, i=75 gives 00:01:15). The loop stops once a replacement
    // publication appears within 10 ms of a delivery.
    for (int i = 0; i < 300 && !replaced; ++i) {
        harness.timemaster().deliver({timeSample(TimeType::UTC, 0, 1999, 1, 1, 0, i / 60, i % 60)});
        replaced = harness.nubo->waitForTimesWhere(utcReplaced, 10ms);
    }
    ASSERT_TRUE(replaced);
    // Five more invalid samples must not cause a second replacement: the stored UTC is replaced
    // once, however many invalid times follow.
    for (int i = 0; i < 5; ++i) harness.timemaster().deliver({timeSample(TimeType::UTC, 0, 1999, 2, 1, 0, 0, i)});
    harness.core->settle();
    std::size_t replacements = 0;
    for (const auto& p : harness.nubo->timesPublished()) replacements += utcReplaced(p) ? 1 : 0;
    EXPECT_EQ(1u, replacements);
    // The stored UTC is now the replacement value with year 2000.
    EXPECT_EQ(2000, harness.state->getUTCTime().year);
}

// A customer time with sequence number -1 applies the power-on defaults: offset 0 and DST off,
// logged once. A second -1 delivery does not apply them again, so the log count stays 1 and the
// manually set 120 remains.
TEST_F(ReceivedTimesTest, PowerOnStateAppliesTheDefaultSettingsOnce) {
    harness.state->setTimeSettings(TimeSettingsMode::Manual, true, 120);
    harness.timemaster().deliver({timeSample(TimeType::UTC, 0, 2024, 5, 1, 10, 0, 0),
                                  timeSample(TimeType::CustomerTime, -1, 2024, 5, 1, 10, 0, 0)});
    harness.core->settle();
    EXPECT_EQ(1u, harness.logger->count(Level::INFO, "Default setting based on POR"));
    EXPECT_EQ(0, harness.state->getTimeZoneOffset());
    EXPECT_FALSE(harness.state->getDstActive());

    harness.state->setTimeSettings(TimeSettingsMode::Manual, true, 120);
    harness.timemaster().deliver({timeSample(TimeType::UTC, 0, 2024, 5, 1, 10, 0, 1),
                                  timeSample(TimeType::CustomerTime, -1, 2024, 5, 1, 10, 0, 1)});
    harness.core->settle();
    EXPECT_EQ(1u, harness.logger->count(Level::INFO, "Default setting based on POR"));
    EXPECT_EQ(120, harness.state->getTimeZoneOffset());
}

// The power-on defaults also clear the stored active zone (its year reads 4095) and reinitialize
// Rtd2 once. Delivering the same zone again is therefore accepted rather than dropped as
// unchanged.
TEST_F(ReceivedTimesTest, PowerOnDefaultsRestartRtd2SoTheZoneIsDeliveredAgain) {
    const auto zone = zoneInfo(1, 2, false);
    harness.rtd2().deliver({zone});
    ASSERT_EQ(1, harness.state->getRtd2ActiveTimezone().timezoneOffsetHours);
    harness.timemaster().deliver({timeSample(TimeType::UTC, 0, 2024, 5, 1, 10, 0, 0),
                                  timeSample(TimeType::CustomerTime, -1, 2024, 5, 1, 10, 0, 0)});
    harness.core->settle();
    EXPECT_EQ(4095, harness.state->getRtd2ActiveTimezone().year);
    EXPECT_EQ(1, harness.rtd2().reinitializations.load());
    EXPECT_EQ(zd::Service::STATUS_RUNNING, harness.rtd2().getStatus());
    EXPECT_TRUE(harness.rtd2().deliver({zone}));  // not dropped as unchanged
    EXPECT_EQ(1, harness.state->getRtd2ActiveTimezone().timezoneOffsetHours);
}

// The cases run in order on one harness, so each starts from the values the previous case stored.
// A missing vehicle-off time is stored as 4095. The value 9 is rejected, stored as 4095 and marks
// the method implausible. Missing seconds are implausible and keep the earlier standby time of
// 100.
TEST_F(SupervisionTest, StandbySamples) {
    struct Case {
        const char* name;
        std::optional<uint32_t> seconds;
        std::optional<uint32_t> vehicleOff;
        uint32_t storedStandby;
        uint32_t storedVehicleOff;
        I plausibility;
    };
    const std::vector<Case> cases = {
        {"both valid", 100, 8, 100, 8, I::NOT_IMPLAUSIBLE},
        {"no vehicle-off time maps to 4095", 100, std::nullopt, 100, 4095, I::NOT_IMPLAUSIBLE},
        {"rejected vehicle-off time becomes 4095 at once", 100, 9, 100, 4095, I::IMPLAUSIBLE},
        {"no seconds is invalid; the stored value stays", std::nullopt, 8, 100, 8, I::IMPLAUSIBLE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TimemasterSynch_Standbytime sample;
        sample.elementId = 1;
        sample.seconds = c.seconds;
        sample.vehicleOffTime = c.vehicleOff;
        std::vector<TimemasterSynch_Standbytime> list{sample};
        // settle after each update lets the core process the sample before the stored values are
        // read.
        harness.timemaster().updateStandbytime(list);
        harness.core->settle();
        EXPECT_EQ(c.storedStandby, harness.state->getCurrentStandbyTime().standbyTime);
        EXPECT_EQ(c.storedVehicleOff, harness.state->getCurrentVehicleOffTime().vehicleOffTime);
        EXPECT_EQ(c.plausibility,
                  harness.timemaster().getImplausibleStatus(ServiceClientTimemasterSynch::METHOD_ID__STANDBYTIME));
    }
    // The invalid standby time of the last case becomes "not available" when its timer expires.
    EXPECT_TRUE(harness.nubo->waitForTimesWhere([](const TimesPublication& p) { return p.standbyTime == 0x1FFFF; }));
}

// The added receiver is destroyed before any times arrive. Publication still happens once to the
// remaining receivers, and the expired one is skipped without failing.
TEST_F(ReceivedTimesTest, DestroyedReceiverIsSkipped) {
    auto extra = std::make_shared<RecordingTimeOut>(InputInterfaceType::INTERNAL);
    harness.core->addTimeOutInterface(extra);
    extra.reset();
    harness.deliverGoodTimes(makeTime(2024, 5, 1, 10));
    harness.core->settle();
    EXPECT_EQ(1u, newTimesPublications());
}

}  // namespace
}  // namespace hora::test
