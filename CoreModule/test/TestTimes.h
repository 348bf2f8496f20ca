/*
 * Builders for time and timezone records used in tests. makeTime defaults to midnight UTC with
 * offset 0 and quality 1, so most calls only give a date.
 */
#pragma once

#include "hora/TimeRecords.h"

namespace hora::test {

inline HORA_DT_time_struct makeTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                                    int offset = 0, TimeType type = TimeType::UTC, uint32_t quality = 1) {
    HORA_DT_time_struct t;
    t.type = type;
    t.year = year;
    t.month = month;
    t.day = day;
    t.hour = hour;
    t.minute = minute;
    t.second = second;
    t.timezoneOffset = offset;
    t.quality = quality;
    return t;
}

inline HORA_DT_timezone_struct makeZone(int hours, unsigned char minutes, int year, int month, int day, int hour,
                                        int minute) {
    HORA_DT_timezone_struct z;
    // Hours and minutes are stored separately, as TimeCalculator::calcOffsetInMinutes takes them
    // in the core.
    z.timezoneOffsetHours = hours;
    z.timezoneOffsetMinutes = minutes;
    z.year = year;
    z.month = month;
    z.day = day;
    z.hour = hour;
    z.minute = minute;
    return z;
}

}  // namespace hora::test
