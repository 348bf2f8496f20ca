#pragma once

#include <cstdint>

#include "hora/SettingsRecords.h"
#include "hora/TimeRecords.h"

namespace hora {

/// Calendar arithmetic of the core: calendar fields to and from seconds since
/// 1970-01-01 00:00:00, customer offsets counted from 2050-01-01 00:00:00,
/// time-zone and daylight-saving offsets, and the next daylight-saving change.
///
/// Seconds since 1970 are 32-bit values: conversions are exact from 1970-01-01
/// 00:00:00 to 2106-02-07 06:28:15, later instants wrap. Stateless; every
/// operation may be called from any thread.
class TimeCalculator {
public:
    /// Seconds from 1970-01-01 00:00:00 to 2050-01-01 00:00:00.
    static constexpr int64_t SECONDS_1970_TO_2050 = 2524608000LL;

    /// hours * 60 + minutes, the minutes taking the sign of the hours. A zone
    /// less than an hour west of UTC has hours 0; its minutes then carry the
    /// sign as a signed 8-bit value (see splitOffsetInMinutes).
    static int calcOffsetInMinutes(int hours, unsigned char minutes);
    /// Inverse of calcOffsetInMinutes for an offset in minutes.
    static void splitOffsetInMinutes(int offsetMinutes, int& hours, unsigned char& minutes);

    /// The next daylight-saving change: the moment of the active zone and the
    /// change of the offset towards the next zone; 4095-02-31 00:00:00 with
    /// change 0 when the next zone's year is not 2000 to 2099.
    static HORA_DT_nextDst_struct calcNextDstChange(HORA_DT_timezone_struct active, HORA_DT_timezone_struct next);

    /// Uses only the date and time of day; the month must be 1 to 12.
    static uint64_t calcSecondsSince1970(HORA_DT_time_struct time);
    /// Seconds of second minus seconds of first.
    static int64_t calcOffsetInSeconds(HORA_DT_time_struct first, HORA_DT_time_struct second);
    /// Seconds of time minus 2524608000: the customer offset of that time.
    static int64_t calcOffsetInSeconds(HORA_DT_time_struct time);
    /// calcOffsetInSeconds(time) + minutes * 60.
    /// @throws std::logic_error "Current UTC time is not defined" for year 4095 or quality 0 or 3.
    static int64_t calcOffsetInSeconds(HORA_DT_time_struct time, int minutes);

    /// Zero-based day of the year (1970 + years) for a day count since 1970-01-01.
    static unsigned int calcDaysSinceCurrentYear(unsigned int days, unsigned short years, bool leap);
    /// The default time record with the date and time of day of the given seconds.
    static HORA_DT_time_struct calcFromSecondsSince1970(unsigned long seconds);
    /// The time of a customer offset: calcFromSecondsSince1970(seconds + 2524608000).
    static HORA_DT_time_struct calcFromSecondsToOrFrom2050(long seconds);

    /// offsetMinutes + 60 when daylight saving is active.
    static int calcTimezoneOffset(bool dstActive, int offsetMinutes);
    /// The local time given as UTC-relative fields shifted back by minutes, with
    /// offset minutes; type, sequence number, quality and platform offsets kept.
    static HORA_DT_time_struct convertFromAbsoluteTime(HORA_DT_time_struct time, int minutes);
    /// minutes * 60 when dstActive, else -minutes * 60.
    static int calcDstOffsetInSeconds(bool dstActive, int minutes);
    /// How far the customer clock moves, in seconds, when manual settings change.
    static int calcOffsetChangeInManualMode(bool newDstActive, int newOffset, bool currentDstActive, int currentOffset);
    static uint64_t calcNanoseconds(unsigned int seconds, unsigned int nanoseconds);
    /// 0-01-01 00:00:00, change 0: no daylight-saving change applies.
    static HORA_DT_nextDst_struct createInactiveDst();

    static bool isLeapYear(unsigned int year);
};

}  // namespace hora
