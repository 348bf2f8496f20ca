#pragma once

#include <cstdint>
#include <string>

#include "hora/CoreTypes.h"

namespace hora {

/// One time value of the core. A default-constructed record is a UTC time
/// with quality 1 and everything else 0.
struct HORA_DT_time_struct {
    TimeType type = TimeType::UTC;
    /// For a customer time: the sequence number of the customer-offset request
    /// the time master has applied; -1 when it carries no customer offset.
    int32_t sequenceNr = 0;
    int32_t year = 0;
    int32_t month = 0;
    int32_t day = 0;
    int32_t hour = 0;
    int32_t minute = 0;
    int32_t second = 0;
    /// Minutes to add to UTC for this time's local representation.
    int32_t timezoneOffset = 0;
    uint64_t unixSeconds = 0;
    /// The time master's quality; 0 and 3 are bad.
    uint32_t quality = 1;
    int32_t pltOffsetSeconds = 0;
    int32_t pltOffsetNanoSeconds = 0;

    /// One-line log text; the sequence number is not written.
    std::string to_string() const;
};

/// A time zone of Rtd2: offset from UTC and the moment of a change given with it.
/// The defaults are the not-available values; year 4095 means no information.
struct HORA_DT_timezone_struct {
    int32_t timezoneOffsetHours = 0;
    /// Magnitude of the minutes; the sign is that of the hours.
    uint8_t timezoneOffsetMinutes = 0;
    int32_t year = 4095;
    int32_t month = 1;
    int32_t day = 1;
    int32_t hour = 0;
    int32_t minute = 0;
};

/// The Rtd2 time-zone information as the core keeps it.
struct HORA_DT_timezoneInformation_struct {
    uint32_t type = 0;
    HORA_DT_timezone_struct timezoneST;
    HORA_DT_timezone_struct timezoneDST;
    bool dstActive = false;
};

/// Standby time in seconds; 0x1FFFF not available, 0x1FFFE before the first sample.
struct HORA_DT_standbyTime_struct {
    uint32_t standbyTime = 0;
};

/// Vehicle-off time; 4095 not available, 4094 before the first sample.
struct HORA_DT_vehicleOffTime_struct {
    uint32_t vehicleOffTime = 0;
};

constexpr uint32_t STANDBY_TIME_NOT_AVAILABLE = 0x1FFFF;
constexpr uint32_t STANDBY_TIME_NOT_RECEIVED = 0x1FFFE;
constexpr uint32_t VEHICLE_OFF_TIME_NOT_AVAILABLE = 4095;
constexpr uint32_t VEHICLE_OFF_TIME_NOT_RECEIVED = 4094;
/// Year of a time-zone record that carries no information.
constexpr int32_t TIMEZONE_YEAR_NOT_AVAILABLE = 4095;

}  // namespace hora
