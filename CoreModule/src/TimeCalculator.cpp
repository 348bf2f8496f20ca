/*
 * Does the calendar and offset arithmetic for the time records: leap years, converting a date to
 * seconds since 1970 and back, offsets relative to a fixed instant in 2050, and time-zone offsets
 * split into hours and a minutes byte. calcOffsetInMinutes and splitOffsetInMinutes are inverses;
 * both keep a negative offset smaller than an hour in the minutes byte as two's complement.
 */
#include "hora/TimeCalculator.h"

#include <stdexcept>

namespace hora {

namespace {
// Days in a common year before the first of each month; callers add one for months after February
// in a leap year.
constexpr unsigned int DAYS_BEFORE_MONTH[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
constexpr uint32_t SECONDS_PER_DAY = 86400;

unsigned int daysInYear(unsigned int year) { return TimeCalculator::isLeapYear(year) ? 366 : 365; }
}  // namespace

bool TimeCalculator::isLeapYear(unsigned int year) {
    // Gregorian rule: 2000 and 2024 are leap years, 2100 is not.
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int TimeCalculator::calcOffsetInMinutes(int hours, unsigned char minutes) {
    // With hours 0 the sign lives in the minutes byte: 226 gives 226 - 256 = -30.
    if (hours == 0 && minutes > 127) {
        return static_cast<int>(minutes) - 256;
    }
    // Otherwise the minutes take the sign of the hours: (-5, 30) gives -330 and (5, 30) gives 330.
    const int64_t total = hours < 0 ? int64_t{hours} * 60 - minutes : int64_t{hours} * 60 + minutes;
    return static_cast<int>(total);
}

void TimeCalculator::splitOffsetInMinutes(int offsetMinutes, int& hours, unsigned char& minutes) {
    // Integer division truncates toward zero: -330 gives hours -5 and remainder -30, stored as
    // minutes 30; -30 gives hours 0 and minutes 226.
    hours = offsetMinutes / 60;
    const int remainder = offsetMinutes - hours * 60;
    if (hours == 0 && remainder < 0) {
        // No "-0" hours exist; keep the sign in the minutes (two's complement).
        minutes = static_cast<unsigned char>(remainder + 256);
    } else {
        minutes = static_cast<unsigned char>(remainder < 0 ? -remainder : remainder);
    }
}

HORA_DT_nextDst_struct TimeCalculator::calcNextDstChange(HORA_DT_timezone_struct active,
                                                          HORA_DT_timezone_struct next) {
    HORA_DT_nextDst_struct result{4095, 2, 31, 0, 0, 0, 0};
    // When next's year is outside 2000..2099, the initial values are returned unchanged. Inside
    // that range, the date and time come from active and the change is next's offset minus
    // active's; for example, +120 minus +60 gives 60 minutes.
    if (next.year >= 2000 && next.year <= 2099) {
        result.year = active.year;
        result.month = active.month;
        result.day = active.day;
        result.hour = active.hour;
        result.minute = active.minute;
        result.second = 0;
        result.offsetChange = calcOffsetInMinutes(next.timezoneOffsetHours, next.timezoneOffsetMinutes) -
                              calcOffsetInMinutes(active.timezoneOffsetHours, active.timezoneOffsetMinutes);
    }
    return result;
}

uint64_t TimeCalculator::calcSecondsSince1970(HORA_DT_time_struct time) {
    const int64_t year = time.year;
    // Leap days from 1970 up to but not including year; for 2024 this is 55/4 - 123/100 + 423/400
    // = 13 - 1 + 1 = 13.
    const int64_t leapDaysBefore = (year - 1969) / 4 - (year - 1901) / 100 + (year - 1601) / 400;
    int64_t days = 365 * (year - 1970) + leapDaysBefore + time.day - 1;
    // A month outside 1..12 adds no days; 2024-03-01 gives 365*54 + 13 + 0 + 59 + 1 = 19783 days.
    if (time.month >= 1 && time.month <= 12) {
        days += DAYS_BEFORE_MONTH[time.month - 1];
        if (time.month > 2 && isLeapYear(static_cast<unsigned int>(time.year))) {
            days += 1;
        }
    }
    const uint16_t dayCount = static_cast<uint16_t>(days);
    uint32_t seconds = dayCount;
    seconds = seconds * 24u + static_cast<uint32_t>(time.hour);
    seconds = seconds * 60u + static_cast<uint32_t>(time.minute);
    seconds = seconds * 60u + static_cast<uint32_t>(time.second);
    return seconds;
}

int64_t TimeCalculator::calcOffsetInSeconds(HORA_DT_time_struct first, HORA_DT_time_struct second) {
    return static_cast<int64_t>(calcSecondsSince1970(second)) - static_cast<int64_t>(calcSecondsSince1970(first));
}

int64_t TimeCalculator::calcOffsetInSeconds(HORA_DT_time_struct time) {
    return static_cast<int64_t>(calcSecondsSince1970(time)) - SECONDS_1970_TO_2050;
}

int64_t TimeCalculator::calcOffsetInSeconds(HORA_DT_time_struct time, int minutes) {
    // Throws std::logic_error for an unavailable year or a bad quality (0 or 3); otherwise adds
    // the minutes as seconds to the offset from 2050.
    if (time.year == TIMEZONE_YEAR_NOT_AVAILABLE || time.quality == 0 || time.quality == 3) {
        throw std::logic_error("Current UTC time is not defined");
    }
    return calcOffsetInSeconds(time) + static_cast<int64_t>(minutes) * 60;
}

unsigned int TimeCalculator::calcDaysSinceCurrentYear(unsigned int days, unsigned short years, bool leap) {
    unsigned int daysBefore = 0;
    // Sums the lengths of the years 1970 through 1970 + years - 1; the remaining day count must
    // then fit inside the target year.
    for (unsigned int y = 1970; y < 1970u + years; ++y) {
        daysBefore += daysInYear(y);
    }
    const unsigned int dayOfYear = days - daysBefore;
    // days < daysBefore is tested first, so a wrapped unsigned subtraction above is caught before
    // the year-length test.
    if (days < daysBefore || dayOfYear >= (leap ? 366u : 365u)) {
        throw std::logic_error("day count does not lie in the given year");
    }
    return dayOfYear;
}

HORA_DT_time_struct TimeCalculator::calcFromSecondsSince1970(unsigned long seconds) {
    // The 32-bit range of the forward conversion; later instants wrap the same way.
    const uint32_t wrapped = static_cast<uint32_t>(seconds);
    const unsigned int days = wrapped / SECONDS_PER_DAY;
    const uint32_t secondOfDay = wrapped % SECONDS_PER_DAY;

    unsigned short years = 0;
    unsigned int remaining = days;
    // Peels off whole years until the remaining days fit in the current one; the call below
    // recomputes the same day of year and throws if year and day count disagree.
    while (remaining >= daysInYear(1970u + years)) {
        remaining -= daysInYear(1970u + years);
        ++years;
    }
    const unsigned int year = 1970u + years;
    const bool leap = isLeapYear(year);
    const unsigned int dayOfYear = calcDaysSinceCurrentYear(days, years, leap);

    int month = 12;
    // Scans down from December to the last month whose first day is at or before dayOfYear; in a
    // leap year, day 59 lands in February as day 29, and in a common year it is March 1.
    while (month > 1) {
        unsigned int before = DAYS_BEFORE_MONTH[month - 1] + ((leap && month > 2) ? 1u : 0u);
        if (dayOfYear >= before) {
            break;
        }
        --month;
    }
    const unsigned int monthStart = DAYS_BEFORE_MONTH[month - 1] + ((leap && month > 2) ? 1u : 0u);

    HORA_DT_time_struct time;
    time.year = static_cast<int32_t>(year);
    time.month = month;
    time.day = static_cast<int32_t>(dayOfYear - monthStart + 1);
    time.hour = static_cast<int32_t>(secondOfDay / 3600);
    time.minute = static_cast<int32_t>(secondOfDay / 60 % 60);
    time.second = static_cast<int32_t>(secondOfDay % 60);
    return time;
}

HORA_DT_time_struct TimeCalculator::calcFromSecondsToOrFrom2050(long seconds) {
    // The seconds count from the 2050 reference, so negative values lie before it.
    return calcFromSecondsSince1970(static_cast<unsigned long>(static_cast<int64_t>(seconds) + SECONDS_1970_TO_2050));
}

int TimeCalculator::calcTimezoneOffset(bool dstActive, int offsetMinutes) {
    // DST adds one hour: offset 60 with DST active gives 120.
    return dstActive ? static_cast<int>(int64_t{offsetMinutes} + 60) : offsetMinutes;
}

HORA_DT_time_struct TimeCalculator::convertFromAbsoluteTime(HORA_DT_time_struct time, int minutes) {
    // Subtracts the offset, so 12:00 with minutes 60 becomes 11:00; the result carries the offset
    // and copies type, sequence number, quality and platform offsets from the input.
    const int64_t seconds = static_cast<int64_t>(calcSecondsSince1970(time)) - static_cast<int64_t>(minutes) * 60;
    HORA_DT_time_struct result = calcFromSecondsSince1970(static_cast<unsigned long>(seconds));
    result.timezoneOffset = minutes;
    result.type = time.type;
    result.sequenceNr = time.sequenceNr;
    result.quality = time.quality;
    result.pltOffsetSeconds = time.pltOffsetSeconds;
    result.pltOffsetNanoSeconds = time.pltOffsetNanoSeconds;
    return result;
}

int TimeCalculator::calcDstOffsetInSeconds(bool dstActive, int minutes) {
    const int64_t seconds = int64_t{minutes} * 60;
    return static_cast<int>(dstActive ? seconds : -seconds);
}

int TimeCalculator::calcOffsetChangeInManualMode(bool newDstActive, int newOffset, bool currentDstActive,
                                                 int currentOffset) {
    // A DST switch adds 3600 seconds when DST turns on and removes 3600 when it turns off; for
    // example, DST turning on with offsets 60 and 0 gives 3600 + 3600 = 7200.
    const int dstChange = newDstActive != currentDstActive ? calcDstOffsetInSeconds(newDstActive, 60) : 0;
    return static_cast<int>(dstChange + (int64_t{newOffset} - currentOffset) * 60);
}

uint64_t TimeCalculator::calcNanoseconds(unsigned int seconds, unsigned int nanoseconds) {
    return static_cast<uint64_t>(seconds) * 1000000000ULL + nanoseconds;
}

HORA_DT_nextDst_struct TimeCalculator::createInactiveDst() { return HORA_DT_nextDst_struct{0, 1, 1, 0, 0, 0, 0}; }

}  // namespace hora
