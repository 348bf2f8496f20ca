/*
 * Converts between the time master's optional-field records and the module's HORA_DT structs. In
 * incoming time, standby, vehicle-off-time and authentic-time request samples, each absent field
 * is replaced by a fixed placeholder or default. Outgoing customer offset, next-DST-change and
 * authentic-time response records are filled from the structs, with elementId set to 1. mapTime
 * uses the sample's quality to choose between the full mapping and a fixed fallback date.
 */
#include "hora/SyncMapper.h"

namespace hora {

namespace {
// Casts a present value to int32_t; an absent one yields the caller's placeholder.
template <typename Value>
int32_t orPlaceholder(const std::optional<Value>& value, int32_t placeholder) {
    return value ? static_cast<int32_t>(*value) : placeholder;
}
}  // namespace

TimeType SyncMapper::mapTimeType(const TimemasterSynch_Time& sample) {
    // Only types 1 and 2 map onto TimeType directly; an absent type or any other number, such as 0
    // or 3, gives Invalid.
    if (sample.type && (*sample.type == 1 || *sample.type == 2)) return static_cast<TimeType>(*sample.type);
    return TimeType::Invalid;
}

void SyncMapper::mapTimeGoodQuality(const TimemasterSynch_Time& sample, HORA_DT_time_struct& result) {
    result.year = orPlaceholder(sample.year, ABSENT_YEAR);
    result.month = orPlaceholder(sample.month, ABSENT_FIELD);
    result.day = orPlaceholder(sample.day, ABSENT_FIELD);
    result.hour = orPlaceholder(sample.hour, ABSENT_FIELD);
    result.minute = orPlaceholder(sample.minute, ABSENT_FIELD);
    result.second = orPlaceholder(sample.second, ABSENT_FIELD);
    result.pltOffsetNanoSeconds = orPlaceholder(sample.pltOffsetNanoSeconds, ABSENT_PLATFORM_OFFSET);
    result.pltOffsetSeconds = orPlaceholder(sample.pltOffsetSeconds, ABSENT_PLATFORM_OFFSET);
    // The wire carries the number unsigned; 0xFFFFFFFF is the time master's -1.
    result.sequenceNr = orPlaceholder(sample.sequenceNr, 0);
    // The sample has no zone-offset member, so the offset is set to 0.
    result.timezoneOffset = 0;
}

HORA_DT_time_struct SyncMapper::mapTime(const TimemasterSynch_Time& sample) {
    HORA_DT_time_struct result;
    if (sample.quality) result.quality = *sample.quality;
    // Qualities 0 and 3 and an absent quality take the fallback; for example, quality 1 goes
    // through the full mapping and quality 3 does not.
    if (sample.quality && *sample.quality != 0 && *sample.quality != 3) {
        mapTimeGoodQuality(sample, result);
        result.type = mapTimeType(sample);
        return result;
    }
    // The fallback is a fresh struct fixed at 2000-01-01 with quality 0, so the quality copied
    // above does not reach it; only the type is still taken from the sample.
    HORA_DT_time_struct bad;
    bad.year = 2000;
    bad.month = 1;
    bad.day = 1;
    bad.quality = 0;
    bad.type = mapTimeType(sample);
    return bad;
}

HORA_DT_standbyTime_struct SyncMapper::mapStandbyTime(const TimemasterSynch_Standbytime& sample) {
    return HORA_DT_standbyTime_struct{sample.seconds.value_or(STANDBY_TIME_NOT_AVAILABLE)};
}

HORA_DT_vehicleOffTime_struct SyncMapper::mapVehicleOffTime(const TimemasterSynch_Standbytime& sample) {
    return HORA_DT_vehicleOffTime_struct{sample.vehicleOffTime.value_or(VEHICLE_OFF_TIME_NOT_AVAILABLE)};
}

HORA_DT_atRequest_struct SyncMapper::mapAtRequest(const TimemasterSynch_AtRequest& sample) {
    // An absent string becomes empty, and an empty challenge or time string fails the length and
    // format checks in Validator::validate.
    return HORA_DT_atRequest_struct{sample.challenge.value_or(""), sample.rtcTime.value_or(""),
                                    sample.minimumTime.value_or("")};
}

TimemasterSynch_CustomerTimeOffset SyncMapper::mapCustomerOffset(const HORA_DT_customerOffset_struct& offset) {
    TimemasterSynch_CustomerTimeOffset result;
    result.elementId = 1;
    result.sequenceNr = offset.sequenceNr;
    result.offset = offset.offset;
    return result;
}

TimemasterSynch_NextDstChange SyncMapper::mapNextDstChange(const HORA_DT_nextDst_struct& change) {
    TimemasterSynch_NextDstChange result;
    result.elementId = 1;
    result.year = change.year;
    result.month = change.month;
    result.day = change.day;
    result.hour = change.hour;
    result.minute = change.minute;
    result.second = change.second;
    result.offsetChange = change.offsetChange;
    return result;
}

TimemasterSynch_AtResponse SyncMapper::mapAtReponse(const HORA_DT_atResponse_struct& answer) {
    TimemasterSynch_AtResponse result;
    result.elementId = 1;
    result.challenge = answer.challenge;
    result.timestamp = answer.timestamp;
    return result;
}

}  // namespace hora
