#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "hora/CoreTypes.h"

namespace hora {

/// The time settings as the core publishes them.
struct HORA_DT_timeSettings_struct {
    std::string id;
    TimeSettingsMode mode = TimeSettingsMode::Manual;
    bool isAutomaticModeAvailable = false;
    bool dstActive = false;
    /// Minutes.
    int32_t timeZoneOffset = 0;
};

/// A client's request to change the time settings; an absent member keeps the current one.
struct HORA_DT_updateTimeSettings_struct {
    std::string id;
    std::optional<TimeSettingsMode> mode;
    std::optional<bool> dstActive;
    std::optional<int32_t> timeZoneOffset;
};

/// A client's request to set the customer time; an absent date or time is taken
/// from the current customer time.
struct HORA_DT_updateTime_struct {
    std::string id;
    std::optional<TimeType> type;
    std::optional<std::string> date;
    std::optional<std::string> time;
};

/// The factory-reset state as the core publishes it.
struct HORA_DT_reset_struct {
    std::string id;
    bool isFactoryDefault = false;
    /// Unix seconds of the last factory reset.
    uint64_t lastReset = 0;
    std::string category;
    /// Empty, or "dataUpdate".
    std::string restrictionReason;
};

/// The customer offset handed to the time master, in the order of its field.
struct HORA_DT_customerOffset_struct {
    int32_t sequenceNr = 0;
    /// Signed seconds from 2050-01-01 00:00:00.
    int32_t offset = 0;
};

/// The next daylight-saving change handed to the time master.
struct HORA_DT_nextDst_struct {
    int32_t year = 0;
    int32_t month = 0;
    int32_t day = 0;
    int32_t hour = 0;
    int32_t minute = 0;
    int32_t second = 0;
    /// New zone minus current zone, minutes.
    int32_t offsetChange = 0;
};

}  // namespace hora
