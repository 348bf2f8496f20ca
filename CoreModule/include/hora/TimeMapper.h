#pragma once

#include <string>

#include "hora/TimeRecords.h"

namespace hora {

/// The one reader and writer of time texts, shared by every module.
///
/// Full form: "YYYY-MM-DD hh:mm:ss.mmm" followed by "Z" or "±hh:mm", e.g.
/// 2024-03-05 07:08:09.000+01:00. Reading never throws (except
/// mapFromZuluTimeString, below): a text that cannot be read gives the invalid
/// time, type 0 and quality 3. Stateless; callable from any thread.
class TimeMapper {
public:
    /// Reads the full form; type 1 or 2 is taken over, anything else gives type 0.
    static HORA_DT_time_struct mapFromString(const std::string& text, unsigned char type);
    /// mapFromString(date + " " + time, type).
    static HORA_DT_time_struct mapFromStrings(const std::string& date, const std::string& time, unsigned char type);
    /// Reads 2024-03-05T07:08:09Z as a UTC time.
    /// @throws std::out_of_range when the text has no "Z" or no "T".
    static HORA_DT_time_struct mapFromZuluTimeString(const std::string& text);

    /// Two digits for 0..9, otherwise the decimal digits unpadded.
    static std::string addLeadingZeros(unsigned int value);
    /// "+hh:mm" or "-hh:mm".
    static std::string mapTimeZoneOffset(int minutes);
    /// "YYYY-MM-DD", the year unpadded.
    static std::string mapToDateString(const HORA_DT_time_struct& time);
    /// "hh:mm:ss.000", followed by the offset when withOffset.
    static std::string mapToTimeString(const HORA_DT_time_struct& time, bool withOffset);
    static std::string toString(const HORA_DT_time_struct& time, char separator);
    /// toString(time, 'T').
    static std::string toString(const HORA_DT_time_struct& time);
    /// "YYYY-MM-DDThh:mm:ss.000Z"; the fields are written as they are.
    static std::string toInternetZuluTimeString(const HORA_DT_time_struct& time);

    /// Time to time-zone record; a time of type 0 gives the not-available record.
    static HORA_DT_timezone_struct mapDatetimeAndOffset(const HORA_DT_time_struct& time);
    /// Time-zone record to a customer time with the zone's offset.
    static HORA_DT_time_struct mapDatetimeAndOffset(const HORA_DT_timezone_struct& timezone);

    /// The time that reading gives on failure.
    static HORA_DT_time_struct invalidTime();
};

}  // namespace hora
