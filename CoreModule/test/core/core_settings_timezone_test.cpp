// Time settings, time-mode changes and the time-zone information of Rtd2.

#include <gtest/gtest.h>

#include "CoreTestHarness.h"
#include "TestTimes.h"
#include "hora/TimeCalculator.h"

namespace hora::test {
namespace {

using Level = zd::log::LogLevel;

// A field left as std::nullopt is not requested, so the core keeps its current value for it: mode
// and offset both stay unchanged in the DST-only request below.
HORA_DT_updateTimeSettings_struct settingsRequest(std::optional<TimeSettingsMode> mode, std::optional<bool> dstActive,
                                                  std::optional<int32_t> offset) {
    HORA_DT_updateTimeSettings_struct request;
    request.mode = mode;
    request.dstActive = dstActive;
    request.timeZoneOffset = offset;
    return request;
}

// Gives the offset in seconds that matches a given time, so the offset sent to the time master can
// be compared with the one expected for a local time.
int64_t offsetOf(const HORA_DT_time_struct& time) { return TimeCalculator::calcOffsetInSeconds(time); }

// The fixture starts with the time master available and UTC 2024-05-01 10:00 processed, so every
// expected local time below is that UTC plus the zone's hours.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        harness.startAvailable();
        deliverTimes(makeTime(2024, 5, 1, 10));
    }

    // settle after delivering makes sure the stored UTC is current before the test goes on.
    void deliverTimes(const HORA_DT_time_struct& utc) {
        harness.deliverGoodTimes(utc);
        harness.core->settle();
    }

    /// Rtd2 data known (standard time +1:00, daylight saving +2:00), mode as given.
    void withRtd2Data(TimeSettingsMode mode, bool dstActive = false) {
        const HORA_DT_timezone_struct st = makeZone(1, 0, 2024, 10, 27, 3, 0);
        const HORA_DT_timezone_struct dst = makeZone(2, 0, 2025, 3, 30, 2, 0);
        // The active zone is passed first and the other second, so dstActive picks which of +1:00
        // and +2:00 is current. The settings are then reset to offset 0 with DST off.
        harness.state->setRtd2Info(dstActive ? dst : st, dstActive ? st : dst, dstActive, true);
        harness.state->setTimeSettings(mode, false, 0);
    }

    // This dereferences the last recorded offset, so callers first make sure at least one offset
    // was sent.
    int64_t lastOffsetSent() { return *harness.timemaster().offsets().back().offset; }

    CoreHarness harness;
};

// Turning DST on moves the customer clock one hour forward: the offset sent is 10:00 plus 3600 s,
// and the log shows the offset of 11:00. Settings go to SOMEIP but not back to NUBO, which asked
// for the change. No DST change is sent, since the mode stays manual.
TEST_F(SettingsTest, ManualDaylightSavingOnMovesTheClockAndIsNotToldBackToItsSource) {
    harness.state->setTimeSettings(TimeSettingsMode::Manual, false, 60);
    const auto nuboBefore = harness.nubo->settingsPublished().size();
    const auto someipBefore = harness.someip->settingsPublished().size();
    const HORA_DT_timeSettings_struct result =
        harness.core->updateTimeSettings(settingsRequest(std::nullopt, true, std::nullopt), InputInterfaceType::NUBO);
    EXPECT_EQ(offsetOf(makeTime(2024, 5, 1, 10)) + 3600, lastOffsetSent());
    EXPECT_TRUE(result.dstActive);
    EXPECT_EQ(60, result.timeZoneOffset);
    ASSERT_TRUE(harness.someip->waitForSettings(someipBefore + 1));
    // settle before counting NUBO publications, so a late one there would be seen.
    harness.core->settle();
    EXPECT_EQ(nuboBefore, harness.nubo->settingsPublished().size());
    EXPECT_TRUE(harness.timemaster().dstChanges().empty());  // no mode change
    EXPECT_EQ(1u, harness.logger->count(
                      Level::INFO, "TimeSetting changes applied [mode: 2, dstActive: 1, timezoneOffset: 60, "
                                   "isAutomaticModeAvailable: 0, custOffset" +
                                       std::to_string(offsetOf(makeTime(2024, 5, 1, 11))) + "]"));
}

// A refused request throws with exactly the listed message and sends no offset. Automatic mode is
// refused while it is unavailable, and with DST on the offset 780 passes while 781 is refused.
TEST_F(SettingsTest, ValidationOfRequestedSettings) {
    struct Case {
        const char* name;
        HORA_DT_updateTimeSettings_struct request;
        const char* error;  // nullptr: accepted
    };
    const std::vector<Case> cases = {
        {"automatic mode not available", settingsRequest(TimeSettingsMode::Automatic, std::nullopt, std::nullopt),
         "Unavailable time mode"},
        {"780 with daylight saving", settingsRequest(TimeSettingsMode::Manual, true, 780), nullptr},
        {"781 with daylight saving", settingsRequest(TimeSettingsMode::Manual, true, 781),
         "time zone offset out of range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.error == nullptr) {
            // The accepted case returns the applied offset of 780.
            EXPECT_EQ(780, harness.core->updateTimeSettings(c.request, InputInterfaceType::SOMEIP).timeZoneOffset);
            continue;
        }
        const auto sent = harness.timemaster().offsets().size();
        try {
            harness.core->updateTimeSettings(c.request, InputInterfaceType::SOMEIP);
            ADD_FAILURE() << "no exception";
        } catch (const std::exception& e) {
            EXPECT_STREQ(c.error, e.what());
        }
        EXPECT_EQ(sent, harness.timemaster().offsets().size());
    }
}

// The request keeps the customer offset as it is, so no offset is sent and the settings are
// applied and published at once.
TEST_F(SettingsTest, UnchangedOffsetAppliesAndPublishesAtOnce) {
    const auto someipBefore = harness.someip->settingsPublished().size();
    harness.core->updateTimeSettings(settingsRequest(TimeSettingsMode::Manual, false, 0), InputInterfaceType::NUBO);
    EXPECT_TRUE(harness.timemaster().offsets().empty());
    EXPECT_TRUE(harness.someip->waitForSettings(someipBefore + 1));
}

// In automatic mode the request's DST and offset are ignored. The result carries the merged Rtd2
// offset of 60, nothing is sent and nothing is published.
TEST_F(SettingsTest, AutomaticToAutomaticChangesNothing) {
    withRtd2Data(TimeSettingsMode::Automatic);
    const auto someipBefore = harness.someip->settingsPublished().size();
    const auto result =
        harness.core->updateTimeSettings(settingsRequest(std::nullopt, true, 300), InputInterfaceType::NUBO);
    EXPECT_EQ(60, result.timeZoneOffset);  // the merged Rtd2 settings, not the request's
    harness.core->settle();
    EXPECT_TRUE(harness.timemaster().offsets().empty());
    EXPECT_EQ(someipBefore, harness.someip->settingsPublished().size());
}

// Switching to automatic with Rtd2 standard time +1:00 sends the offset of 11:00 and reports the
// next DST change, in year 2024, to the time master. It also clears the factory-default flag and
// publishes a reset.
TEST_F(SettingsTest, ManualToAutomaticFollowsUtcAndTheZone) {
    withRtd2Data(TimeSettingsMode::Manual);
    harness.rtd2().deliver({zoneInfo(1, 2, false)});  // known next change: 2024-10-27 03:00
    harness.state->setIsFactoryDefault(true);
    const auto resetsBefore = harness.resetOut->published().size();
    const auto result = harness.core->updateTimeSettings(settingsRequest(TimeSettingsMode::Automatic, std::nullopt,
                                                                         std::nullopt),
                                                         InputInterfaceType::NUBO);
    EXPECT_EQ(offsetOf(makeTime(2024, 5, 1, 11)), lastOffsetSent());
    EXPECT_EQ(TimeSettingsMode::Automatic, result.mode);
    EXPECT_EQ(60, result.timeZoneOffset);
    ASSERT_TRUE(harness.timemaster().waitForDstChanges(1));
    EXPECT_EQ(2024, *harness.timemaster().dstChanges()[0].year);
    EXPECT_FALSE(harness.state->getIsFactoryDefault());
    EXPECT_TRUE(harness.resetOut->waitFor(resetsBefore + 1));
}

// Switching to manual with offset 60 and DST off sends the offset of 11:00 and a DST change with
// year and offset change both 0.
TEST_F(SettingsTest, AutomaticToManualSendsTheInactiveDaylightSavingChange) {
    withRtd2Data(TimeSettingsMode::Automatic);
    harness.core->updateTimeSettings(settingsRequest(TimeSettingsMode::Manual, false, 60), InputInterfaceType::SOMEIP);
    EXPECT_EQ(offsetOf(makeTime(2024, 5, 1, 11)), lastOffsetSent());
    ASSERT_TRUE(harness.timemaster().waitForDstChanges(1));
    const auto change = harness.timemaster().dstChanges()[0];
    EXPECT_EQ(0, *change.year);
    EXPECT_EQ(0, *change.offsetChange);
}

// With a stored UTC of quality 3, switching to automatic sets the mode but sends no offset. The
// first good UTC, 10:00:01, then triggers the offset of 11:00:01.
TEST_F(SettingsTest, ManualToAutomaticWithoutUsableUtcWaitsForTheFirstGoodUtc) {
    withRtd2Data(TimeSettingsMode::Manual);
    harness.state->setUTCTime(makeTime(2000, 1, 1, 0, 0, 0, 0, TimeType::UTC, 3));
    const auto result = harness.core->updateTimeSettings(settingsRequest(TimeSettingsMode::Automatic, std::nullopt,
                                                                         std::nullopt),
                                                         InputInterfaceType::NUBO);
    EXPECT_EQ(TimeSettingsMode::Automatic, result.mode);
    EXPECT_TRUE(harness.timemaster().offsets().empty());
    deliverTimes(makeTime(2024, 5, 1, 10, 0, 1));
    ASSERT_TRUE(harness.timemaster().waitForOffsets(1));
    EXPECT_EQ(offsetOf(makeTime(2024, 5, 1, 11, 0, 1)), lastOffsetSent());
}

TEST_F(SettingsTest, FactoryResetPublicationShowsAutomaticModeUnavailable) {
    withRtd2Data(TimeSettingsMode::Manual);
    // The delivered customer time leaves the offset as the reset would set it, so factoryReset
    // needs no offset answer.
    harness.timemaster().deliverTimes(makeTime(2024, 5, 1, 10, 0, 1),
                                      makeTime(2000, 1, 1, 0, 0, 0, 0, TimeType::CustomerTime), 0);
    harness.core->settle();
    const auto before = harness.someip->settingsPublished().size();
    harness.core->factoryReset();  // offset unchanged: the reset runs at once
    ASSERT_TRUE(harness.someip->waitForSettings(before + 1));
    EXPECT_FALSE(harness.someip->settingsPublished().back().isAutomaticModeAvailable);
}

// The same fixture under its own name, used for the time-zone tests.
class TimeZoneTest : public SettingsTest {};

// In automatic mode a zone with DST active (+2:00) moves the clock to 12:00. After the time master
// answers, offset 60 with DST active is published and logged once. A DST change follows, and the
// Rtd2 zone method stays plausible.
TEST_F(TimeZoneTest, AutomaticModeMovesTheClockAndAppliesTheZoneAfterTheAnswer) {
    withRtd2Data(TimeSettingsMode::Automatic);
    const auto nuboBefore = harness.nubo->settingsPublished().size();
    harness.rtd2().deliver({zoneInfo(1, 2, true)});
    ASSERT_TRUE(harness.timemaster().waitForOffsets(1));
    EXPECT_EQ(offsetOf(makeTime(2024, 5, 1, 12)), lastOffsetSent());
    ASSERT_TRUE(harness.nubo->waitForSettings(nuboBefore + 1));
    const auto settings = harness.nubo->settingsPublished().back();
    EXPECT_EQ(60, settings.timeZoneOffset);
    EXPECT_TRUE(settings.dstActive);
    EXPECT_EQ(1u, harness.logger->count(
                      Level::INFO, "Apply timezone changes to time settings [mode: 1, dstActive: 1, timezoneOffset: 60]"));
    ASSERT_TRUE(harness.timemaster().waitForDstChanges(1));
    EXPECT_EQ(zd::ServiceImplausibleStatus::NOT_IMPLAUSIBLE,
              harness.rtd2().getImplausibleStatus(ServiceClientRtd2::METHOD_ID__TIMEZONEINFORMATION));
}

// In manual mode the zone (+5) is only stored: no offset is sent and the customer offset stays 0.
TEST_F(TimeZoneTest, ManualModeOnlyStoresTheZone) {
    withRtd2Data(TimeSettingsMode::Manual);
    harness.rtd2().deliver({zoneInfo(5, 6, false)});
    harness.core->settle();
    EXPECT_EQ(5, harness.state->getRtd2ActiveTimezone().timezoneOffsetHours);
    EXPECT_TRUE(harness.timemaster().offsets().empty());
    EXPECT_EQ(0, harness.state->getTimeZoneOffset());
}

// In automatic mode with a stored UTC of quality 3, the zone (+3) sends nothing until a good UTC
// of 10:00:02 arrives. Then the offset of 13:00:02 is sent, and once settings are published the
// stored offset is 180.
TEST_F(TimeZoneTest, BadUtcDelaysTheOffsetUntilAGoodUtcArrives) {
    withRtd2Data(TimeSettingsMode::Automatic);
    harness.state->setUTCTime(makeTime(2000, 1, 1, 0, 0, 0, 0, TimeType::UTC, 3));
    harness.rtd2().deliver({zoneInfo(3, 4, false)});
    EXPECT_TRUE(harness.timemaster().offsets().empty());
    const auto before = harness.someip->settingsPublished().size();
    deliverTimes(makeTime(2024, 5, 1, 10, 0, 2));
    ASSERT_TRUE(harness.timemaster().waitForOffsets(1));
    EXPECT_EQ(offsetOf(makeTime(2024, 5, 1, 13, 0, 2)), lastOffsetSent());
    ASSERT_TRUE(harness.someip->waitForSettings(before + 1));
    EXPECT_EQ(180, harness.state->getTimeZoneOffset());
}

// The first element has DST active but both zones zeroed, so it is refused with an ERROR. The
// second element (+7) in the same delivery is still stored.
TEST_F(TimeZoneTest, InvalidElementIsReportedAndTheNextIsStillProcessed) {
    Rtd2_TimezoneInformation invalid;
    Rtd2_TimezoneInformationStruct information;
    information.timezoneDSTactive = true;
    invalid.timezoneInformation = information;
    invalid.timezoneInformation->timezoneST = Rtd2_Timezone{0, 0, 0, 0, 0, 0, 0};
    invalid.timezoneInformation->timezoneDST = Rtd2_Timezone{0, 0, 0, 0, 0, 0, 0};
    withRtd2Data(TimeSettingsMode::Manual);
    harness.rtd2().deliver({invalid, zoneInfo(7, 8, false)});
    EXPECT_EQ(1u, harness.logger->count(Level::ERROR, "Received invalid timezone information: DstActive must be false, "
                                                      "no DST timezone defined!"));
    EXPECT_EQ(7, harness.state->getRtd2ActiveTimezone().timezoneOffsetHours);
    std::vector<zd::ServiceImplausibleStatus> reported;
    // Keeping only events with Rtd2's service id leaves out reports from other clients; Rtd2 is
    // expected to report IMPLAUSIBLE and then NOT_IMPLAUSIBLE, in that order.
    for (const auto& event : harness.status->implausibles()) {
        if (event.serviceId == harness.rtd2().getServiceId()) reported.push_back(event.status);
    }
    EXPECT_EQ((std::vector<zd::ServiceImplausibleStatus>{zd::ServiceImplausibleStatus::IMPLAUSIBLE,
                                                         zd::ServiceImplausibleStatus::NOT_IMPLAUSIBLE}),
              reported);
}

}  // namespace
}  // namespace hora::test
