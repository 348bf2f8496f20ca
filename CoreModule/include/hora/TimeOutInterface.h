#pragma once
// Receiver of the times and time settings the core publishes (SOME/IP, NuBo).

#include <vector>

#include "hora/CoreTypes.h"
#include "hora/SettingsRecords.h"
#include "hora/TimeRecords.h"

namespace hora {

/// Threading: called on the core thread; implementations only queue the
/// data for their own thread and never block.
class TimeOutInterface {
public:
    virtual ~TimeOutInterface() = default;

    /// The UTC time first, then the customer time.
    virtual void publishTimes(std::vector<HORA_DT_time_struct> times, HORA_DT_standbyTime_struct standbyTime,
                              HORA_DT_vehicleOffTime_struct vehicleOffTime) = 0;
    virtual void publishTimeSettings(HORA_DT_timeSettings_struct settings) = 0;
    /// Which input the receiver itself serves; it is not told about changes it made.
    virtual InputInterfaceType getInputInterfaceType() = 0;
};

}  // namespace hora
