/*
 * Maps the received RTD2 time-zone records, whose fields are all optional, onto HORA_DT time-zone
 * structs. Each absent field gets an absent marker, and each absent nested zone is replaced by
 * absentTimezone.
 */
#include "hora/TimezoneMapper.h"

namespace hora {

namespace {
template <typename Value>
int32_t orAbsent(const std::optional<Value>& value) {
    // Used for every field except the minutes, which have their own marker, ABSENT_MINUTES.
    return value ? static_cast<int32_t>(*value) : TimezoneMapper::ABSENT_FIELD;
}
}  // namespace

// Every field carries its absent marker, the same result mapTimezone gives for a zone with no
// fields received.
HORA_DT_timezone_struct TimezoneMapper::absentTimezone() {
    HORA_DT_timezone_struct zone;
    zone.timezoneOffsetHours = ABSENT_FIELD;
    zone.timezoneOffsetMinutes = ABSENT_MINUTES;
    zone.year = ABSENT_FIELD;
    zone.month = ABSENT_FIELD;
    zone.day = ABSENT_FIELD;
    zone.hour = ABSENT_FIELD;
    zone.minute = ABSENT_FIELD;
    return zone;
}

HORA_DT_timezone_struct TimezoneMapper::mapTimezone(const Rtd2_Timezone& zone) {
    HORA_DT_timezone_struct result;
    result.timezoneOffsetHours = orAbsent(zone.timezoneOffsetUtcHours);
    result.timezoneOffsetMinutes = zone.timezoneOffsetUtcMinutes.value_or(ABSENT_MINUTES);
    result.year = orAbsent(zone.year);
    result.month = orAbsent(zone.monthOfYear);
    result.day = orAbsent(zone.dayOfMonth);
    result.hour = orAbsent(zone.hourOfDay);
    result.minute = orAbsent(zone.minuteOfHour);
    return result;
}

HORA_DT_timezoneInformation_struct TimezoneMapper::mapTimezoneInformation(
    const Rtd2_TimezoneInformationStruct& information) {
    HORA_DT_timezoneInformation_struct result;
    // The type is always 0 here, and an absent DST flag counts as inactive.
    result.type = 0;
    result.dstActive = information.timezoneDSTactive.value_or(false);
    result.timezoneST = information.timezoneST ? mapTimezone(*information.timezoneST) : absentTimezone();
    result.timezoneDST = information.timezoneDST ? mapTimezone(*information.timezoneDST) : absentTimezone();
    return result;
}

HORA_DT_timezoneInformation_struct TimezoneMapper::mapServiceTimezoneInformation(
    const Rtd2_TimezoneInformation& sample) {
    // The id plays no part in the mapping.
    if (sample.timezoneInformation) return mapTimezoneInformation(*sample.timezoneInformation);
    // Default records: offset 0, 4095-01-01 00:00, no daylight saving.
    return HORA_DT_timezoneInformation_struct{};
}

}  // namespace hora
