#pragma once

#include <chrono>

#include "hora/CoreTypes.h"
#include "hora/TimeRecords.h"
#include "zd/BasicModuleBase.h"

namespace hora {

/// The customer time state: time mode, time-zone settings, the Rtd2 time-zone
/// data, factory-reset bookkeeping, the last times received and the derived
/// daylight-saving offset. The module status serves as the manager's own life
/// cycle (only persistence looks at it).
///
/// Threading: one instance is shared by the core thread, the main thread and
/// the threads that enter the core directly; every operation may be called
/// from any thread. Life-cycle operations come from the main thread.
class StateManagerInterface : public zd::BasicModuleBase {
public:
    ~StateManagerInterface() override = default;

    /// Reads the persisted part of the state (nothing in memory-only managers).
    virtual void loadState() = 0;
    /// Resets implausible loaded time-zone data and offset to defaults, with a warning.
    virtual void validateState() = 0;
    /// Writes the persisted part of the state.
    virtual void persistState() = 0;
    /// Manual mode and no Rtd2 data ever received.
    virtual bool getIsInitialState() = 0;
    virtual bool getIsFactoryDefault() = 0;
    virtual void setIsFactoryDefault(bool isFactoryDefault) = 0;
    virtual TimeSettingsMode getMode() = 0;
    /// Rtd2 data exists, or automatic mode is in force.
    virtual bool getIsAutomaticModeAvailable() = 0;
    virtual bool getDstActive() = 0;
    /// Minutes, without daylight saving.
    virtual int getTimeZoneOffset() = 0;
    /// Minutes, as derived by recalculateDstOffset.
    virtual int getDstOffset() = 0;
    virtual HORA_DT_timezone_struct getRtd2ActiveTimezone() = 0;
    virtual HORA_DT_timezone_struct getRtd2NextTimezone() = 0;
    virtual bool getRtd2DstActive() = 0;
    /// Unix seconds.
    virtual unsigned long getLastFactoryReset() = 0;
    virtual void setLastFactoryReset(unsigned long unixSeconds) = 0;
    virtual HORA_DT_time_struct getCustomerTime() = 0;
    virtual void setCustomerTime(HORA_DT_time_struct time) = 0;
    virtual HORA_DT_time_struct getUTCTime() = 0;
    virtual void setUTCTime(HORA_DT_time_struct time) = 0;
    virtual HORA_DT_time_struct getCurrentAuthenticTime() = 0;
    virtual void setCurrentAuthenticTime(HORA_DT_time_struct time) = 0;
    /// Reference time for checking authentic-time answers: the authentic time,
    /// else the UTC time, else the system clock (the first of good quality).
    virtual std::chrono::system_clock::time_point getAtTimeBase() = 0;
    /// The UTC time, or the system clock when the UTC time is of bad quality.
    virtual HORA_DT_time_struct getFactoryResetTimeBase() = 0;
    virtual unsigned long getLastCustomerTimeValueHash() = 0;
    virtual void setLastCustomerTimeValueHash(unsigned long hash) = 0;
    /// Sets mode, daylight-saving flag and offset together; does not recalculate the DST offset.
    virtual void setTimeSettings(TimeSettingsMode mode, bool dstActive, int timeZoneOffset) = 0;
    /// Stores the Rtd2 data; with switchToAutomatic, the first data switches to automatic mode.
    virtual void setRtd2Info(HORA_DT_timezone_struct activeTimezone, HORA_DT_timezone_struct nextTimezone,
                             bool dstActive, bool switchToAutomatic) = 0;
    virtual void setCurrentStandbyTime(HORA_DT_standbyTime_struct standbyTime) = 0;
    virtual HORA_DT_standbyTime_struct getCurrentStandbyTime() = 0;
    virtual void setCurrentVehicleOffTime(HORA_DT_vehicleOffTime_struct vehicleOffTime) = 0;
    virtual HORA_DT_vehicleOffTime_struct getCurrentVehicleOffTime() = 0;
    virtual void recalculateDstOffset() = 0;
    /// Automatic mode with Rtd2 data whose flag or standard offset differs from the settings.
    virtual bool timezoneOffsetSyncRequired() = 0;
    /// The standard-time offset of the Rtd2 data, minutes.
    virtual int calcTimezoneOffsetFromRTD2() = 0;
};

}  // namespace hora
