#pragma once
// Conversions between the core's time records and the records of the
// offered SOME/IP Time service.

#include "hora/SettingsRecords.h"
#include "hora/TimeRecords.h"
#include "krg/services/time/datatypes/DT_timeSettings_struct.h"
#include "krg/services/time/datatypes/DT_times_struct.h"

namespace hora {

/// Stateless; any thread. Values a client must not see (not-available
/// markers, invalid offsets, the parts of a time of bad quality) are left out.
class TimeSomeIPMapper {
public:
    using Times = krg::services::time::datatypes::DT_times_struct;
    using Settings = krg::services::time::datatypes::DT_timeSettings_struct;

    static Times mapTime(const HORA_DT_time_struct& time, HORA_DT_standbyTime_struct standby,
                         HORA_DT_vehicleOffTime_struct vehicleOff);
    /// Throws std::runtime_error when the settings' identifier is neither empty nor a UUID text.
    static Settings mapTimeSettings(const HORA_DT_timeSettings_struct& settings);
    static HORA_DT_updateTime_struct mapFromServiceTime(const Times& times);
    static HORA_DT_updateTimeSettings_struct mapFromServiceTimeSettings(const Settings& settings);
};

}  // namespace hora
