/*
 * Converts time records to and from their text forms. mapFromString parses 'YYYY-MM-DD
 * hh:mm:ss.mmm' followed by 'Z' or a signed 'hh:mm' offset, and turns every parse failure into the
 * fixed invalidTime record. mapFromStrings and mapFromZuluTimeString first rewrite their input
 * into that shape. The to-string functions build the same layouts back with two-digit fields and a
 * constant '.000' millisecond part. mapDatetimeAndOffset converts between time records and
 * time-zone records in both directions.
 */
#include "hora/TimeMapper.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "hora/TimeCalculator.h"
#include "hora/ValidationException.h"

namespace hora {

// Type Invalid with quality 3, both of which Validator::validate rejects.
HORA_DT_time_struct TimeMapper::invalidTime() {
    HORA_DT_time_struct time;
    time.type = TimeType::Invalid;
    time.year = 2000;
    time.month = 1;
    time.day = 1;
    time.quality = 3;
    return time;
}

HORA_DT_time_struct TimeMapper::mapFromString(const std::string& text, unsigned char type) {
    try {
        HORA_DT_time_struct time;
        // The offset sign depends on whether '+' appears anywhere in the text; without one the
        // offset is negative.
        const bool zulu = text.find('Z') != std::string::npos;
        const bool plus = text.find('+') != std::string::npos;
        // With 'Z', the last two characters are cut from the head and only 'Z' forms the tail;
        // otherwise the head loses six characters such as '+05:30' and the tail keeps the five
        // after the sign.
        const size_t cut = zulu ? 2 : 6;
        const size_t tailLength = zulu ? 1 : 5;
        // substr throws std::out_of_range for a text shorter than the tail.
        const std::string tail = text.substr(text.size() - tailLength);
        const std::string head = text.size() >= cut ? text.substr(0, text.size() - cut) : text;

        unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, milliseconds = 0;
        char rest = 0;
        // The trailing %c raises the count to 8 when any extra character follows, so only an exact
        // match of 7 fields passes.
        const int read = std::sscanf(head.c_str(), "%4u-%2u-%2u %2u:%2u:%2u.%3u%c", &year, &month, &day, &hour,
                                     &minute, &second, &milliseconds, &rest);
        if (read != 7) {
            throw ValidationException("Invalid date-time format");
        }
        int64_t offset = 0;
        if (!zulu) {
            unsigned offsetHours = 0, offsetMinutes = 0;
            if (std::sscanf(tail.c_str(), "%2u:%2u%c", &offsetHours, &offsetMinutes, &rest) != 2) {
                throw ValidationException("Invalid timezone offset format");
            }
            // '+05:30' gives 330 and '-05:30' gives -330.
            offset = static_cast<int64_t>(offsetHours) * 60 + offsetMinutes;
            if (!plus) offset = -offset;
        }
        time.year = static_cast<int32_t>(year);
        time.month = static_cast<int32_t>(month);
        time.day = static_cast<int32_t>(day);
        time.hour = static_cast<int32_t>(hour);
        time.minute = static_cast<int32_t>(minute);
        time.second = static_cast<int32_t>(second);
        time.timezoneOffset = static_cast<int32_t>(offset);
        time.type = (type == 1 || type == 2) ? static_cast<TimeType>(type) : TimeType::Invalid;
        return time;
    } catch (const std::exception&) {
        return invalidTime();
    }
}

HORA_DT_time_struct TimeMapper::mapFromStrings(const std::string& date, const std::string& time, unsigned char type) {
    return mapFromString(date + " " + time, type);
}

HORA_DT_time_struct TimeMapper::mapFromZuluTimeString(const std::string& text) {
    std::string copy = text;
    // Turns '2024-01-02T03:04:05Z' into '2024-01-02 03:04:05.000Z'; the 'T' index from the
    // original still fits because it precedes the 'Z'. A text without 'Z' or 'T' makes replace
    // throw std::out_of_range, which is not caught here.
    copy.replace(copy.find('Z'), 1, ".000Z");
    copy.replace(text.find('T'), 1, " ");
    return mapFromString(copy, static_cast<unsigned char>(TimeType::UTC));
}

std::string TimeMapper::addLeadingZeros(unsigned int value) {
    // Pads only values below 10, so 5 gives '05' and 123 stays '123'.
    return value < 10 ? "0" + std::to_string(value) : std::to_string(value);
}

std::string TimeMapper::mapTimeZoneOffset(int minutes) {
    // The magnitude is negated in unsigned arithmetic so INT_MIN does not overflow; -330 gives
    // '-05:30'.
    const unsigned magnitude = minutes < 0 ? 0u - static_cast<unsigned>(minutes) : static_cast<unsigned>(minutes);
    return std::string(minutes < 0 ? "-" : "+") + addLeadingZeros(magnitude / 60) + ":" +
           addLeadingZeros(magnitude % 60);
}

std::string TimeMapper::mapToDateString(const HORA_DT_time_struct& time) {
    return std::to_string(static_cast<uint32_t>(time.year)) + "-" + addLeadingZeros(static_cast<uint32_t>(time.month)) +
           "-" + addLeadingZeros(static_cast<uint32_t>(time.day));
}

std::string TimeMapper::mapToTimeString(const HORA_DT_time_struct& time, bool withOffset) {
    std::string text = addLeadingZeros(static_cast<uint32_t>(time.hour)) + ":" +
                       addLeadingZeros(static_cast<uint32_t>(time.minute)) + ":" +
                       addLeadingZeros(static_cast<uint32_t>(time.second)) + ".000";
    if (withOffset) text += mapTimeZoneOffset(time.timezoneOffset);
    return text;
}

std::string TimeMapper::toString(const HORA_DT_time_struct& time, char separator) {
    return mapToDateString(time) + separator + mapToTimeString(time, true);
}

std::string TimeMapper::toString(const HORA_DT_time_struct& time) { return toString(time, 'T'); }

std::string TimeMapper::toInternetZuluTimeString(const HORA_DT_time_struct& time) {
    return mapToDateString(time) + "T" + mapToTimeString(time, false) + "Z";
}

HORA_DT_timezone_struct TimeMapper::mapDatetimeAndOffset(const HORA_DT_time_struct& time) {
    HORA_DT_timezone_struct zone;
    // An Invalid time yields a default-constructed zone; otherwise the seconds are dropped and the
    // offset is split into hours and a minutes byte.
    if (time.type == TimeType::Invalid) {
        return zone;
    }
    zone.year = time.year;
    zone.month = time.month;
    zone.day = time.day;
    zone.hour = time.hour;
    zone.minute = time.minute;
    TimeCalculator::splitOffsetInMinutes(time.timezoneOffset, zone.timezoneOffsetHours, zone.timezoneOffsetMinutes);
    return zone;
}

HORA_DT_time_struct TimeMapper::mapDatetimeAndOffset(const HORA_DT_timezone_struct& timezone) {
    HORA_DT_time_struct time;
    time.year = timezone.year;
    time.month = timezone.month;
    time.day = timezone.day;
    time.hour = timezone.hour;
    time.minute = timezone.minute;
    time.timezoneOffset = TimeCalculator::calcOffsetInMinutes(timezone.timezoneOffsetHours, timezone.timezoneOffsetMinutes);
    // In this direction the result is always marked CustomerTime with quality 1, and the seconds
    // keep their default.
    time.type = TimeType::CustomerTime;
    time.quality = 1;
    return time;
}

}  // namespace hora
