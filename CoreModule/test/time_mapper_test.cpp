/*
 * Checks TimeMapper's readers and writers against fixed texts and against each other: the full
 * "date time.ms±hh:mm" form with its split and zulu variants, the fixed-width writers, and the
 * conversion between a time record and a zone record. Expected records come from makeTime and are
 * compared through to_string, so type, quality and offset take part in every comparison. Rejected
 * texts mostly come back as the invalid time rather than as an exception; the zulu reader is the
 * one expected to throw std::out_of_range for some shapes.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "TestTimes.h"
#include "hora/TimeMapper.h"

namespace hora {
namespace {

using test::makeTime;
using test::makeZone;

// Computed once from invalidTime so the malformed-input cases compare whole texts;
// InvalidTimeShape pins its exact fields.
const std::string INVALID = TimeMapper::invalidTime().to_string();

TEST(TimeMapperTest, InvalidTimeShape) {
    // Type 0 and quality 3 mark the invalid time; its date 2000-01-01 is what every rejected text
    // produces.
    EXPECT_EQ(INVALID, "Time { Type: 0 DT: 2000-01-01 00:00:00 TZ: 0 Unix: 0 Q: 3 Plt: 0.0 }");
}

// The type byte picks the result type: 1 gives CustomerTime, 2 the type makeTime uses without a
// type argument, and 0 or 3 keep the parsed fields but mark the type Invalid.
TEST(TimeMapperTest, ReadsTheFullForm) {
    struct Case {
        std::string text;
        unsigned char type;
        std::string expected;
    };
    // Offsets become signed minutes, "-01:30" giving -90 and "-00:30" giving -30, so the sign
    // holds even with zero hours. The expected records carry no milliseconds. Blanks between date
    // and time may repeat or be absent, and month 13 or hour 25 pass through unchecked.
    const Case cases[] = {
        {"2024-02-29 13:05:09.123+01:30", 1, makeTime(2024, 2, 29, 13, 5, 9, 90, TimeType::CustomerTime).to_string()},
        {"2024-02-29 13:05:09.123-01:30", 2, makeTime(2024, 2, 29, 13, 5, 9, -90).to_string()},
        {"2024-02-29 13:05:09.123-00:30", 2, makeTime(2024, 2, 29, 13, 5, 9, -30).to_string()},
        {"2024-02-29 13:05:09.123Z", 2, makeTime(2024, 2, 29, 13, 5, 9).to_string()},
        {"2024-02-29   13:05:09.123Z", 2, makeTime(2024, 2, 29, 13, 5, 9).to_string()},
        {"2024-02-2913:05:09.123Z", 2, makeTime(2024, 2, 29, 13, 5, 9).to_string()},
        {"2024-13-40 25:61:61.000+00:00", 2, makeTime(2024, 13, 40, 25, 61, 61).to_string()},
        {"4095-01-01 00:00:00.000+00:00", 1, makeTime(4095, 1, 1, 0, 0, 0, 0, TimeType::CustomerTime).to_string()},
        {"2024-02-29 13:05:09.123+01:30", 3, makeTime(2024, 2, 29, 13, 5, 9, 90, TimeType::Invalid).to_string()},
        {"2024-02-29 13:05:09.123+01:30", 0, makeTime(2024, 2, 29, 13, 5, 9, 90, TimeType::Invalid).to_string()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TimeMapper::mapFromString(c.text, c.type).to_string(), c.expected) << c.text;
    }
}

TEST(TimeMapperTest, EveryMalformedFormGivesTheInvalidTime) {
    // The substr(0, 28) case drops the last character of the 29-character text; the embedded zero
    // byte sits at index 10.
    const std::string malformed[] = {
        "",
        "Z",
        "+",
        "1",
        "2024",
        "2024-02-29 13:05:09.1Z",           // head ends before the milliseconds
        "2024-02-29 13:05:09+01:30",        // no milliseconds
        "2024-02-29T13:05:09.123+01:30",    // "T" instead of a blank
        "2024-02-29 13:05:09.123+01:3x",    // offset minutes
        "2024-02-29 13:05:09.123+0130x",    // offset shape
        "2024-02-29 13:05:09.123+01:30:00", // too long
        "2024-02-29 13:05:09.1234+01:30",   // text after the milliseconds
        "2024/02/29 13:05:09.123+01:30",
        "abcd-ef-gh ij:kl:mn.opq+rs:tu",
        std::string("2024-02-29 13:05:09.123+01:30").substr(0, 28),
        std::string("2024-02-29\0 13:05:09.123+01:30", 30),
        std::string(10000, '9'),
        std::string(10000, 'Z'),
    };
    for (const auto& text : malformed) {
        // Only the first 40 characters go into the message, so the 10000-character inputs keep the
        // log short.
        EXPECT_EQ(TimeMapper::mapFromString(text, 2).to_string(), INVALID) << text.substr(0, 40);
    }
}

// The two parts are read as if joined; an empty time part gives the invalid time rather than the
// date alone.
TEST(TimeMapperTest, ReadsDateAndTimeSeparately) {
    EXPECT_EQ(TimeMapper::mapFromStrings("2030-06-01", "12:00:00.000+02:00", 1).to_string(),
              makeTime(2030, 6, 1, 12, 0, 0, 120, TimeType::CustomerTime).to_string());
    EXPECT_EQ(TimeMapper::mapFromStrings("2030-06-01", "", 1).to_string(), INVALID);
}

// Fractional seconds give the invalid time, while a missing Z, a blank instead of T, or an empty
// text throw.
TEST(TimeMapperTest, ReadsInternetUtcForm) {
    EXPECT_EQ(TimeMapper::mapFromZuluTimeString("2024-03-05T07:08:09Z").to_string(),
              makeTime(2024, 3, 5, 7, 8, 9).to_string());
    EXPECT_EQ(TimeMapper::mapFromZuluTimeString("2024-03-05T07:08:09.5Z").to_string(), INVALID);
    EXPECT_THROW(TimeMapper::mapFromZuluTimeString("2024-03-05T07:08:09"), std::out_of_range);
    EXPECT_THROW(TimeMapper::mapFromZuluTimeString("2024-03-05 07:08:09Z"), std::out_of_range);
    EXPECT_THROW(TimeMapper::mapFromZuluTimeString(""), std::out_of_range);
}

TEST(TimeMapperTest, Writes) {
    // Pads to at least two digits and never cuts: 100 stays "100".
    EXPECT_EQ(TimeMapper::addLeadingZeros(0), "00");
    EXPECT_EQ(TimeMapper::addLeadingZeros(9), "09");
    EXPECT_EQ(TimeMapper::addLeadingZeros(10), "10");
    EXPECT_EQ(TimeMapper::addLeadingZeros(100), "100");

    struct OffsetCase {
        int minutes;
        const char* text;
    };
    // Sign, two-digit hours, colon, two-digit minutes; zero gets "+", and -30 keeps its minus with
    // "00" hours.
    const OffsetCase offsets[] = {{0, "+00:00"}, {-90, "-01:30"}, {840, "+14:00"}, {-30, "-00:30"}, {-720, "-12:00"}};
    for (const auto& c : offsets) EXPECT_EQ(TimeMapper::mapTimeZoneOffset(c.minutes), c.text);

    const HORA_DT_time_struct t = makeTime(2024, 3, 5, 7, 8, 9, 60);
    // Milliseconds are written as ".000"; the default separator is 'T', replaced by the second
    // argument.
    EXPECT_EQ(TimeMapper::toString(t), "2024-03-05T07:08:09.000+01:00");
    EXPECT_EQ(TimeMapper::toString(t, ' '), "2024-03-05 07:08:09.000+01:00");
    // The zulu writer does not shift the fields by the +01:00 offset: 07:08:09 stays 07:08:09.
    EXPECT_EQ(TimeMapper::toInternetZuluTimeString(t), "2024-03-05T07:08:09.000Z");
    // The year is not padded: year 5 is written as "5", while month and day get two digits.
    EXPECT_EQ(TimeMapper::mapToDateString(makeTime(5, 1, 2)), "5-01-02");
    // With false the offset is left off.
    EXPECT_EQ(TimeMapper::mapToTimeString(t, false), "07:08:09.000");
}

TEST(TimeMapperTest, WrittenTextsReadBack) {
    // Writing with a blank and reading with type 1 must give back the same record for offsets
    // under an hour on either side too, where a sign kept only on the hours would be lost.
    for (int offset : {-720, -330, -59, -30, -1, 0, 1, 30, 90, 840}) {
        const HORA_DT_time_struct t = makeTime(2031, 12, 31, 23, 59, 58, offset, TimeType::CustomerTime);
        EXPECT_EQ(TimeMapper::mapFromString(TimeMapper::toString(t, ' '), 1).to_string(), t.to_string()) << offset;
    }
}

TEST(TimeMapperTest, TimeAndZoneConversions) {
    struct Case {
        int offset;
        int hours;
        unsigned char minutes;
    };
    // Less than an hour west of UTC must not come back east of it.
    const Case cases[] = {{-330, -5, 30}, {90, 1, 30}, {0, 0, 0}, {-60, -1, 0}, {-30, 0, 226}, {-1, 0, 255}};
    // From -59 to -1 the hours are 0 and the minutes byte holds the minutes modulo 256, so -30 is
    // 226 and -1 is 255; from -60 down the hours carry the sign, -330 giving -5 and 30. Each case
    // also round-trips through the zone and through its written text.
    for (const auto& c : cases) {
        const HORA_DT_time_struct t = makeTime(2024, 10, 27, 3, 0, 0, c.offset, TimeType::CustomerTime);
        const HORA_DT_timezone_struct zone = TimeMapper::mapDatetimeAndOffset(t);
        EXPECT_EQ(zone.timezoneOffsetHours, c.hours) << c.offset;
        EXPECT_EQ(zone.timezoneOffsetMinutes, c.minutes) << c.offset;
        EXPECT_EQ(zone.year, 2024);
        EXPECT_EQ(zone.hour, 3);
        EXPECT_EQ(TimeMapper::mapDatetimeAndOffset(zone).timezoneOffset, c.offset);
        // The persisted text form of a zone keeps the sign too.
        const std::string text = TimeMapper::toString(TimeMapper::mapDatetimeAndOffset(zone), ' ');
        const HORA_DT_timezone_struct reread = TimeMapper::mapDatetimeAndOffset(TimeMapper::mapFromString(text, 1));
        EXPECT_EQ(TimeMapper::mapDatetimeAndOffset(reread).timezoneOffset, c.offset) << text;
    }

    // The invalid time maps to a zone dated 4095-01-01 with zero offset, not to its own
    // 2000-01-01.
    const HORA_DT_timezone_struct none = TimeMapper::mapDatetimeAndOffset(TimeMapper::invalidTime());
    EXPECT_EQ(none.year, 4095);
    EXPECT_EQ(none.month, 1);
    EXPECT_EQ(none.day, 1);
    EXPECT_EQ(none.timezoneOffsetHours, 0);

    // A stored text of that date reads back to the same zone fields.
    const HORA_DT_timezone_struct stored =
        TimeMapper::mapDatetimeAndOffset(TimeMapper::mapFromString("4095-01-01 00:00:00.000+00:00", 1));
    EXPECT_EQ(stored.year, 4095);
    EXPECT_EQ(stored.month, 1);
    EXPECT_EQ(stored.day, 1);
    EXPECT_EQ(stored.hour, 0);
    EXPECT_EQ(stored.timezoneOffsetHours, 0);
    EXPECT_EQ(stored.timezoneOffsetMinutes, 0);

    // Hours -3 with minutes 30 give -210, so the minutes take the sign of negative hours.
    const HORA_DT_time_struct fromZone = TimeMapper::mapDatetimeAndOffset(makeZone(-3, 30, 2024, 11, 3, 2, 15));
    EXPECT_EQ(fromZone.to_string(), makeTime(2024, 11, 3, 2, 15, 0, -210, TimeType::CustomerTime).to_string());
}

}  // namespace
}  // namespace hora
