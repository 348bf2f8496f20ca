#pragma once
// Entry of customer-time and time-settings changes requested by clients.

#include "hora/CoreTypes.h"
#include "hora/SettingsRecords.h"
#include "hora/TimeRecords.h"

namespace hora {

/// Both operations run on the caller's thread and may block until the time
/// master has taken the new customer offset. Failures are exceptions
/// (std::invalid_argument, std::logic_error, hora::ValidationException) whose
/// texts the callers pass on to their clients.
class TimeInInterface {
public:
    virtual ~TimeInInterface() = default;

    /// Returns the customer time after the change.
    virtual HORA_DT_time_struct updateCustomerTime(const HORA_DT_updateTime_struct& request,
                                                   InputInterfaceType source) = 0;
    /// Returns the time settings after the change.
    virtual HORA_DT_timeSettings_struct updateTimeSettings(const HORA_DT_updateTimeSettings_struct& request,
                                                           InputInterfaceType source) = 0;
};

}  // namespace hora
