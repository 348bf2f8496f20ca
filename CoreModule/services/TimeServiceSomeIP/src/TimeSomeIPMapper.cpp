/*
 * Converts between core time records and Time service records. Towards the service, mapTime and
 * mapTimeSettings leave out any value that is out of range, is a not-available marker or belongs
 * to a time of bad quality. From the service, mapFromServiceTime and mapFromServiceTimeSettings
 * copy only the members that are present and accept only 1 or 2 as a type or mode.
 */
#include "hora/TimeSomeIPMapper.h"

#include "hora/CommonDefinitions.h"
#include "hora/TimeCalculator.h"
#include "hora/TimeMapper.h"
#include "zd/Uuid.h"

namespace hora {

namespace dt = krg::services::time::datatypes;

namespace {
// Upper limits; a value above its limit is left out of the service record rather than clamped.
constexpr std::uint32_t kMaxStandbySeconds = 129600;  // 36 hours
constexpr std::uint32_t kMaxVehicleOffTime = 16372;
constexpr std::uint32_t kMaxPltOffsetSeconds = 0xFFFFFFFB;
constexpr std::uint32_t kMaxNanoseconds = 999999999;

// Qualities 0 and 3 count as bad. Such a time still gets its type, but date, time, PLT offset and
// Unix time are left out.
bool badQuality(std::uint32_t quality) { return quality == 0 || quality == 3; }
}  // namespace

TimeSomeIPMapper::Times TimeSomeIPMapper::mapTime(const HORA_DT_time_struct& time, HORA_DT_standbyTime_struct standby,
                                                  HORA_DT_vehicleOffTime_struct vehicleOff) {
    Times out;
    // Example: 129600 s is written, while 129601 s is left out.
    if (standby.standbyTime <= kMaxStandbySeconds) out.standby = standby.standbyTime;
    const std::uint32_t off = vehicleOff.vehicleOffTime;
    if (off <= kMaxVehicleOffTime && off != VEHICLE_OFF_TIME_NOT_RECEIVED && off != VEHICLE_OFF_TIME_NOT_AVAILABLE) {
        out.vehicleOffTime = off;
    }
    const bool customer = time.type == TimeType::CustomerTime;
    // Customer time becomes 1 and every other type becomes 2.
    out.type = dt::DT_Time_times_type{customer ? 1u : 2u};
    if (badQuality(time.quality)) return out;
    out.date = TimeMapper::mapToDateString(time);
    // The non-customer time text always carries a fixed "+00:00" suffix.
    out.time = customer ? TimeMapper::mapToTimeString(time, true) : TimeMapper::mapToTimeString(time, false) + "+00:00";
    // The signed offsets are reinterpreted as unsigned, so a negative value fails its limit. For
    // example, -1 seconds becomes 0xFFFFFFFF, which exceeds 0xFFFFFFFB, and -1 nanoseconds exceeds
    // 999999999, so no offset is written.
    const auto seconds = static_cast<std::uint32_t>(time.pltOffsetSeconds);
    const auto nanoseconds = static_cast<std::uint32_t>(time.pltOffsetNanoSeconds);
    if (seconds <= kMaxPltOffsetSeconds && nanoseconds <= kMaxNanoseconds) {
        out.pltOffset = TimeCalculator::calcNanoseconds(seconds, nanoseconds);
    }
    out.unixTime = time.unixSeconds;
    return out;
}

TimeSomeIPMapper::Settings TimeSomeIPMapper::mapTimeSettings(const HORA_DT_timeSettings_struct& settings) {
    Settings out;
    // An empty identifier leaves id absent.
    if (!settings.id.empty()) out.id = zd::convertToUuid(settings.id).bytes;
    out.dstActive = settings.dstActive;
    // timeMode is written only when automatic mode is available: Automatic becomes 1, and any
    // other mode becomes 2.
    if (settings.isAutomaticModeAvailable) {
        out.timeMode = dt::DT_Time_timeSettings_timeMode{settings.mode == TimeSettingsMode::Automatic ? 1u : 2u};
    }
    out.timeZoneOffset = settings.timeZoneOffset;
    return out;
}

HORA_DT_updateTime_struct TimeSomeIPMapper::mapFromServiceTime(const Times& times) {
    HORA_DT_updateTime_struct out;
    // A missing type reads as 0 and becomes Invalid, as does any value other than 1 or 2, for
    // example 3.
    const auto type = times.type ? static_cast<std::uint32_t>(*times.type) : 0u;
    out.type = (type == 1 || type == 2) ? static_cast<TimeType>(type) : TimeType::Invalid;
    if (times.date) out.date = *times.date;
    if (times.time) out.time = *times.time;
    return out;
}

HORA_DT_updateTimeSettings_struct TimeSomeIPMapper::mapFromServiceTimeSettings(const Settings& settings) {
    HORA_DT_updateTimeSettings_struct out;
    // The identifier is always TIME_SETTINGS_ID; any id in the request is ignored.
    out.id = TIME_SETTINGS_ID;
    if (settings.timeZoneOffset) out.timeZoneOffset = *settings.timeZoneOffset;
    if (settings.dstActive) out.dstActive = *settings.dstActive;
    if (settings.timeMode) {
        const auto mode = static_cast<std::uint32_t>(*settings.timeMode);
        // Any mode other than 1 or 2 leaves out.mode at its default.
        if (mode == 1 || mode == 2) out.mode = static_cast<TimeSettingsMode>(mode);
    }
    return out;
}

}  // namespace hora
