#pragma once

#include <string>

#include "hora/AuthenticTimeRecords.h"
#include "hora/SettingsRecords.h"
#include "hora/TimeRecords.h"
#include "hora/ValidationException.h"

namespace hora {

/// Plausibility rules for the values the core uses or stores. Each validate
/// operation throws ValidationException with the text of the first rule that
/// fails and returns normally otherwise. Stateless; callable from any thread.
class Validator {
public:
    /// 0 to 129600 seconds.
    static void validate(HORA_DT_standbyTime_struct& standbyTime);
    /// Multiples of 4 from 0 to 16372, or 4095 (not available).
    static void validate(HORA_DT_vehicleOffTime_struct& vehicleOffTime);
    /// Date 2000..2099, time of day, offset, type and quality.
    static void validate(HORA_DT_time_struct& time);
    /// Challenge length 22..44, then minimumTime and rtcTime as Internet UTC texts.
    static void validate(HORA_DT_atRequest_struct& atRequest);
    static void validate(HORA_DT_timeSettings_struct& timeSettings);
    static void validate(HORA_DT_timezoneInformation_struct& timezoneInformation);

    static void validateDate(unsigned year, unsigned month, unsigned day);
    static void validateDateDay(unsigned year, unsigned month, unsigned day);
    static void validateDateDayLeap(unsigned year, unsigned month, unsigned day);
    static void validateTime(unsigned hour, unsigned minute, unsigned second);
    /// -720 to 840 minutes.
    static void validateTimezoneOffset(int minutes);
    static void validateTimezoneOffset(int hours, unsigned char minutes);

    /// Length and punctuation of "YYYY-MM-DD<sep>hh:mm:ss[.mmm](Z|±hh:mm)"; digits are not tested.
    static void validateDateTimeStringFormat(const std::string& text, char separator, bool withMilliseconds,
                                             bool zulu);
    static void validateZulu(const std::string& text, bool withMilliseconds, bool zulu);
    /// An Internet UTC text such as 2024-03-05T07:08:09Z; 1970-01-01T00:00:00Z passes.
    static void validateAtRequestTimeString(const std::string& text);

    /// True when the zone's date and time are all 4095 or all 0.
    static bool testIsZeroOrUndefined(HORA_DT_timezone_struct zone);
    /// True when the offset is 4095 hours and 255 minutes, or 0 and 0.
    static bool testOffsetIsZeroOrUndefined(HORA_DT_timezone_struct zone);
    /// True for 1970-01-01 00:00:00, the time master's value for "no time".
    static bool isAtRequstInitTime(HORA_DT_time_struct& time);

    static unsigned getTimezoneOffsetStartIndex(bool withMilliseconds);
    static unsigned getDateTimeStringLength(bool zulu, bool withMilliseconds);
    static bool isLeapYear(unsigned year);
};

}  // namespace hora
