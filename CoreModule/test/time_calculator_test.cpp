/*
 * Tests the static TimeCalculator functions: conversions between calendar times and seconds since
 * 1970, offsets on a scale that starts at 2050-01-01, timezone offsets in minutes split into hour
 * and minute parts, DST offset arithmetic, the next DST change and the shift of an absolute time
 * by an offset. The cases cover leap years, the 32-bit range edges and the wrap past them,
 * negative offsets smaller than one hour, and the logic_error thrown for an unusable UTC time.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "TestTimes.h"
#include "hora/TimeCalculator.h"

namespace hora {
namespace {

using test::makeTime;
using test::makeZone;

TEST(TimeCalculatorTest, OffsetInMinutesKeepsTheSign) {
    struct Case {
        int hours;
        unsigned char minutes;
        int expected;
    };
    // The minutes always take the sign of the hours: -3 and 30 give -3*60 - 30 = -210. With hours
    // 0, the minutes stay positive.
    const Case cases[] = {{-3, 30, -210}, {5, 45, 345}, {0, 30, 30}, {0, 0, 0}, {-12, 0, -720}, {14, 0, 840}};
    for (const auto& c : cases) {
        EXPECT_EQ(TimeCalculator::calcOffsetInMinutes(c.hours, c.minutes), c.expected) << c.hours << ":" << +c.minutes;
    }
}

TEST(TimeCalculatorTest, SplitAndJoinOffsetRoundTripsIncludingLessThanAnHourWest) {
    // The range includes -59..-1. Their hour part alone cannot carry the sign, yet each offset
    // must still come back unchanged.
    for (int offset = -720; offset <= 840; ++offset) {
        int hours = 0;
        unsigned char minutes = 0;
        TimeCalculator::splitOffsetInMinutes(offset, hours, minutes);
        ASSERT_EQ(TimeCalculator::calcOffsetInMinutes(hours, minutes), offset);
    }
    // Starting from hours 1 shows that both outputs are overwritten: -330 splits into -5 and 30.
    int hours = 1;
    unsigned char minutes = 0;
    TimeCalculator::splitOffsetInMinutes(-330, hours, minutes);
    EXPECT_EQ(hours, -5);
    EXPECT_EQ(minutes, 30);
}

TEST(TimeCalculatorTest, SecondsSince1970) {
    struct Case {
        HORA_DT_time_struct time;
        uint64_t seconds;
    };
    const Case cases[] = {
        {makeTime(1970, 1, 1), 0},
        {makeTime(2050, 1, 1), 2524608000u},
        {makeTime(2000, 1, 1), 946684800u},
        {makeTime(2024, 2, 29, 12), 1709208000u},
        {makeTime(2024, 12, 26), 1735171200u},
        {makeTime(2100, 3, 1), 4107542400u},  // 2100 is no leap year
        {makeTime(2038, 1, 19, 3, 14, 7), 2147483647u},
        {makeTime(2038, 1, 19, 3, 14, 8), 2147483648u},
        {makeTime(2106, 2, 7, 6, 28, 15), 4294967295u},
        {makeTime(2106, 2, 7, 6, 28, 16), 0u},  // wraps
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TimeCalculator::calcSecondsSince1970(c.time), c.seconds) << c.time.to_string();
    }
}

TEST(TimeCalculatorTest, EveryDayFrom1970To2106ConvertsBothWays) {
    // Each step adds one day plus 1 h 1 min 1 s, so the time of day keeps moving while the loop
    // runs through 2106. The bound keeps every value below 2^32.
    for (uint64_t seconds = 0; seconds <= 4294967295u - 86399; seconds += 86400 + 3661) {
        const HORA_DT_time_struct t = TimeCalculator::calcFromSecondsSince1970(seconds);
        ASSERT_EQ(TimeCalculator::calcSecondsSince1970(t), seconds) << t.to_string();
        ASSERT_EQ(t.type, TimeType::UTC);
        ASSERT_EQ(t.quality, 1u);
        // The conversion fills the calendar fields and always leaves unixSeconds at 0, with UTC
        // type and quality 1.
        ASSERT_EQ(t.unixSeconds, 0u);
    }
    const HORA_DT_time_struct last = TimeCalculator::calcFromSecondsSince1970(4294967295u);
    EXPECT_EQ(last.to_string(), "Time { Type: 2 DT: 2106-02-07 06:28:15 TZ: 0 Unix: 0 Q: 1 Plt: 0.0 }");
}

TEST(TimeCalculatorTest, FromSecondsDates) {
    struct Case {
        uint64_t seconds;
        HORA_DT_time_struct time;
    };
    const Case cases[] = {
        {1735171200u, makeTime(2024, 12, 26)},
        {951782400u, makeTime(2000, 2, 29)},
        {4107456000u, makeTime(2100, 2, 28)},
        {4107542400u, makeTime(2100, 3, 1)},
        {1709208000u + 86399 - 12 * 3600, makeTime(2024, 2, 29, 23, 59, 59)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TimeCalculator::calcFromSecondsSince1970(c.seconds).to_string(), c.time.to_string());
    }
}

TEST(TimeCalculatorTest, CustomerOffsetScaleFrom2050) {
    // The one-argument form counts seconds from 2050-01-01, so earlier dates give negative
    // results. calcFromSecondsToOrFrom2050 reverses it.
    EXPECT_EQ(TimeCalculator::calcOffsetInSeconds(makeTime(2050, 1, 1)), 0);
    EXPECT_EQ(TimeCalculator::calcOffsetInSeconds(makeTime(2000, 1, 1)), -1577923200);
    EXPECT_EQ(TimeCalculator::calcOffsetInSeconds(makeTime(2030, 6, 1, 12)), -618062400);
    EXPECT_EQ(TimeCalculator::calcFromSecondsToOrFrom2050(-1577923200).to_string(),
              makeTime(2000, 1, 1).to_string());
    // The two-argument form returns the second time minus the first: one day gives +86400 or
    // -86400.
    EXPECT_EQ(TimeCalculator::calcOffsetInSeconds(makeTime(2024, 1, 1), makeTime(2024, 1, 2)), 86400);
    EXPECT_EQ(TimeCalculator::calcOffsetInSeconds(makeTime(2024, 1, 2), makeTime(2024, 1, 1)), -86400);
}

TEST(TimeCalculatorTest, OffsetWithMinutesRefusesAnUndefinedUtcTime) {
    // The minutes argument is added as minutes*60 on top of the 2050 scale: 60 gives 3600 and -30
    // gives -1800.
    EXPECT_EQ(TimeCalculator::calcOffsetInSeconds(makeTime(2050, 1, 1), 60), 3600);
    EXPECT_EQ(TimeCalculator::calcOffsetInSeconds(makeTime(2050, 1, 1), -30), -1800);
    // Quality 3, quality 0 and year 4095 each make the call throw logic_error with the message
    // checked below.
    const HORA_DT_time_struct undefined[] = {makeTime(2024, 1, 1, 0, 0, 0, 0, TimeType::UTC, 3),
                                             makeTime(2024, 1, 1, 0, 0, 0, 0, TimeType::UTC, 0),
                                             makeTime(4095, 1, 1)};
    for (const auto& t : undefined) {
        try {
            TimeCalculator::calcOffsetInSeconds(t, 60);
            ADD_FAILURE() << "no throw for " << t.to_string();
        } catch (const std::logic_error& e) {
            EXPECT_STREQ(e.what(), "Current UTC time is not defined");
        }
    }
}

TEST(TimeCalculatorTest, ManualModeOffsetChange) {
    struct Case {
        bool newDst;
        int newOffset;
        bool curDst;
        int curOffset;
        int expected;
    };
    // The result is the new total offset minus the current one, in seconds, where DST adds 60
    // minutes. For example, (0) - (60+60) = -120 min = -7200, and (-30) - (30) = -60 min = -3600.
    const Case cases[] = {
        {true, 60, false, 60, 3600}, {false, 0, true, 60, -7200}, {false, 60, false, 60, 0},
        {true, 60, true, 0, 3600},   {false, -30, false, 30, -3600},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TimeCalculator::calcOffsetChangeInManualMode(c.newDst, c.newOffset, c.curDst, c.curOffset),
                  c.expected);
    }
}

TEST(TimeCalculatorTest, SmallOperations) {
    EXPECT_EQ(TimeCalculator::calcTimezoneOffset(true, 60), 120);
    EXPECT_EQ(TimeCalculator::calcTimezoneOffset(false, -30), -30);
    // Switching DST on gives +60 min = 3600 s, and switching it off gives the negative value.
    EXPECT_EQ(TimeCalculator::calcDstOffsetInSeconds(true, 60), 3600);
    EXPECT_EQ(TimeCalculator::calcDstOffsetInSeconds(false, 60), -3600);
    // Seconds times 10^9 plus nanoseconds; even the largest 32-bit second count still fits in 64
    // bits.
    EXPECT_EQ(TimeCalculator::calcNanoseconds(4294967295u, 999999999u), 4294967295999999999ull);
    const HORA_DT_nextDst_struct inactive = TimeCalculator::createInactiveDst();
    EXPECT_EQ(inactive.year, 0);
    EXPECT_EQ(inactive.month, 1);
    EXPECT_EQ(inactive.day, 1);
    EXPECT_EQ(inactive.offsetChange, 0);
}

TEST(TimeCalculatorTest, NextDstChange) {
    // A default DST zone yields year 4095, month 2, day 31 and no offset change.
    const HORA_DT_nextDst_struct none =
        TimeCalculator::calcNextDstChange(makeZone(1, 0, 2024, 10, 27, 3, 0), HORA_DT_timezone_struct{});
    EXPECT_EQ(none.year, 4095);
    EXPECT_EQ(none.month, 2);
    EXPECT_EQ(none.day, 31);
    EXPECT_EQ(none.offsetChange, 0);

    const HORA_DT_nextDst_struct change =
        TimeCalculator::calcNextDstChange(makeZone(1, 0, 2024, 10, 27, 3, 0), makeZone(2, 0, 2025, 3, 30, 2, 0));
    EXPECT_EQ(change.year, 2024);
    EXPECT_EQ(change.month, 10);
    EXPECT_EQ(change.day, 27);
    EXPECT_EQ(change.hour, 3);
    EXPECT_EQ(change.minute, 0);
    EXPECT_EQ(change.second, 0);
    EXPECT_EQ(change.offsetChange, 60);

    const HORA_DT_nextDst_struct west =
        TimeCalculator::calcNextDstChange(makeZone(-3, 30, 2024, 11, 3, 2, 0), makeZone(-2, 30, 2025, 3, 9, 2, 0));
    EXPECT_EQ(west.offsetChange, 60);
}

TEST(TimeCalculatorTest, ConvertFromAbsoluteTimeShiftsAndKeepsIdentity) {
    HORA_DT_time_struct t = makeTime(2024, 3, 31, 1, 30, 0, 0, TimeType::CustomerTime, 2);
    t.sequenceNr = 9;
    t.pltOffsetSeconds = 4;
    // An offset of 120 is subtracted, so 01:30 on March 31 becomes 23:30 on March 30. Type,
    // quality, sequenceNr and plt offsets are kept, and TZ records 120.
    const HORA_DT_time_struct r = TimeCalculator::convertFromAbsoluteTime(t, 120);
    EXPECT_EQ(r.to_string(), "Time { Type: 1 DT: 2024-03-30 23:30:00 TZ: 120 Unix: 0 Q: 2 Plt: 4.0 }");
    EXPECT_EQ(r.sequenceNr, 9);
    // A negative offset is added: 23:45 plus 30 minutes rolls into 2025-01-01 00:15.
    const HORA_DT_time_struct back = TimeCalculator::convertFromAbsoluteTime(makeTime(2024, 12, 31, 23, 45), -30);
    EXPECT_EQ(back.year, 2025);
    EXPECT_EQ(back.hour, 0);
    EXPECT_EQ(back.minute, 15);
}

}  // namespace
}  // namespace hora
