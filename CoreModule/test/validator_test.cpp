/*
 * Checks Validator's rules on each record type and the ValidationException texts it throws. Each
 * case is a named closure with the exact message expected, or an empty one when it must pass;
 * where a value breaks two rules, the message shows which rule is checked first. The time-record
 * cases cover each field's range, leap days, offset limits, type and quality; the others cover
 * standby and vehicle-off values, time settings, the authentic-time request with its zulu texts,
 * and zone information with its zero and undefined marks.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "TestTimes.h"
#include "hora/Validator.h"

namespace hora {
namespace {

using test::makeTime;
using test::makeZone;

// name labels the trace, check calls the validator, expected is the exact what() text.
struct RuleCase {
    std::string name;
    std::function<void()> check;
    std::string expected;  // empty: passes
};

// A thrown ValidationException is compared by its text; any other exception type leaves the loop,
// failing the test and skipping the remaining cases.
void runCases(const std::vector<RuleCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.check();
            // Reached only when check returned, so a case that expected a message fails here.
            EXPECT_EQ(c.expected, "") << "passed";
        } catch (const ValidationException& e) {
            EXPECT_EQ(e.what(), c.expected);
        }
    }
}

std::function<void()> time(HORA_DT_time_struct t) {
    // mutable so the copied t can be handed to validate as a non-const value.
    return [t]() mutable { Validator::validate(t); };
}

// The default text is "Validation failed."; a given text replaces it unchanged.
TEST(ValidationExceptionTest, Messages) {
    EXPECT_STREQ(ValidationException().what(), "Validation failed.");
    EXPECT_STREQ(ValidationException("x").what(), "x");
}

// Years 2000 to 2099, months 1 to 12, days by month with 2000 and 2024 as leap years, hours below
// 24, minutes and seconds below 60, offsets -720 to 840; type 0 and qualities 0 and 3 fail, 2
// passes. Year comes before day (2100-02-29 reports the year) and month before quality.
TEST(ValidatorTest, TimeRulesInOrder) {
    runCases({
        {"last admitted", time(makeTime(2099, 12, 31, 23, 59, 59)), ""},
        {"2100", time(makeTime(2100, 1, 1)), "year out of range"},
        {"1999", time(makeTime(1999, 12, 31)), "year out of range"},
        {"negative year", time(makeTime(-1, 1, 1)), "year out of range"},
        {"leap day 2024", time(makeTime(2024, 2, 29)), ""},
        {"leap day 2000", time(makeTime(2000, 2, 29)), ""},
        {"no leap day 2023", time(makeTime(2023, 2, 29)), "day out of range"},
        {"2100 year first", time(makeTime(2100, 2, 29)), "year out of range"},
        {"feb 30 leap", time(makeTime(2024, 2, 30)), "day out of range"},
        {"month 0", time(makeTime(2024, 0, 1)), "month out of range"},
        {"month 13", time(makeTime(2024, 13, 1)), "month out of range"},
        {"day 0", time(makeTime(2024, 1, 0)), "day out of range"},
        {"day 32", time(makeTime(2024, 1, 32)), "day out of range"},
        {"april 31", time(makeTime(2024, 4, 31)), "day out of range"},
        {"november 30", time(makeTime(2024, 11, 30)), ""},
        {"hour 24", time(makeTime(2024, 1, 1, 24)), "hour out of range"},
        {"minute 60", time(makeTime(2024, 1, 1, 0, 60)), "minute out of range"},
        {"second 60", time(makeTime(2024, 1, 1, 0, 0, 60)), "second out of range"},
        {"offset 840", time(makeTime(2024, 1, 1, 0, 0, 0, 840)), ""},
        {"offset 841", time(makeTime(2024, 1, 1, 0, 0, 0, 841)), "time zone offset out of range"},
        {"offset -720", time(makeTime(2024, 1, 1, 0, 0, 0, -720)), ""},
        {"offset -721", time(makeTime(2024, 1, 1, 0, 0, 0, -721)), "time zone offset out of range"},
        {"type 0", time(makeTime(2024, 1, 1, 0, 0, 0, 0, TimeType::Invalid)), "time type not valid"},
        {"quality 3", time(makeTime(2024, 1, 1, 0, 0, 0, 0, TimeType::UTC, 3)), "time quality is bad"},
        {"quality 0", time(makeTime(2024, 1, 1, 0, 0, 0, 0, TimeType::UTC, 0)), "time quality is bad"},
        {"quality 2", time(makeTime(2024, 1, 1, 0, 0, 0, 0, TimeType::CustomerTime, 2)), ""},
        {"month before quality", time(makeTime(2024, 13, 1, 0, 0, 0, 0, TimeType::UTC, 3)), "month out of range"},
    });
}

// Standby passes from 0 to 129600 inclusive. Vehicle-off values accepted here do not form one
// interval: 0, 16372 and 4095 pass while 6, 4094 and 16376 fail.
TEST(ValidatorTest, StandbyAndVehicleOffTime) {
    const auto standby = [](uint32_t v) {
        return [v] {
            HORA_DT_standbyTime_struct s{v};
            Validator::validate(s);
        };
    };
    const auto vehicleOff = [](uint32_t v) {
        return [v] {
            HORA_DT_vehicleOffTime_struct s{v};
            Validator::validate(s);
        };
    };
    runCases({
        {"standby 0", standby(0), ""},
        {"standby 129600", standby(129600), ""},
        {"standby 129601", standby(129601), "standby time out of range"},
        {"standby not available", standby(0x1FFFF), "standby time out of range"},
        {"vehicle-off 0", vehicleOff(0), ""},
        {"vehicle-off 16372", vehicleOff(16372), ""},
        {"vehicle-off 16376", vehicleOff(16376), "vehicle off time out of range"},
        {"vehicle-off 6", vehicleOff(6), "vehicle off time out of range"},
        {"vehicle-off 4094 (not yet received)", vehicleOff(4094), "vehicle off time out of range"},
        // 4095 is the time master's "not available" and must be accepted.
        {"vehicle-off 4095 (not available)", vehicleOff(4095), ""},
    });
}

// Automatic mode needs isAutomaticModeAvailable. In manual mode the upper offset limit is 780 with
// DST active, 60 below the 840 that passes without; -721 fails.
TEST(ValidatorTest, TimeSettings) {
    const auto settings = [](TimeSettingsMode mode, bool available, bool dst, int offset) {
        return [=] {
            HORA_DT_timeSettings_struct s;
            s.mode = mode;
            s.isAutomaticModeAvailable = available;
            s.dstActive = dst;
            s.timeZoneOffset = offset;
            Validator::validate(s);
        };
    };
    runCases({
        {"automatic unavailable", settings(TimeSettingsMode::Automatic, false, false, 0), "Unavailable time mode"},
        {"automatic available", settings(TimeSettingsMode::Automatic, true, false, 0), ""},
        {"manual 780 dst", settings(TimeSettingsMode::Manual, false, true, 780), ""},
        {"manual 781 dst", settings(TimeSettingsMode::Manual, false, true, 781), "time zone offset out of range"},
        {"manual 840", settings(TimeSettingsMode::Manual, false, false, 840), ""},
        {"manual -721", settings(TimeSettingsMode::Manual, false, false, -721), "time zone offset out of range"},
    });
}

// Challenges of 22 to 44 characters pass, and the length is checked before either time. Both times
// must be zulu without milliseconds, and the minimum time is checked before the rtc time.
// 1970-01-01T00:00:00Z passes despite the year rule, but one second later reports the year.
// Letters of the right shape pass the format check and fail as type 0.
TEST(ValidatorTest, AuthenticTimeRequest) {
    const std::string challenge22(22, 'c');
    const auto request = [](std::string chl, std::string rtc, std::string min) {
        return [=] {
            HORA_DT_atRequest_struct r{chl, rtc, min};
            Validator::validate(r);
        };
    };
    const std::string good = "2024-03-05T07:08:09Z";
    const std::string init = "1970-01-01T00:00:00Z";
    runCases({
        {"valid", request(challenge22, good, good), ""},
        {"44 characters", request(std::string(44, 'c'), good, good), ""},
        {"init times", request(challenge22, init, init), ""},
        {"21 characters first", request(std::string(21, 'c'), "bad", "bad"), "invalid challenge length"},
        {"45 characters", request(std::string(45, 'c'), good, good), "invalid challenge length"},
        {"milliseconds", request(challenge22, "2024-03-05T07:08:09.000Z", good), "Invalid time format"},
        {"empty minimum", request(challenge22, good, ""), "Invalid time format"},
        {"minimum checked before rtc", request(challenge22, "x", "2024-13-05T07:08:09Z"), "month out of range"},
        {"blank separator", request(challenge22, "2024-03-05 07:08:09Z", good), "Invalid time format"},
        {"offset instead of Z", request(challenge22, "2024-03-05T07:08:09+0", good), "Invalid time format"},
        {"1999", request(challenge22, "1999-03-05T07:08:09Z", good), "year out of range"},
        {"1970 not midnight", request(challenge22, "1970-01-01T00:00:01Z", good), "year out of range"},
        {"letters", request(challenge22, "abcd-ef-ghTij:kl:mnZ", good), "time type not valid"},
    });
}

TEST(ValidatorTest, DateTimeStringForms) {
    const auto form = [](std::string text, char sep, bool ms, bool zulu) {
        return [=] { Validator::validateDateTimeStringFormat(text, sep, ms, zulu); };
    };
    runCases({
        {"offset form", form("2024-03-05 07:08:09+01:00", ' ', false, false), ""},
        {"offset form ms", form("2024-03-05 07:08:09.000-01:00", ' ', true, false), ""},
        {"zulu ms", form("2024-03-05T07:08:09.000Z", 'T', true, true), ""},
        {"wrong separator", form("2024-03-05T07:08:09+01:00", ' ', false, false), "Invalid time format"},
        {"missing colon in offset", form("2024-03-05 07:08:09+01-00", ' ', false, false), "Invalid time format"},
        {"missing dot", form("2024-03-05T07:08:09,000Z", 'T', true, true), "Invalid time format"},
        {"short", form("2024", 'T', false, true), "Invalid time format"},
        {"empty", form("", 'T', false, true), "Invalid time format"},
        {"zulu direct on short text", [] { Validator::validateZulu("2024", false, true); }, "Invalid time format"},
        {"offset direct on short text", [] { Validator::validateZulu("2024-03-05 07:08:09+0", false, false); },
         "Invalid time format"},
    });
    // "2024-03-05T07:08:09Z" has 20 characters and "2024-03-05 07:08:09.000-01:00" has 29, with
    // the sign at index 23.
    EXPECT_EQ(Validator::getDateTimeStringLength(true, false), 20u);
    EXPECT_EQ(Validator::getDateTimeStringLength(false, true), 29u);
    EXPECT_EQ(Validator::getTimezoneOffsetStartIndex(true), 23u);
}

// Undefined marks are 4095 in the hours and date fields and 255 in the minutes. An undefined DST
// zone requires dstActive false, an all-zero pair passes, and the standard zone is checked before
// that flag: minutes 60 are reported although dstActive is true. Hours 0 with minutes 226, the -30
// form, pass as standard zone.
TEST(ValidatorTest, TimezoneInformation) {
    const HORA_DT_timezone_struct undefined = makeZone(4095, 255, 4095, 4095, 4095, 4095, 4095);
    const HORA_DT_timezone_struct undefinedDateStd = makeZone(1, 0, 4095, 4095, 4095, 4095, 4095);
    const auto info = [](HORA_DT_timezone_struct st, HORA_DT_timezone_struct dst, bool active) {
        return [=] {
            HORA_DT_timezoneInformation_struct i{0, st, dst, active};
            Validator::validate(i);
        };
    };
    const HORA_DT_timezone_struct winter = makeZone(1, 0, 2024, 10, 27, 3, 0);
    const HORA_DT_timezone_struct summer = makeZone(2, 0, 2025, 3, 30, 2, 0);
    runCases({
        {"no dst zone", info(undefinedDateStd, undefined, false), ""},
        {"no dst zone but active", info(undefinedDateStd, undefined, true),
         "DstActive must be false, no DST timezone defined!"},
        {"all zero", info(makeZone(0, 0, 0, 0, 0, 0, 0), makeZone(0, 0, 0, 0, 0, 0, 0), false), ""},
        {"std minutes 60 first", info(makeZone(12, 60, 0, 0, 0, 0, 0), undefined, true), "minute out of range"},
        {"full", info(winter, summer, true), ""},
        {"std offset too far", info(makeZone(15, 0, 2024, 1, 1, 0, 0), summer, false),
         "time zone offset out of range"},
        {"dst offset minutes", info(winter, makeZone(2, 75, 2025, 3, 30, 2, 0), false), "minute out of range"},
        {"std date", info(makeZone(1, 0, 2024, 2, 30, 3, 0), summer, false), "day out of range"},
        {"std hour", info(makeZone(1, 0, 2024, 2, 3, 24, 0), summer, false), "hour out of range"},
        {"dst year", info(winter, makeZone(2, 0, 2100, 3, 30, 2, 0), false), "year out of range"},
        {"dst minute", info(winter, makeZone(2, 0, 2025, 3, 30, 2, 60), false), "minute out of range"},
        {"half hour west of UTC", info(makeZone(0, 226, 2024, 1, 1, 0, 0), makeZone(0, 30, 2024, 6, 1, 0, 0), false),
         ""},
    });
}

TEST(ValidatorTest, ZoneMarksAndInitTime) {
    // The date fields must be all zero or all 4095; one differing field, or the 4095-01-01
    // default, is neither.
    EXPECT_TRUE(Validator::testIsZeroOrUndefined(HORA_DT_timezone_struct{}) == false);  // 4095-01-01 is neither
    EXPECT_TRUE(Validator::testIsZeroOrUndefined(makeZone(3, 0, 0, 0, 0, 0, 0)));
    EXPECT_TRUE(Validator::testIsZeroOrUndefined(makeZone(0, 0, 4095, 4095, 4095, 4095, 4095)));
    EXPECT_FALSE(Validator::testIsZeroOrUndefined(makeZone(0, 0, 4095, 4095, 4095, 4095, 0)));
    // Hours and minutes must both be zero or be 4095 and 255; 4095 with 0 is neither.
    EXPECT_TRUE(Validator::testOffsetIsZeroOrUndefined(makeZone(4095, 255, 1, 1, 1, 1, 1)));
    EXPECT_TRUE(Validator::testOffsetIsZeroOrUndefined(makeZone(0, 0, 1, 1, 1, 1, 1)));
    EXPECT_FALSE(Validator::testOffsetIsZeroOrUndefined(makeZone(4095, 0, 1, 1, 1, 1, 1)));
    // Only date and clock decide: offset 60, type Invalid and quality 3 still match, one second
    // later does not.
    HORA_DT_time_struct init = makeTime(1970, 1, 1, 0, 0, 0, 60, TimeType::Invalid, 3);
    EXPECT_TRUE(Validator::isAtRequstInitTime(init));
    HORA_DT_time_struct later = makeTime(1970, 1, 1, 0, 0, 1);
    EXPECT_FALSE(Validator::isAtRequstInitTime(later));
}

}  // namespace
}  // namespace hora
