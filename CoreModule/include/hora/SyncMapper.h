#pragma once

#include "hora/AuthenticTimeRecords.h"
#include "hora/SettingsRecords.h"
#include "hora/TimeRecords.h"
#include "hora/TimemasterSynchData.h"

namespace hora {

/// Translates between the time master's records (every member optional) and
/// the core's records; absent members become fixed placeholders. Stateless.
class SyncMapper {
public:
    /// Placeholders of absent members of a received time.
    static constexpr int32_t ABSENT_YEAR = 0xFFFF;
    static constexpr int32_t ABSENT_FIELD = 255;
    static constexpr int32_t ABSENT_PLATFORM_OFFSET = -1;

    /// A time of absent or bad quality (0, 3) becomes 2000-01-01 00:00:00 with
    /// quality 0, keeping only its type; otherwise member by member, offset 0.
    static HORA_DT_time_struct mapTime(const TimemasterSynch_Time& sample);
    /// 1 or 2 as received, else Invalid (also when absent).
    static TimeType mapTimeType(const TimemasterSynch_Time& sample);
    /// Date, time of day, sequence number and platform offsets with placeholders.
    static void mapTimeGoodQuality(const TimemasterSynch_Time& sample, HORA_DT_time_struct& result);
    /// The seconds, or 0x1FFFF when absent.
    static HORA_DT_standbyTime_struct mapStandbyTime(const TimemasterSynch_Standbytime& sample);
    /// The vehicle-off time, or 4095 when absent.
    static HORA_DT_vehicleOffTime_struct mapVehicleOffTime(const TimemasterSynch_Standbytime& sample);
    /// Absent texts become empty texts.
    static HORA_DT_atRequest_struct mapAtRequest(const TimemasterSynch_AtRequest& sample);
    /// Outgoing records: element identifier 1 and every member present.
    static TimemasterSynch_CustomerTimeOffset mapCustomerOffset(const HORA_DT_customerOffset_struct& offset);
    static TimemasterSynch_NextDstChange mapNextDstChange(const HORA_DT_nextDst_struct& change);
    static TimemasterSynch_AtResponse mapAtReponse(const HORA_DT_atResponse_struct& answer);
};

}  // namespace hora
