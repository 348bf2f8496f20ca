/*
 * Tests for InMemoryStateManager: the values of a fresh state, plain setters and getters, how RTD2
 * timezone data makes automatic mode available and switches to it, how the DST offset, the
 * standard offset and the need for a timezone offset sync are worked out, which time feeds the
 * authentic time base, how validateState swaps bad stored data for defaults, and whether mixed
 * reads and writes from two threads finish. The fixture hands the manager a RecordingLogger, whose
 * counts by level and text substring show which warnings and info messages were written. Zones
 * come from makeZone, whose first two arguments are the hours and minutes of the zone offset.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "RecordingLogger.h"
#include "TestTimes.h"
#include "hora/InMemoryStateManager.h"
#include "hora/TimeCalculator.h"

namespace hora {
namespace {

using test::makeTime;
using test::makeZone;
using Level = zd::log::LogLevel;

// Each test gets a new manager and logger; summer and winter form an active and next zone pair one
// hour apart, used wherever plain RTD2 data is needed.
class InMemoryStateManagerTest : public ::testing::Test {
protected:
    void SetUp() override { manager.setLogger(logger); }

    std::shared_ptr<test::RecordingLogger> logger = std::make_shared<test::RecordingLogger>();
    InMemoryStateManager manager;
    const HORA_DT_timezone_struct summer = makeZone(2, 0, 2024, 10, 27, 3, 0);  // active while DST is on
    const HORA_DT_timezone_struct winter = makeZone(1, 0, 2025, 3, 30, 2, 0);
};

// A fresh state is initial, factory default and manual, with no automatic mode and a zero DST
// offset and RTD2 offset.
TEST_F(InMemoryStateManagerTest, FreshState) {
    EXPECT_TRUE(manager.getIsInitialState());
    EXPECT_TRUE(manager.getIsFactoryDefault());
    EXPECT_FALSE(manager.getIsAutomaticModeAvailable());
    EXPECT_EQ(manager.getMode(), TimeSettingsMode::Manual);
    EXPECT_EQ(manager.getDstOffset(), 0);
    EXPECT_EQ(manager.calcTimezoneOffsetFromRTD2(), 0);
    EXPECT_FALSE(manager.timezoneOffsetSyncRequired());
    EXPECT_EQ(manager.getRtd2ActiveTimezone().year, 4095);
    EXPECT_EQ(manager.getRtd2NextTimezone().month, 1);
    EXPECT_EQ(manager.getCustomerTime().to_string(),
              makeTime(2000, 1, 1, 0, 0, 0, 0, TimeType::CustomerTime, 0).to_string());
    EXPECT_EQ(manager.getUTCTime().to_string(), makeTime(2000, 1, 1, 0, 0, 0, 0, TimeType::UTC, 0).to_string());
    EXPECT_EQ(manager.getCurrentAuthenticTime().quality, 0u);

    // With no authentic or UTC time stored, the time base must fall between two system clock
    // readings taken around the call.
    const auto before = std::chrono::system_clock::now();
    const auto base = manager.getAtTimeBase();
    EXPECT_GE(base, before);
    EXPECT_LE(base, std::chrono::system_clock::now());
    // The factory reset time base of a fresh state must lie at most 2 seconds behind the current
    // clock in whole seconds.
    const auto nowSeconds = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
    const uint64_t resetBase = TimeCalculator::calcSecondsSince1970(manager.getFactoryResetTimeBase());
    EXPECT_LE(nowSeconds - resetBase, 2u);
    EXPECT_EQ(manager.reinitialize(), false);
}

TEST_F(InMemoryStateManagerTest, PlainAccessorsStoreWhatTheyAreGiven) {
    manager.setIsFactoryDefault(false);
    manager.setLastFactoryReset(1700000000ul);
    manager.setLastCustomerTimeValueHash(0xFFFFFFFFFFFFFFFFul);
    manager.setCustomerTime(makeTime(2030, 1, 2, 3, 4, 5, 60, TimeType::CustomerTime));
    manager.setUTCTime(makeTime(2030, 1, 2, 2, 4, 5));
    manager.setCurrentAuthenticTime(makeTime(2030, 1, 2, 2, 4, 6));
    manager.setCurrentStandbyTime({129600});
    manager.setCurrentVehicleOffTime({4095});
    manager.setTimeSettings(TimeSettingsMode::Automatic, true, -30);
    EXPECT_FALSE(manager.getIsFactoryDefault());
    EXPECT_EQ(manager.getLastFactoryReset(), 1700000000ul);
    EXPECT_EQ(manager.getLastCustomerTimeValueHash(), 0xFFFFFFFFFFFFFFFFul);
    EXPECT_EQ(manager.getCustomerTime().timezoneOffset, 60);
    EXPECT_EQ(manager.getUTCTime().hour, 2);
    EXPECT_EQ(manager.getCurrentAuthenticTime().second, 6);
    EXPECT_EQ(manager.getCurrentStandbyTime().standbyTime, 129600u);
    EXPECT_EQ(manager.getCurrentVehicleOffTime().vehicleOffTime, 4095u);
    EXPECT_EQ(manager.getMode(), TimeSettingsMode::Automatic);
    EXPECT_TRUE(manager.getDstActive());
    EXPECT_EQ(manager.getTimeZoneOffset(), -30);
    EXPECT_EQ(manager.getDstOffset(), 0) << "setTimeSettings does not recalculate";
    EXPECT_TRUE(manager.getIsAutomaticModeAvailable()) << "automatic mode in force stays available";
    EXPECT_FALSE(manager.getIsInitialState());
}

// The fourth setRtd2Info argument allows the switch; it acts only while automatic mode is not yet
// available.
TEST_F(InMemoryStateManagerTest, FirstRtd2DataSwitchesToAutomaticOnce) {
    manager.setRtd2Info(summer, winter, true, true);
    EXPECT_EQ(manager.getMode(), TimeSettingsMode::Automatic);
    EXPECT_EQ(logger->count(Level::INFO, "setTimezoneDataInfo - switched to the automatic mode"), 1u);
    // With DST on, the standard offset is taken from the next zone: winter is 1 hour 0 minutes, so
    // 60.
    EXPECT_EQ(manager.calcTimezoneOffsetFromRTD2(), 60);

    // The settings now agree with RTD2 in both the DST flag and the offset of 60, so no sync is
    // needed.
    manager.setTimeSettings(TimeSettingsMode::Automatic, true, 60);
    manager.recalculateDstOffset();
    EXPECT_EQ(manager.getDstOffset(), 60);
    EXPECT_FALSE(manager.timezoneOffsetSyncRequired());

    manager.setTimeSettings(TimeSettingsMode::Manual, false, 0);
    manager.setRtd2Info(summer, winter, true, true);
    EXPECT_EQ(manager.getMode(), TimeSettingsMode::Manual) << "automatic already available: no switch";
    // The substring "switched" still matches one message, so the second call logged no switch.
    EXPECT_EQ(logger->count(Level::INFO, "switched"), 1u);
}

// RTD2 data alone, with the switch not allowed, makes automatic available and ends the initial
// state.
TEST_F(InMemoryStateManagerTest, Rtd2DataWithoutSwitchKeepsManual) {
    manager.setRtd2Info(summer, winter, true, false);
    EXPECT_EQ(manager.getMode(), TimeSettingsMode::Manual);
    EXPECT_TRUE(manager.getIsAutomaticModeAvailable());
    EXPECT_FALSE(manager.getIsInitialState());
}

// Every case with DST on expects 60 and every case with DST off expects 0, even the manual case
// whose zones lie eight hours apart.
TEST_F(InMemoryStateManagerTest, DstOffsetDerivation) {
    struct Case {
        TimeSettingsMode mode;
        bool dst;
        HORA_DT_timezone_struct active;
        HORA_DT_timezone_struct next;
        int expected;
    };
    const Case cases[] = {
        {TimeSettingsMode::Manual, true, makeZone(9, 0, 2024, 1, 1, 0, 0), makeZone(1, 0, 2024, 1, 1, 0, 0), 60},
        {TimeSettingsMode::Manual, false, summer, winter, 0},
        {TimeSettingsMode::Automatic, false, summer, winter, 0},
        {TimeSettingsMode::Automatic, true, summer, winter, 60},
        {TimeSettingsMode::Automatic, true, makeZone(-2, 30, 2024, 1, 1, 0, 0), makeZone(-3, 30, 2024, 1, 1, 0, 0),
         60},
    };
    for (const auto& c : cases) {
        // The switch flag is false so setTimeSettings alone fixes the mode; recalculateDstOffset
        // is called because setTimeSettings does not recalculate.
        manager.setRtd2Info(c.active, c.next, c.dst, false);
        manager.setTimeSettings(c.mode, c.dst, 0);
        manager.recalculateDstOffset();
        EXPECT_EQ(manager.getDstOffset(), c.expected);
    }
}

// A sync is expected only in automatic mode with RTD2 data whose DST flag or standard offset
// differs from the settings. Example: with the RTD2 flag off the standard offset is the active
// summer zone, 120, so offset 120 with DST off needs none.
TEST_F(InMemoryStateManagerTest, TimezoneOffsetSyncRequired) {
    struct Case {
        TimeSettingsMode mode;
        bool dst;
        int offset;
        bool rtd2Dst;
        bool withData;
        bool expected;
    };
    const Case cases[] = {
        {TimeSettingsMode::Manual, false, 0, true, true, false},
        {TimeSettingsMode::Automatic, false, 0, false, false, false},
        {TimeSettingsMode::Automatic, true, 60, true, true, false},
        {TimeSettingsMode::Automatic, false, 60, true, true, true},
        {TimeSettingsMode::Automatic, true, 120, true, true, true},
        {TimeSettingsMode::Automatic, false, 120, false, true, false},
    };
    for (const auto& c : cases) {
        // A new manager per case keeps RTD2 data and mode from earlier cases out of the result.
        InMemoryStateManager m;
        if (c.withData) m.setRtd2Info(summer, winter, c.rtd2Dst, false);
        m.setTimeSettings(c.mode, c.dst, c.offset);
        EXPECT_EQ(m.timezoneOffsetSyncRequired(), c.expected);
    }
}

// With DST off the active zone gives the offset and with DST on the next zone does; both pairings
// lead to the zone of minus 3 hours 30 minutes, so -210.
TEST_F(InMemoryStateManagerTest, StandardOffsetFromRtd2FollowsTheDstFlag) {
    manager.setRtd2Info(makeZone(-3, 30, 2024, 11, 3, 2, 0), makeZone(-2, 30, 2025, 3, 9, 2, 0), false, false);
    EXPECT_EQ(manager.calcTimezoneOffsetFromRTD2(), -210);
    manager.setRtd2Info(makeZone(-2, 30, 2025, 3, 9, 2, 0), makeZone(-3, 30, 2024, 11, 3, 2, 0), true, false);
    EXPECT_EQ(manager.calcTimezoneOffsetFromRTD2(), -210);
}

// The base uses the authentic time first, then the UTC time, then the system clock, depending on
// the last makeTime argument of the stored times.
TEST_F(InMemoryStateManagerTest, AuthenticTimeBasePrecedence) {
    // Turns a time into a system clock point through its seconds since 1970, the same way the
    // manager is expected to.
    const auto at = [](const HORA_DT_time_struct& t) {
        return std::chrono::system_clock::time_point(
            std::chrono::seconds(static_cast<int64_t>(TimeCalculator::calcSecondsSince1970(t))));
    };
    const HORA_DT_time_struct authentic = makeTime(2030, 5, 5, 5, 5, 5);
    const HORA_DT_time_struct utc = makeTime(2031, 6, 6, 6, 6, 6);
    manager.setUTCTime(utc);
    manager.setCurrentAuthenticTime(authentic);
    EXPECT_EQ(manager.getAtTimeBase(), at(authentic));
    manager.setCurrentAuthenticTime(makeTime(2030, 5, 5, 5, 5, 5, 0, TimeType::UTC, 3));
    // Passing 3 as the last argument makes the authentic time no longer used, so the UTC time sets
    // the base.
    EXPECT_EQ(manager.getAtTimeBase(), at(utc));
    EXPECT_EQ(manager.getFactoryResetTimeBase().to_string(), utc.to_string());
    // A UTC time with 0 as the last argument is passed over as well, leaving the current clock as
    // the base.
    manager.setUTCTime(makeTime(2031, 6, 6, 6, 6, 6, 0, TimeType::UTC, 0));
    const auto now = std::chrono::system_clock::now();
    EXPECT_LE(std::chrono::abs(manager.getAtTimeBase() - now), std::chrono::seconds(2));
}

// A fresh state's placeholder zones pass validation without a warning and keep the state initial.
TEST_F(InMemoryStateManagerTest, ValidateStateKeepsTheNoTimezoneRecordSilently) {
    manager.validateState();
    EXPECT_EQ(logger->countAtLevel(Level::WARN), 0u);
    EXPECT_EQ(manager.getRtd2ActiveTimezone().year, 4095);
    EXPECT_TRUE(manager.getIsInitialState());
}

TEST_F(InMemoryStateManagerTest, ValidateStateResetsImplausibleData) {
    manager.setRtd2Info(summer, winter, true, true);
    manager.setTimeSettings(TimeSettingsMode::Manual, true, 60);
    manager.validateState();
    EXPECT_EQ(logger->countAtLevel(Level::WARN), 0u) << "good data stays";
    EXPECT_EQ(manager.getRtd2ActiveTimezone().year, 2024);

    // Day 30 in month 2 fails the zone check and offset 900 fails the range check; each writes its
    // own warning.
    manager.setRtd2Info(makeZone(2, 0, 2024, 2, 30, 3, 0), winter, true, false);
    manager.setTimeSettings(TimeSettingsMode::Manual, false, 900);
    manager.validateState();
    EXPECT_EQ(logger->count(Level::WARN,
                            "Read invalid timezone information from KVS, using default ST, no DST set: day out of range"),
              1u);
    EXPECT_EQ(logger->count(Level::WARN, "Read invalid manual timezone offset from KVS, using 0: time zone offset "
                                         "out of range"),
              1u);
    // Both zones fall back to the placeholder record, the RTD2 DST flag is cleared, the offset
    // goes to 0 and the state is initial again.
    EXPECT_EQ(manager.getRtd2ActiveTimezone().year, 4095);
    EXPECT_EQ(manager.getRtd2NextTimezone().year, 4095);
    EXPECT_FALSE(manager.getRtd2DstActive());
    EXPECT_EQ(manager.getTimeZoneOffset(), 0);
    EXPECT_TRUE(manager.getIsInitialState());

    // Flag set without zones is contradictory.
    manager.setRtd2Info(InMemoryStateManager::notAvailableTimezone(), InMemoryStateManager::notAvailableTimezone(),
                        true, false);
    manager.validateState();
    EXPECT_FALSE(manager.getRtd2DstActive());
}

// A reader thread polls getters while the main thread writes 2000 times; the test passes only if
// both finish.
TEST_F(InMemoryStateManagerTest, NestedAndConcurrentAccessDoesNotDeadlock) {
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done.load()) {
            (void)manager.getCustomerTime();
            (void)manager.getIsInitialState();
            (void)manager.timezoneOffsetSyncRequired();
        }
    });
    for (int i = 0; i < 2000; ++i) {
        manager.setRtd2Info(summer, winter, i % 2 == 0, true);
        manager.setCustomerTime(makeTime(2030, 1, 1, 0, 0, i % 60));
        manager.recalculateDstOffset();
    }
    done = true;
    reader.join();
    // The first write with the switch allowed turned automatic on, and no later write turns it
    // off.
    EXPECT_EQ(manager.getMode(), TimeSettingsMode::Automatic);
}

}  // namespace
}  // namespace hora
