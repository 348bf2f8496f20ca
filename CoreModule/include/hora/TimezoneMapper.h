#pragma once

#include "hora/Rtd2Data.h"
#include "hora/TimeRecords.h"

namespace hora {

/// Translates Rtd2 time-zone information into the core's records. Stateless.
class TimezoneMapper {
public:
    /// Placeholders of an absent zone or zone member.
    static constexpr int32_t ABSENT_FIELD = 4095;
    static constexpr uint8_t ABSENT_MINUTES = 255;

    /// Without information: both zones the not-available record, DST off.
    static HORA_DT_timezoneInformation_struct mapServiceTimezoneInformation(const Rtd2_TimezoneInformation& sample);
    /// An absent zone becomes the absent-zone record (all 4095, minutes 255);
    /// the information type is not taken over.
    static HORA_DT_timezoneInformation_struct mapTimezoneInformation(const Rtd2_TimezoneInformationStruct& information);
    static HORA_DT_timezone_struct mapTimezone(const Rtd2_Timezone& zone);
    /// The record for a zone missing from received information.
    static HORA_DT_timezone_struct absentTimezone();
};

}  // namespace hora
