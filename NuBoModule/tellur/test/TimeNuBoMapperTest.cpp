// The JSON objects of the published times, time settings and factory resets,
// and the core's requests made of what clients post.

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>

#include <Poco/Exception.h>
#include <Poco/JSON/Parser.h>

#include "TestTimes.h"
#include "hora/CommonDefinitions.h"
#include "hora/TimeNuBoMapper.h"
#include "hora/ValidationException.h"

namespace hora {
namespace {

using Poco::Dynamic::Var;
using Poco::JSON::Object;

// Builds the shared sample time: makeTime gives the calendar fields, and the platform offset of 10
// s and 5 ns is set here. The other tests expect these to map to pltOffset 10 * 1000000000 + 5 =
// 10000000005 and to unix 1773059696, the same instant as 2026-03-09 12:34:56 UTC.
HORA_DT_time_struct sampleTime(TimeType type, int32_t offsetMinutes = 0, uint32_t quality = 1) {
    HORA_DT_time_struct t = test::makeTime(2026, 3, 9, 12, 34, 56, offsetMinutes, type, quality);
    t.unixSeconds = 1773059696;
    t.pltOffsetSeconds = 10;
    t.pltOffsetNanoSeconds = 5;
    return t;
}

// Tests only pass texts that are JSON objects, so the result is used as an object without a check.
Object::Ptr parse(const std::string& text) {
    return Poco::JSON::Parser().parse(text).extract<Object::Ptr>();
}

std::string text(const Object& object, const std::string& key) { return object.get(key).convert<std::string>(); }

/// Null stands for an empty optional.
std::optional<Poco::UInt64> number(const Object& object, const std::string& key) {
    // A missing key and a JSON null both give an empty Var here, so this cannot tell them apart.
    // Tests that need a member present but null check has() or isNull() as well.
    const Var value = object.get(key);
    if (value.isEmpty()) return std::nullopt;
    return value.convert<Poco::UInt64>();
}

// Case holds the id by reference, so the ids must outlive the loop. `none` is declared before the
// loop for that reason. An invalid type is expected with an empty id, type and name, and its uri
// stops at "/Time/times/".
TEST(TimeNuBoMapper, TimesCarryTheirIdentityByType) {
    struct Case {
        TimeType type;
        const std::string& id;
        const char* name;
    };
    const std::string none;
    for (const Case& c : {Case{TimeType::CustomerTime, CUSTOMER_TIME_ID, "CustomerTime"},
                          Case{TimeType::UTC, UTC_TIME_ID, "UTC"}, Case{TimeType::Invalid, none, ""}}) {
        SCOPED_TRACE(c.name);
        const auto object = TimeNuBoMapper::mapTime(sampleTime(c.type), {0}, {0});
        EXPECT_EQ(c.id, text(*object, "id"));
        EXPECT_EQ(c.name, text(*object, "type"));
        EXPECT_EQ(c.name, text(*object, "name"));
        EXPECT_EQ("/Time/times/" + c.id, text(*object, "uri"));
    }
}

// The table pins the ranges the mapper passes through. Standby passes up to 129600; 129601 and
// higher become null. Vehicle-off time passes 0 to 4093, becomes null at 4094 and 4095, passes
// again from 4096 to 16372, and becomes null from 16373 up.
TEST(TimeNuBoMapper, StandbyAndVehicleOffTimeAreNullWhenNotAvailable) {
    struct Case {
        uint32_t standby;
        std::optional<Poco::UInt64> expectStandby;
        uint32_t vehicleOff;
        std::optional<Poco::UInt64> expectVehicleOff;
    };
    const Case cases[] = {
        {0, 0, 0, 0},
        {129600, 129600, 4093, 4093},
        {129601, std::nullopt, 4094, std::nullopt},
        {131071, std::nullopt, 4095, std::nullopt},
        {131070, std::nullopt, 4096, 4096},
        {1, 1, 16372, 16372},
        {2, 2, 16373, std::nullopt},
        {std::numeric_limits<uint32_t>::max(), std::nullopt, std::numeric_limits<uint32_t>::max(), std::nullopt},
    };
    for (const Case& c : cases) {
        // Names the row in any failure, for example "129601 / 4094".
        SCOPED_TRACE(std::to_string(c.standby) + " / " + std::to_string(c.vehicleOff));
        const auto object = TimeNuBoMapper::mapTime(sampleTime(TimeType::UTC), {c.standby}, {c.vehicleOff});
        // Both members must exist even when null, because number() alone would also return nullopt
        // for a missing key.
        ASSERT_TRUE(object->has("standby"));
        ASSERT_TRUE(object->has("vehicleOffTime"));
        EXPECT_EQ(c.expectStandby, number(*object, "standby"));
        EXPECT_EQ(c.expectVehicleOff, number(*object, "vehicleOffTime"));
    }
}

// pltOffset is seconds * 1000000000 + nanoseconds. A seconds value of 4294967292 or more, or
// nanoseconds of 1000000000 or more, makes it null; the rows show 4294967292 and 1000000000. The
// date pads month and day but not the year, so 987 stays "987".
TEST(TimeNuBoMapper, TimeOfDayDateAndPlatformOffset) {
    struct Case {
        const char* what;
        HORA_DT_time_struct time;
        const char* expectTime;
        const char* expectDate;
        std::optional<Poco::UInt64> expectPltOffset;
    };
    // The platform fields are int32_t, so the cast wraps values above 2147483647. The expected
    // pltOffset of the "largest platform time" row shows the mapper reading them back as unsigned.
    auto withPlatform = [](uint32_t seconds, uint32_t nanoseconds) {
        HORA_DT_time_struct t = sampleTime(TimeType::UTC);
        t.pltOffsetSeconds = static_cast<int32_t>(seconds);
        t.pltOffsetNanoSeconds = static_cast<int32_t>(nanoseconds);
        return t;
    };
    // An offset of 840 minutes must print as "+14:00", and -90 as "-01:30" in the row below.
    HORA_DT_time_struct early = sampleTime(TimeType::CustomerTime, 840);
    early.year = 987;
    early.month = 1;
    early.day = 2;
    early.hour = 3;
    early.minute = 4;
    early.second = 5;
    const Case cases[] = {
        {"UTC", sampleTime(TimeType::UTC), "12:34:56.000+00:00", "2026-03-09", 10000000005ull},
        {"customer west", sampleTime(TimeType::CustomerTime, -90), "12:34:56.000-01:30", "2026-03-09", 10000000005ull},
        {"customer east, short year", early, "03:04:05.000+14:00", "987-01-02", 10000000005ull},
        {"largest platform time", withPlatform(4294967291u, 999999999u), "12:34:56.000+00:00", "2026-03-09",
         4294967291ull * 1000000000ull + 999999999ull},
        {"platform seconds not available", withPlatform(4294967292u, 0), "12:34:56.000+00:00", "2026-03-09",
         std::nullopt},
        {"platform nanoseconds invalid", withPlatform(0, 1000000000u), "12:34:56.000+00:00", "2026-03-09",
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto object = TimeNuBoMapper::mapTime(c.time, {0}, {0});
        EXPECT_EQ(c.expectTime, text(*object, "time"));
        EXPECT_EQ(c.expectDate, text(*object, "date"));
        EXPECT_EQ(c.expectPltOffset, number(*object, "pltOffset"));
        // Every row has good quality, so unix is always the unixSeconds of the input, whatever the
        // platform fields hold.
        EXPECT_EQ(std::optional<Poco::UInt64>(c.time.unixSeconds), number(*object, "unix"));
    }
}

// Qualities 0 and 3 null out the four members that describe the instant. Identity and the standby
// and vehicle-off members stay, so 5 and 8 still come through.
TEST(TimeNuBoMapper, TimeOfBadQualityKeepsItsMembersAsNull) {
    for (uint32_t quality : {0u, 3u}) {
        SCOPED_TRACE(quality);
        const auto object = TimeNuBoMapper::mapTime(sampleTime(TimeType::CustomerTime, 60, quality), {5}, {8});
        for (const char* key : {"date", "time", "pltOffset", "unix"}) {
            ASSERT_TRUE(object->has(key)) << key;
            EXPECT_TRUE(object->isNull(key)) << key;
        }
        EXPECT_EQ(CUSTOMER_TIME_ID, text(*object, "id"));
        EXPECT_EQ(std::optional<Poco::UInt64>(5), number(*object, "standby"));
        EXPECT_EQ(std::optional<Poco::UInt64>(8), number(*object, "vehicleOffTime"));
    }
    // Qualities 1 and 2 count as good and keep the time of day.
    for (uint32_t quality : {1u, 2u}) {
        const auto object = TimeNuBoMapper::mapTime(sampleTime(TimeType::UTC, 0, quality), {0}, {0});
        EXPECT_FALSE(object->isNull("time")) << quality;
    }
}

// Round-trips through JSON text, so the null and the unsigned numbers must survive stringify.
// Standby 131071 comes out as JSON null, as the range table predicts. The expected 10 is the
// member count of the text, nulls included.
TEST(TimeNuBoMapper, TimeObjectAsJsonText) {
    std::ostringstream out;
    TimeNuBoMapper::mapTime(sampleTime(TimeType::UTC), {131071}, {4095})->stringify(out);
    const auto object = parse(out.str());
    EXPECT_EQ(10u, object->size());
    EXPECT_TRUE(object->isNull("standby"));
    EXPECT_EQ(1773059696u, object->getValue<Poco::UInt64>("unix"));
    EXPECT_EQ("2026-03-09", object->getValue<std::string>("date"));
}

// Without automatic mode available, timeMode is present but null. With it available, any mode
// other than Automatic, including the undefined value 7, is shown as "Manual".
TEST(TimeNuBoMapper, TimeSettingsShowTheModeOnlyWhenAutomaticIsAvailable) {
    struct Case {
        TimeSettingsMode mode;
        bool automaticAvailable;
        std::optional<std::string> expectMode;
    };
    const Case cases[] = {
        {TimeSettingsMode::Automatic, true, "Automatic"},
        {TimeSettingsMode::Manual, true, "Manual"},
        {static_cast<TimeSettingsMode>(7), true, "Manual"},
        {TimeSettingsMode::Automatic, false, std::nullopt},
        {TimeSettingsMode::Manual, false, std::nullopt},
    };
    for (const Case& c : cases) {
        // Traces mode and availability as one number, for example 71 for mode 7 with automatic
        // available.
        SCOPED_TRACE(static_cast<int>(c.mode) * 10 + c.automaticAvailable);
        HORA_DT_timeSettings_struct settings{TIME_SETTINGS_ID, c.mode, c.automaticAvailable, true, -120};
        const auto object = TimeNuBoMapper::mapTimeSettings(settings);
        ASSERT_TRUE(object->has("timeMode"));
        if (c.expectMode) {
            EXPECT_EQ(*c.expectMode, text(*object, "timeMode"));
        } else {
            EXPECT_TRUE(object->isNull("timeMode"));
        }
        EXPECT_EQ(TIME_SETTINGS_ID, text(*object, "id"));
        EXPECT_TRUE(object->getValue<bool>("dstActive"));
        EXPECT_EQ(-120, object->getValue<int>("timeZoneOffset"));
        EXPECT_EQ("timeSettings", text(*object, "name"));
        EXPECT_EQ("/Time/timeSettings/" + TIME_SETTINGS_ID, text(*object, "uri"));
        // Exactly six members, so the mapper adds nothing beyond the checked ones.
        EXPECT_EQ(6u, object->size());
    }
}

// A lastReset of 0 leaves the member out. Any other value is printed as UTC with milliseconds, for
// example 86400 as "1970-01-02T00:00:00.000Z". An empty category is left out. restrictionReason is
// always present and is null when empty.
TEST(TimeNuBoMapper, ResetLeavesOutWhatItDoesNotHave) {
    struct Case {
        uint64_t lastReset;
        std::string category;
        std::string reason;
        std::optional<std::string> expectLastReset;
        std::optional<std::string> expectReason;
    };
    const Case cases[] = {
        {0, "", "", std::nullopt, std::nullopt},
        {86400, "car", "dataUpdate", "1970-01-02T00:00:00.000Z", "dataUpdate"},
        {1773059696, "car", "", "2026-03-09T12:34:56.000Z", std::nullopt},
        {1, "", "speed", "1970-01-01T00:00:01.000Z", "speed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lastReset);
        // isFactoryDefault is tied to lastReset == 0 only by this test, so the two members are
        // checked together.
        HORA_DT_reset_struct reset{FACTORY_RESET_ID, c.lastReset == 0, c.lastReset, c.category, c.reason};
        const auto object = TimeNuBoMapper::mapReset(reset);
        EXPECT_EQ(FACTORY_RESET_ID, text(*object, "id"));
        EXPECT_EQ("reset", text(*object, "name"));
        EXPECT_EQ("/FactoryReset/resets/" + FACTORY_RESET_ID, text(*object, "uri"));
        EXPECT_EQ(c.lastReset == 0, object->getValue<bool>("isFactoryDefault"));
        EXPECT_EQ(c.expectLastReset.has_value(), object->has("lastReset"));
        if (c.expectLastReset) {
            EXPECT_EQ(*c.expectLastReset, text(*object, "lastReset"));
        }
        EXPECT_EQ(!c.category.empty(), object->has("category"));
        if (!c.category.empty()) {
            EXPECT_EQ(c.category, text(*object, "category"));
        }
        ASSERT_TRUE(object->has("restrictionReason"));
        if (c.expectReason) {
            EXPECT_EQ(*c.expectReason, text(*object, "restrictionReason"));
        } else {
            EXPECT_TRUE(object->isNull("restrictionReason"));
        }
    }
}

// The id alone picks the request's type. Date and time are copied as optional strings without
// validation, as "not checked here" shows. The request's id is left empty.
TEST(TimeNuBoMapper, PostedTimeBecomesACustomerTimeRequest) {
    struct Case {
        const std::string& id;
        const char* body;
        TimeType expectType;
        std::optional<std::string> expectDate;
        std::optional<std::string> expectTime;
    };
    const Case cases[] = {
        {CUSTOMER_TIME_ID, R"({"date":"2024-03-01","time":"12:00:00.000+01:00"})", TimeType::CustomerTime,
         "2024-03-01", "12:00:00.000+01:00"},
        {CUSTOMER_TIME_ID, R"({"time":"12:00:00.000+01:00"})", TimeType::CustomerTime, std::nullopt,
         "12:00:00.000+01:00"},
        {CUSTOMER_TIME_ID, R"({"date":"not checked here"})", TimeType::CustomerTime, "not checked here",
         std::nullopt},
        {UTC_TIME_ID, R"({"date":"2024-03-01","time":"12:00:00.000+00:00"})", TimeType::UTC, "2024-03-01",
         "12:00:00.000+00:00"},
        {UTC_TIME_ID, R"({})", TimeType::UTC, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const auto request = TimeNuBoMapper::mapFromNuBoTime(c.id, parse(c.body).get());
        EXPECT_EQ(std::optional<TimeType>(c.expectType), request.type);
        EXPECT_EQ(c.expectDate, request.date);
        EXPECT_EQ(c.expectTime, request.time);
        EXPECT_TRUE(request.id.empty());
    }
    // A missing body yields no type either, even for a known time id.
    const auto none = TimeNuBoMapper::mapFromNuBoTime(CUSTOMER_TIME_ID, nullptr);
    EXPECT_FALSE(none.type || none.date || none.time);
}

// Only members the body carries are set. The strings and numbers are converted, so "840" becomes
// 840 and 1 becomes true.
TEST(TimeNuBoMapper, PostedTimeSettingsKeepWhatWasNotSent) {
    struct Case {
        const char* body;
        std::optional<TimeSettingsMode> expectMode;
        std::optional<bool> expectDst;
        std::optional<int32_t> expectOffset;
    };
    const Case cases[] = {
        {R"({"timeZoneOffset":60})", std::nullopt, std::nullopt, 60},
        {R"({"timeMode":"Manual","dstActive":false})", TimeSettingsMode::Manual, false, std::nullopt},
        {R"({"timeMode":"Automatic","dstActive":true,"timeZoneOffset":-720})", TimeSettingsMode::Automatic, true,
         -720},
        {R"({"timeZoneOffset":"840","dstActive":1})", std::nullopt, true, 840},
        {R"({})", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const auto request = TimeNuBoMapper::mapFromNuBoTimeSettings("some-id", parse(c.body).get());
        EXPECT_EQ("some-id", request.id);
        EXPECT_EQ(c.expectMode, request.mode);
        EXPECT_EQ(c.expectDst, request.dstActive);
        EXPECT_EQ(c.expectOffset, request.timeZoneOffset);
    }
    // Without a body the id falls back to TIME_SETTINGS_ID instead of the id passed in.
    const auto none = TimeNuBoMapper::mapFromNuBoTimeSettings("some-id", nullptr);
    EXPECT_EQ(TIME_SETTINGS_ID, none.id);
    EXPECT_FALSE(none.mode || none.dstActive || none.timeZoneOffset);
}

// The reset's id is always FACTORY_RESET_ID and lastReset is always 0 whatever is posted. A
// missing isFactoryDefault reads as false, and missing strings as empty.
TEST(TimeNuBoMapper, PostedResetValues) {
    struct Case {
        const char* body;
        bool expectDefault;
        const char* expectCategory;
        const char* expectReason;
    };
    const Case cases[] = {
        {R"({"isFactoryDefault":true})", true, "", ""},
        {R"({})", false, "", ""},
        {R"({"isFactoryDefault":false,"category":"car","restrictionReason":"speed"})", false, "car", "speed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const auto reset = TimeNuBoMapper::mapFromNuBoReset(parse(c.body).get());
        EXPECT_EQ(FACTORY_RESET_ID, reset.id);
        EXPECT_EQ(c.expectDefault, reset.isFactoryDefault);
        EXPECT_EQ(0u, reset.lastReset);
        EXPECT_EQ(c.expectCategory, reset.category);
        EXPECT_EQ(c.expectReason, reset.restrictionReason);
    }
}

TEST(TimeNuBoMapper, RefusedPosts) {
    // Turns the call into the ValidationException's text, or a marker string when none is thrown.
    // Any other exception passes through and fails the test.
    auto validationText = [](auto&& call) -> std::string {
        try {
            call();
        } catch (const ValidationException& e) {
            return e.what();
        }
        return "no ValidationException";
    };
    // Ids other than the two time ids map to type 0 and are refused, whatever the body holds.
    EXPECT_EQ("invalid time type received: 0", validationText([] {
                  TimeNuBoMapper::mapFromNuBoTime(TIME_SETTINGS_ID, parse(R"({"time":"x"})").get());
              }));
    EXPECT_EQ("invalid time type received: 0", validationText([] {
                  TimeNuBoMapper::mapFromNuBoTime("A1A63501-48BD-4895-94A6-1F0C8E67C9CE", parse("{}").get());
              }));
    // Mode names are matched with case, so lowercase "automatic" is refused.
    EXPECT_EQ("unknown settings mode received: automatic", validationText([] {
                  TimeNuBoMapper::mapFromNuBoTimeSettings(TIME_SETTINGS_ID, parse(R"({"timeMode":"automatic"})").get());
              }));
    // Values that do not convert leave the mapper with the JSON library's exception.
    EXPECT_THROW(TimeNuBoMapper::mapFromNuBoTime(CUSTOMER_TIME_ID, parse(R"({"date":null})").get()), Poco::Exception);
    // A string that is not a number fails at conversion, not in validation.
    EXPECT_THROW(TimeNuBoMapper::mapFromNuBoTimeSettings(TIME_SETTINGS_ID, parse(R"({"timeZoneOffset":"x"})").get()),
                 Poco::Exception);
    EXPECT_THROW(TimeNuBoMapper::mapFromNuBoTimeSettings(TIME_SETTINGS_ID, parse(R"({"timeMode":null})").get()),
                 Poco::Exception);
    EXPECT_THROW(TimeNuBoMapper::mapFromNuBoReset(parse(R"({"isFactoryDefault":null})").get()), Poco::Exception);
    // A reset request without a body is refused rather than read.
    EXPECT_THROW(TimeNuBoMapper::mapFromNuBoReset(nullptr), std::invalid_argument);
}

}  // namespace
}  // namespace hora
