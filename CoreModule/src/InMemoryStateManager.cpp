/*
 * Keeps the time-service state (settings mode, DST flag, manual offset, RTD2 time zones, customer,
 * UTC and authentic times, factory-reset data, standby and vehicle-off times) in memory behind one
 * recursive mutex. Every accessor takes the lock, and setRtd2Info and getIsInitialState call other
 * locking accessors, which is why the mutex must be recursive. loadState and persistState do
 * nothing here, so the state lasts only as long as the object. validateState replaces invalid
 * zones and offsets with defaults, and the DST and offset helpers derive their values from the
 * RTD2 zones.
 */
#include "hora/InMemoryStateManager.h"

#include <exception>

#include "hora/TimeCalculator.h"
#include "hora/TimeMapper.h"
#include "hora/Validator.h"

namespace hora {

namespace {
using Lock = std::lock_guard<std::recursive_mutex>;

// Starts each time at 2000-01-01 with quality 0, which isBadQuality rejects, so the time-base
// getters skip it until a real time is stored.
HORA_DT_time_struct initialTime(TimeType type) {
    HORA_DT_time_struct time;
    time.type = type;
    time.year = 2000;
    time.month = 1;
    time.day = 1;
    time.quality = 0;
    return time;
}

// Qualities 0 and 3 count as unusable; every other value is accepted.
bool isBadQuality(const HORA_DT_time_struct& time) { return time.quality == 0 || time.quality == 3; }

// Compares offset hours and minutes plus date and time down to the minute; used to recognise the
// not-available record.
bool sameZone(const HORA_DT_timezone_struct& a, const HORA_DT_timezone_struct& b) {
    return a.timezoneOffsetHours == b.timezoneOffsetHours && a.timezoneOffsetMinutes == b.timezoneOffsetMinutes &&
           a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour && a.minute == b.minute;
}

int offsetOf(const HORA_DT_timezone_struct& zone) {
    return TimeCalculator::calcOffsetInMinutes(zone.timezoneOffsetHours, zone.timezoneOffsetMinutes);
}
}  // namespace

// Builds the record for "no time-zone information" from 4095-01-01 at midnight with a zero offset;
// both RTD2 zones start with it.
HORA_DT_timezone_struct InMemoryStateManager::notAvailableTimezone() {
    return TimeMapper::mapDatetimeAndOffset(TimeMapper::mapFromStrings("4095-01-01", "00:00:00.000+00:00", 1));
}

InMemoryStateManager::InMemoryStateManager()
    : rtd2ActiveTimezone(notAvailableTimezone()),
      rtd2NextTimezone(notAvailableTimezone()),
      customerTime(initialTime(TimeType::CustomerTime)),
      utcTime(initialTime(TimeType::UTC)),
      currentAuthenticTime(initialTime(TimeType::UTC)) {}

void InMemoryStateManager::loadState() {}

void InMemoryStateManager::persistState() {}

void InMemoryStateManager::validateState() {
    Lock lock(mutex);
    const HORA_DT_timezone_struct none = notAvailableTimezone();
    // "No time-zone information" is a legitimate state (first start, factory
    // reset); the validator only knows dated zones.
    const bool noRtd2Data = !rtd2DstActive && sameZone(rtd2ActiveTimezone, none) && sameZone(rtd2NextTimezone, none);
    if (!noRtd2Data) {
        HORA_DT_timezoneInformation_struct info;
        info.type = 0;
        // With DST active the active zone is the DST zone and the next one is standard time;
        // otherwise the active zone is standard time.
        info.timezoneST = rtd2DstActive ? rtd2NextTimezone : rtd2ActiveTimezone;
        info.timezoneDST = rtd2DstActive ? rtd2ActiveTimezone : rtd2NextTimezone;
        info.dstActive = rtd2DstActive;
        try {
            Validator::validate(info);
        } catch (const std::exception& e) {
            // Both zones and the DST flag are reset together, so the state never keeps one valid
            // and one invalid zone.
            rtd2ActiveTimezone = none;
            rtd2NextTimezone = none;
            rtd2DstActive = false;
            LogWarn() << "Read invalid timezone information from KVS, using default ST, no DST set: " << e.what();
        }
    }
    try {
        // Checked even after the zones were reset, since the manual offset does not depend on the
        // RTD2 data.
        Validator::validateTimezoneOffset(timeZoneOffset);
    } catch (const std::exception& e) {
        timeZoneOffset = 0;
        LogWarn() << "Read invalid manual timezone offset from KVS, using 0: " << e.what();
    }
}

bool InMemoryStateManager::getIsInitialState() {
    Lock lock(mutex);
    // Initial means manual mode with no RTD2 zone yet; the nested getters re-lock the mutex
    // already held.
    return getMode() == TimeSettingsMode::Manual && getRtd2ActiveTimezone().year == TIMEZONE_YEAR_NOT_AVAILABLE;
}

bool InMemoryStateManager::getIsFactoryDefault() {
    Lock lock(mutex);
    return isFactoryDefault;
}

void InMemoryStateManager::setIsFactoryDefault(bool value) {
    Lock lock(mutex);
    isFactoryDefault = value;
}

TimeSettingsMode InMemoryStateManager::getMode() {
    Lock lock(mutex);
    return mode;
}

bool InMemoryStateManager::getIsAutomaticModeAvailable() {
    Lock lock(mutex);
    // Automatic mode is offered once an RTD2 zone exists, and stays offered while the mode is
    // already automatic even without one.
    return rtd2ActiveTimezone.year != TIMEZONE_YEAR_NOT_AVAILABLE || mode == TimeSettingsMode::Automatic;
}

bool InMemoryStateManager::getDstActive() {
    Lock lock(mutex);
    return dstActive;
}

int InMemoryStateManager::getTimeZoneOffset() {
    Lock lock(mutex);
    return timeZoneOffset;
}

int InMemoryStateManager::getDstOffset() {
    Lock lock(mutex);
    return dstOffset;
}

HORA_DT_timezone_struct InMemoryStateManager::getRtd2ActiveTimezone() {
    Lock lock(mutex);
    return rtd2ActiveTimezone;
}

HORA_DT_timezone_struct InMemoryStateManager::getRtd2NextTimezone() {
    Lock lock(mutex);
    return rtd2NextTimezone;
}

bool InMemoryStateManager::getRtd2DstActive() {
    Lock lock(mutex);
    return rtd2DstActive;
}

unsigned long InMemoryStateManager::getLastFactoryReset() {
    Lock lock(mutex);
    return lastFactoryReset;
}

void InMemoryStateManager::setLastFactoryReset(unsigned long unixSeconds) {
    Lock lock(mutex);
    lastFactoryReset = unixSeconds;
}

HORA_DT_time_struct InMemoryStateManager::getCustomerTime() {
    Lock lock(mutex);
    return customerTime;
}

void InMemoryStateManager::setCustomerTime(HORA_DT_time_struct time) {
    Lock lock(mutex);
    customerTime = time;
}

HORA_DT_time_struct InMemoryStateManager::getUTCTime() {
    Lock lock(mutex);
    return utcTime;
}

void InMemoryStateManager::setUTCTime(HORA_DT_time_struct time) {
    Lock lock(mutex);
    utcTime = time;
}

HORA_DT_time_struct InMemoryStateManager::getCurrentAuthenticTime() {
    Lock lock(mutex);
    return currentAuthenticTime;
}

void InMemoryStateManager::setCurrentAuthenticTime(HORA_DT_time_struct time) {
    Lock lock(mutex);
    currentAuthenticTime = time;
}

std::chrono::system_clock::time_point InMemoryStateManager::getAtTimeBase() {
    Lock lock(mutex);
    const auto now = std::chrono::system_clock::now();
    const auto fromTime = [](const HORA_DT_time_struct& time) {
        return std::chrono::system_clock::time_point(
            std::chrono::seconds(static_cast<int64_t>(TimeCalculator::calcSecondsSince1970(time))));
    };
    // Prefers the authentic time, then UTC, then the system clock; with both records still at
    // their initial quality 0 the result is the current system time.
    if (!isBadQuality(currentAuthenticTime)) return fromTime(currentAuthenticTime);
    if (!isBadQuality(utcTime)) return fromTime(utcTime);
    return now;
}

HORA_DT_time_struct InMemoryStateManager::getFactoryResetTimeBase() {
    Lock lock(mutex);
    if (!isBadQuality(utcTime)) return utcTime;
    // Without a usable UTC time, the system clock truncated to whole seconds is converted into a
    // time record.
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    return TimeCalculator::calcFromSecondsSince1970(static_cast<unsigned long>(seconds));
}

unsigned long InMemoryStateManager::getLastCustomerTimeValueHash() {
    Lock lock(mutex);
    return lastCustomerTimeValueHash;
}

void InMemoryStateManager::setLastCustomerTimeValueHash(unsigned long hash) {
    Lock lock(mutex);
    lastCustomerTimeValueHash = hash;
}

void InMemoryStateManager::setTimeSettings(TimeSettingsMode newMode, bool newDstActive, int newTimeZoneOffset) {
    Lock lock(mutex);
    mode = newMode;
    dstActive = newDstActive;
    timeZoneOffset = newTimeZoneOffset;
}

void InMemoryStateManager::setRtd2Info(HORA_DT_timezone_struct activeTimezone, HORA_DT_timezone_struct nextTimezone,
                                       bool newRtd2DstActive, bool switchToAutomatic) {
    Lock lock(mutex);
    // Checked before the new zones are stored, so the switch happens only when the previous state
    // had no RTD2 zone and was not automatic.
    if (switchToAutomatic && !getIsAutomaticModeAvailable()) {
        LogInfo() << "setTimezoneDataInfo - switched to the automatic mode";
        mode = TimeSettingsMode::Automatic;
    }
    rtd2ActiveTimezone = activeTimezone;
    rtd2NextTimezone = nextTimezone;
    rtd2DstActive = newRtd2DstActive;
}

void InMemoryStateManager::setCurrentStandbyTime(HORA_DT_standbyTime_struct standbyTime) {
    Lock lock(mutex);
    currentStandbyTime = standbyTime;
}

HORA_DT_standbyTime_struct InMemoryStateManager::getCurrentStandbyTime() {
    Lock lock(mutex);
    return currentStandbyTime;
}

void InMemoryStateManager::setCurrentVehicleOffTime(HORA_DT_vehicleOffTime_struct vehicleOffTime) {
    Lock lock(mutex);
    currentVehicleOffTime = vehicleOffTime;
}

HORA_DT_vehicleOffTime_struct InMemoryStateManager::getCurrentVehicleOffTime() {
    Lock lock(mutex);
    return currentVehicleOffTime;
}

void InMemoryStateManager::recalculateDstOffset() {
    Lock lock(mutex);
    // DST off gives 0; automatic mode takes the active zone's offset minus the next zone's, e.g.
    // 120 and 60 give 60; manual mode uses a fixed 60.
    if (!dstActive) {
        dstOffset = 0;
    } else if (mode == TimeSettingsMode::Automatic) {
        dstOffset = offsetOf(rtd2ActiveTimezone) - offsetOf(rtd2NextTimezone);
    } else {
        dstOffset = 60;
    }
}

// Returns the standard-time offset: the next zone while RTD2 reports DST, else the active zone.
// Takes no lock, so callers must hold the mutex.
int InMemoryStateManager::calcTimezoneOffsetFromRTD2Internal() {
    return offsetOf(rtd2DstActive ? rtd2NextTimezone : rtd2ActiveTimezone);
}

bool InMemoryStateManager::timezoneOffsetSyncRequired() {
    Lock lock(mutex);
    // In manual mode, or without an RTD2 zone, the answer is always false.
    if (mode != TimeSettingsMode::Automatic || rtd2ActiveTimezone.year == TIMEZONE_YEAR_NOT_AVAILABLE) {
        return false;
    }
    // A differing DST flag, or a stored offset unlike the RTD2 standard-time offset, requires a
    // sync.
    if (dstActive != rtd2DstActive) return true;
    return timeZoneOffset != calcTimezoneOffsetFromRTD2Internal();
}

int InMemoryStateManager::calcTimezoneOffsetFromRTD2() {
    Lock lock(mutex);
    return calcTimezoneOffsetFromRTD2Internal();
}

}  // namespace hora
