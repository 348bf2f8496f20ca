/*
 * Declares a state manager that keeps the customer time state as plain protected fields: the mode,
 * the manual offset and DST flag, the Rtd2 time zones, the customer, UTC and authentic times, the
 * standby and vehicle-off records, and the factory-reset bookkeeping. Every getter and setter goes
 * through one mutex. KvsStateManager derives from it, reads these same fields and adds
 * persistence.
 */
#pragma once

#include <mutex>

#include "hora/StateManagerInterface.h"

namespace hora {

/// The customer time state in memory, every access under one recursive mutex
/// (operations nest). loadState and persistState do nothing here.
///
/// Threading: any thread; see StateManagerInterface.
class InMemoryStateManager : public StateManagerInterface {
public:
    InMemoryStateManager();

    void loadState() override;
    void validateState() override;
    void persistState() override;
    bool getIsInitialState() override;
    bool getIsFactoryDefault() override;
    void setIsFactoryDefault(bool isFactoryDefault) override;
    TimeSettingsMode getMode() override;
    bool getIsAutomaticModeAvailable() override;
    bool getDstActive() override;
    int getTimeZoneOffset() override;
    int getDstOffset() override;
    HORA_DT_timezone_struct getRtd2ActiveTimezone() override;
    HORA_DT_timezone_struct getRtd2NextTimezone() override;
    bool getRtd2DstActive() override;
    unsigned long getLastFactoryReset() override;
    void setLastFactoryReset(unsigned long unixSeconds) override;
    HORA_DT_time_struct getCustomerTime() override;
    void setCustomerTime(HORA_DT_time_struct time) override;
    HORA_DT_time_struct getUTCTime() override;
    void setUTCTime(HORA_DT_time_struct time) override;
    HORA_DT_time_struct getCurrentAuthenticTime() override;
    void setCurrentAuthenticTime(HORA_DT_time_struct time) override;
    std::chrono::system_clock::time_point getAtTimeBase() override;
    HORA_DT_time_struct getFactoryResetTimeBase() override;
    unsigned long getLastCustomerTimeValueHash() override;
    void setLastCustomerTimeValueHash(unsigned long hash) override;
    void setTimeSettings(TimeSettingsMode mode, bool dstActive, int timeZoneOffset) override;
    void setRtd2Info(HORA_DT_timezone_struct activeTimezone, HORA_DT_timezone_struct nextTimezone, bool dstActive,
                     bool switchToAutomatic) override;
    void setCurrentStandbyTime(HORA_DT_standbyTime_struct standbyTime) override;
    HORA_DT_standbyTime_struct getCurrentStandbyTime() override;
    void setCurrentVehicleOffTime(HORA_DT_vehicleOffTime_struct vehicleOffTime) override;
    HORA_DT_vehicleOffTime_struct getCurrentVehicleOffTime() override;
    void recalculateDstOffset() override;
    bool timezoneOffsetSyncRequired() override;
    int calcTimezoneOffsetFromRTD2() override;

    /// The record that stands for "no time-zone information": offset 0, 4095-01-01 00:00.
    static HORA_DT_timezone_struct notAvailableTimezone();

protected:
    /// Standard-time offset of the Rtd2 data; caller holds mutex.
    int calcTimezoneOffsetFromRTD2Internal();

    // The nine fields from here to lastCustomerTimeValueHash correspond to the nine keys that
    // KvsStateManager loads and persists. The fields after them live only in memory. The
    // initializers here are the values in effect until a load replaces them: Manual mode, offset
    // 0, no DST and factory default.
    TimeSettingsMode mode = TimeSettingsMode::Manual;
    bool dstActive = false;
    int timeZoneOffset = 0;
    HORA_DT_timezone_struct rtd2ActiveTimezone;
    HORA_DT_timezone_struct rtd2NextTimezone;
    bool rtd2DstActive = false;
    bool isFactoryDefault = true;
    unsigned long lastFactoryReset = 0;
    unsigned long lastCustomerTimeValueHash = 0;
    HORA_DT_time_struct customerTime;
    HORA_DT_time_struct utcTime;
    HORA_DT_standbyTime_struct currentStandbyTime;
    HORA_DT_vehicleOffTime_struct currentVehicleOffTime;
    int dstOffset = 0;
    HORA_DT_time_struct currentAuthenticTime;
    // Recursive because locked operations call each other. KvsStateManager keeps it held through a
    // whole load or persist, storage retries and pauses included, so any other thread's access
    // waits that long.
    std::recursive_mutex mutex;
};

}  // namespace hora
