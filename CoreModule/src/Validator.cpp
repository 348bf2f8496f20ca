/*
 * Checks mapped records against fixed ranges and string formats and reports the first violation by
 * throwing ValidationException with a short message. Each validate overload covers one record
 * type, and the date, time and offset helpers are shared among them. Authentic-time request
 * strings go through a format check, then TimeMapper::mapFromZuluTimeString, then the full time
 * check. Checks run in a fixed order, so the first one that fails decides the message.
 */
#include "hora/Validator.h"

#include "hora/TimeCalculator.h"
#include "hora/TimeMapper.h"

namespace hora {

namespace {
// Standby time limit in seconds, which is 36 hours.
constexpr unsigned MAX_STANDBY_SECONDS = 129600;
constexpr unsigned MAX_VEHICLE_OFF_TIME = 16372;
// Allowed total offset range is -12:00 to +14:00.
constexpr int MIN_OFFSET_MINUTES = -720;
constexpr int MAX_OFFSET_MINUTES = 840;
constexpr size_t MIN_CHALLENGE_LENGTH = 22;
constexpr size_t MAX_CHALLENGE_LENGTH = 44;
constexpr int UNDEFINED_FIELD = 4095;
constexpr unsigned char UNDEFINED_MINUTES = 255;

[[noreturn]] void fail(const char* text) { throw ValidationException(text); }

void requireFormat(bool condition) {
    if (!condition) fail("Invalid time format");
}
}  // namespace

bool Validator::isLeapYear(unsigned year) { return TimeCalculator::isLeapYear(year); }

void Validator::validate(HORA_DT_standbyTime_struct& standbyTime) {
    if (standbyTime.standbyTime > MAX_STANDBY_SECONDS) fail("standby time out of range");
}

void Validator::validate(HORA_DT_vehicleOffTime_struct& vehicleOffTime) {
    const uint32_t value = vehicleOffTime.vehicleOffTime;
    // 4095 is the time master's "not available" and is a legitimate sample.
    if (value == VEHICLE_OFF_TIME_NOT_AVAILABLE) return;
    // Accepted values are multiples of 4 from 0 to 16372, so 16368 passes while 16370 and 16376
    // fail; VEHICLE_OFF_TIME_NOT_RECEIVED is refused even if it lies in that range.
    if (value == VEHICLE_OFF_TIME_NOT_RECEIVED || value > MAX_VEHICLE_OFF_TIME || value % 4 != 0) {
        fail("vehicle off time out of range");
    }
}

void Validator::validate(HORA_DT_time_struct& time) {
    // Negative fields become large unsigned values and therefore fail the range checks.
    validateDate(static_cast<unsigned>(time.year), static_cast<unsigned>(time.month), static_cast<unsigned>(time.day));
    validateTime(static_cast<unsigned>(time.hour), static_cast<unsigned>(time.minute),
                 static_cast<unsigned>(time.second));
    validateTimezoneOffset(time.timezoneOffset);
    if (time.type == TimeType::Invalid) fail("time type not valid");
    if (time.quality == 0 || time.quality == 3) fail("time quality is bad");
}

void Validator::validate(HORA_DT_atRequest_struct& atRequest) {
    const size_t length = atRequest.challenge.size();
    // Accepts 22 to 44 characters; minimumTime is checked before rtcTime.
    if (length < MIN_CHALLENGE_LENGTH || length > MAX_CHALLENGE_LENGTH) fail("invalid challenge length");
    validateAtRequestTimeString(atRequest.minimumTime);
    validateAtRequestTimeString(atRequest.rtcTime);
}

void Validator::validate(HORA_DT_timeSettings_struct& timeSettings) {
    if (timeSettings.mode == TimeSettingsMode::Automatic && !timeSettings.isAutomaticModeAvailable) {
        fail("Unavailable time mode");
    }
    // The offset is checked with the DST hour added, so offset 840 passes without DST and fails
    // with it.
    validateTimezoneOffset(TimeCalculator::calcTimezoneOffset(timeSettings.dstActive, timeSettings.timeZoneOffset));
}

void Validator::validate(HORA_DT_timezoneInformation_struct& info) {
    const HORA_DT_timezone_struct& st = info.timezoneST;
    const HORA_DT_timezone_struct& dst = info.timezoneDST;
    validateTimezoneOffset(st.timezoneOffsetHours, st.timezoneOffsetMinutes);
    // The pair counts as undefined when both date sets are all 0 or all 4095 and the DST offset is
    // 0:00 or undefined; then only the DST flag is checked. The ST offset has already been checked
    // above in every case.
    if (testIsZeroOrUndefined(st) && testIsZeroOrUndefined(dst) && testOffsetIsZeroOrUndefined(dst)) {
        if (info.dstActive) fail("DstActive must be false, no DST timezone defined!");
        return;
    }
    validateTimezoneOffset(dst.timezoneOffsetHours, dst.timezoneOffsetMinutes);
    validateDate(static_cast<unsigned>(st.year), static_cast<unsigned>(st.month), static_cast<unsigned>(st.day));
    validateTime(static_cast<unsigned>(st.hour), static_cast<unsigned>(st.minute), 0);
    validateDate(static_cast<unsigned>(dst.year), static_cast<unsigned>(dst.month), static_cast<unsigned>(dst.day));
    validateTime(static_cast<unsigned>(dst.hour), static_cast<unsigned>(dst.minute), 0);
}

void Validator::validateDate(unsigned year, unsigned month, unsigned day) {
    if (year < 2000 || year > 2099) fail("year out of range");
    if (month == 0 || month > 12) fail("month out of range");
    validateDateDay(year, month, day);
}

void Validator::validateDateDay(unsigned year, unsigned month, unsigned day) {
    const bool shortMonth = month == 4 || month == 6 || month == 9 || month == 11;
    // Rejects day 31 in April, June, September and November; February is handled in the next step.
    if (day == 0 || day > 31 || (day == 31 && shortMonth)) fail("day out of range");
    validateDateDayLeap(year, month, day);
}

void Validator::validateDateDayLeap(unsigned year, unsigned month, unsigned day) {
    if (month == 2 && day > (isLeapYear(year) ? 29u : 28u)) fail("day out of range");
}

void Validator::validateTime(unsigned hour, unsigned minute, unsigned second) {
    if (hour > 23) fail("hour out of range");
    if (minute > 59) fail("minute out of range");
    if (second > 59) fail("second out of range");
}

void Validator::validateTimezoneOffset(int minutes) {
    if (minutes < MIN_OFFSET_MINUTES || minutes > MAX_OFFSET_MINUTES) fail("time zone offset out of range");
}

void Validator::validateTimezoneOffset(int hours, unsigned char minutes) {
    // With hours 0 the minutes may carry a negative sign (-59..-1 as 197..255).
    const bool negativeMinutesOnly = hours == 0 && minutes >= 256 - 59;
    // With any other hours the minutes must be 0..59, and the combined offset is then
    // range-checked in minutes.
    if (minutes > 59 && !negativeMinutesOnly) fail("minute out of range");
    validateTimezoneOffset(TimeCalculator::calcOffsetInMinutes(hours, minutes));
}

void Validator::validateDateTimeStringFormat(const std::string& text, char separator, bool withMilliseconds,
                                             bool zulu) {
    // The length is checked first, so the index reads that follow stay within the string. The
    // lengths are 20 for '2024-01-02T03:04:05Z', 24 with milliseconds, and 25 or 29 with a
    // '+hh:mm' offset.
    requireFormat(text.size() == getDateTimeStringLength(zulu, withMilliseconds));
    requireFormat(text[4] == '-' && text[7] == '-' && text[10] == separator && text[13] == ':' && text[16] == ':');
    requireFormat(!withMilliseconds || text[19] == '.');
    validateZulu(text, withMilliseconds, zulu);
}

void Validator::validateZulu(const std::string& text, bool withMilliseconds, bool zulu) {
    // The 'Z' or the offset sign starts at index 19, or at 23 with milliseconds.
    const size_t index = getTimezoneOffsetStartIndex(withMilliseconds);
    if (zulu) {
        requireFormat(index < text.size() && text[index] == 'Z');
    } else {
        requireFormat(index + 3 < text.size() && (text[index] == '+' || text[index] == '-') &&
                      text[index + 3] == ':');
    }
}

void Validator::validateAtRequestTimeString(const std::string& text) {
    requireFormat(!text.empty());
    validateDateTimeStringFormat(text, 'T', false, true);
    HORA_DT_time_struct time = TimeMapper::mapFromZuluTimeString(text);
    // 1970-01-01T00:00:00Z is accepted as the initial value without the full time check, which
    // would reject its year.
    if (!isAtRequstInitTime(time)) validate(time);
}

bool Validator::testIsZeroOrUndefined(HORA_DT_timezone_struct zone) {
    // True only when all five date fields share the value; a mix of 0 and 4095 does not count as
    // undefined.
    const auto all = [&zone](int value) {
        return zone.year == value && zone.month == value && zone.day == value && zone.hour == value &&
               zone.minute == value;
    };
    return all(UNDEFINED_FIELD) || all(0);
}

bool Validator::testOffsetIsZeroOrUndefined(HORA_DT_timezone_struct zone) {
    // Undefined means hours 4095 with minutes 255; zero means both are 0.
    return (zone.timezoneOffsetHours == UNDEFINED_FIELD && zone.timezoneOffsetMinutes == UNDEFINED_MINUTES) ||
           (zone.timezoneOffsetHours == 0 && zone.timezoneOffsetMinutes == 0);
}

bool Validator::isAtRequstInitTime(HORA_DT_time_struct& time) {
    return time.year == 1970 && time.month == 1 && time.day == 1 && time.hour == 0 && time.minute == 0 &&
           time.second == 0;
}

unsigned Validator::getTimezoneOffsetStartIndex(bool withMilliseconds) { return withMilliseconds ? 23 : 19; }

unsigned Validator::getDateTimeStringLength(bool zulu, bool withMilliseconds) {
    return (zulu ? 20 : 25) + (withMilliseconds ? 4 : 0);
}

}  // namespace hora
