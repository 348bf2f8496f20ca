// Received times and standby samples, their supervision and the publication of the times.

#include <chrono>
#include <exception>

#include "hora/CoreModuleImpl.h"
#include "hora/SyncMapper.h"
#include "hora/TimeCalculator.h"
#include "hora/ValidationException.h"
#include "hora/Validator.h"

namespace hora {

namespace {
// Bad quality only lowers a validation failure from error to warning in the log.
bool isBadQuality(std::uint32_t quality) { return quality == 0 || quality == 3; }

/// The stored time after its supervision expired: 2000-01-01 00:00:00, quality 3.
HORA_DT_time_struct expiredTime(TimeType type) {
    HORA_DT_time_struct time;
    time.type = type;
    time.year = 2000;
    time.month = 1;
    time.day = 1;
    time.quality = 3;
    return time;
}
}  // namespace

// Each sample is mapped, validated and stored on its own, so one bad sample does not stop the
// rest. The timeout timer is restarted before validation, so implausible samples still count as
// received. A failed validation starts the implausible timer; other exceptions are only logged and
// count as neither valid nor invalid.
void CoreModuleImpl::processTimesMessage(const TimesList& times, zd::TransactionId id) {
    bool validReceived = false;
    bool invalidReceived = false;
    bool timemasterPowerOn = false;
    for (const TimemasterSynch_Time& sample : *times) {
        HORA_DT_time_struct time;
        try {
            time = SyncMapper::mapTime(sample);
            restartTmSynchTimeTimeoutTimer(time.type);
            Validator::validate(time);
            stopTmSynchTimeImplausibleTimer(time.type);
            // unixSeconds is derived from the validated date and time fields.
            time.unixSeconds = TimeCalculator::calcSecondsSince1970(time);
            validReceived = true;
            processTimes(time, timemasterPowerOn);
        } catch (const ValidationException& e) {
            startTmSynchTimeImplausibleTimer(time.type);
            if (isBadQuality(time.quality)) {
                LogWarn() << "Invalid time received: " << e.what();
            } else {
                LogError() << "Invalid time received: " << e.what();
            }
            invalidReceived = true;
        } catch (const std::exception& e) {
            LogError() << "Error while processing TimemasterSynch.times! " << e.what();
        }
    }
    // Defaults are applied only for a power-on marker seen while defaultSettingsApplied is clear.
    if (!defaultSettingsApplied.load() && timemasterPowerOn) {
        defaultSettingsApplied = true;
        setDefaultSettings();
    }
    // The customer-offset special cases run for every times message, with or without power-on.
    executeCustomerOffsetSyncSpecialCases(timemasterPowerOn);
    // The plausibility status and publication depend on the whole list, not on a single sample.
    validInvalidTimes(validReceived, invalidReceived, id);
}

void CoreModuleImpl::processTimes(HORA_DT_time_struct& time, bool& timemasterPowerOn) {
    if (time.type == TimeType::UTC) {
        time.timezoneOffset = 0;
        stateManager->setUTCTime(time);
    } else if (time.type == TimeType::CustomerTime) {
        // Sequence number -1 marks a customer time sent at time-master power-on; it completes no
        // request.
        if (time.sequenceNr == -1) {
            timemasterPowerOn = true;
        } else {
            const auto sequenceNr = static_cast<std::uint32_t>(time.sequenceNr);
            // New requests continue the time master's numbering.
            std::uint32_t expected = 0;
            // Sets the counter only while it is still 0, so the first number seen seeds it and
            // later ones leave it alone.
            lastRequestSequenceNr.compare_exchange_strong(expected, sequenceNr);
            // Stored before the request is completed so its success step sees the new customer
            // time; it is stored again below with the offset.
            stateManager->setCustomerTime(time);
            completeOpenRequest(sequenceNr);
        }
        // The offset is DST plus zone offset, e.g. 3600 + 3600 = 7200.
        time.timezoneOffset = stateManager->getDstOffset() + stateManager->getTimeZoneOffset();
        stateManager->setCustomerTime(time);
    }
}

// Any invalid sample marks the method IMPLAUSIBLE, yet valid ones are still published. A list with
// neither changes no status and publishes nothing.
void CoreModuleImpl::validInvalidTimes(bool validReceived, bool invalidReceived, zd::TransactionId id) {
    if (invalidReceived) {
        timemasterSynchClient->updateImplausibleStatus(id, zd::ServiceImplausibleStatus::IMPLAUSIBLE,
                                                       ServiceClientTimemasterSynch::METHOD_ID__TIME, false);
        if (validReceived) publishTimes();
    } else if (validReceived) {
        timemasterSynchClient->updateImplausibleStatus(id, zd::ServiceImplausibleStatus::NOT_IMPLAUSIBLE,
                                                       ServiceClientTimemasterSynch::METHOD_ID__TIME, false);
        publishTimes();
    }
}

// Only UTC and customer time have a timeout timer; id 0 means no timer runs.
void CoreModuleImpl::restartTmSynchTimeTimeoutTimer(TimeType type) {
    std::atomic<std::uint16_t>* timerId = nullptr;
    void (CoreModuleImpl::*elapsed)() = nullptr;
    if (type == TimeType::UTC) {
        timerId = &utcTimeoutTimerId;
        elapsed = &CoreModuleImpl::tmSynchUTCTimerElapsed;
    } else if (type == TimeType::CustomerTime) {
        timerId = &customerTimeTimeoutTimerId;
        elapsed = &CoreModuleImpl::tmSynchCustomerTimeTimerElapsed;
    } else {
        return;
    }
    const std::chrono::milliseconds duration(timeTimeoutMs);
    const std::uint16_t running = timerId->load();
    // A timer that expired meanwhile is gone; it is started afresh.
    if (running != 0 && timerManager->restartTimer(running, duration)) return;
    *timerId = timerManager->startTimer([this, elapsed] { (this->*elapsed)(); }, duration);
}

void CoreModuleImpl::startTmSynchTimeImplausibleTimer(TimeType type) {
    if (type == TimeType::UTC) {
        // A new implausible timer starts only if none runs and the stored time has not already
        // expired to quality 3, so repeated bad samples do not extend the debounce.
        if (utcImplausibleTimerId.load() == 0 && stateManager->getUTCTime().quality != 3) {
            utcImplausibleTimerId = timerManager->startTimer([this] { tmSynchUTCTimerElapsed(); },
                                                             std::chrono::milliseconds(implausibleTimeoutMs));
        }
    } else if (type == TimeType::CustomerTime) {
        if (customerTimeImplausibleTimerId.load() == 0 && stateManager->getCustomerTime().quality != 3) {
            customerTimeImplausibleTimerId = timerManager->startTimer(
                [this] { tmSynchCustomerTimeTimerElapsed(); }, std::chrono::milliseconds(implausibleTimeoutMs));
        }
    }
}

void CoreModuleImpl::stopTmSynchTimeImplausibleTimer(TimeType type) {
    std::atomic<std::uint16_t>* timerId = type == TimeType::UTC            ? &utcImplausibleTimerId
                                          : type == TimeType::CustomerTime ? &customerTimeImplausibleTimerId
                                                                           : nullptr;
    if (timerId == nullptr) return;
    // exchange(0) clears the id before stopping, so only one caller gets the running id to stop
    // even if the timer elapses at the same moment.
    const std::uint16_t running = timerId->exchange(0);
    if (running != 0) timerManager->stopTimer(running);
}

// Runs for both the timeout and the implausible timer of UTC. Both ids are cleared and stopped,
// and a high-priority message is queued so the stored time is expired when the queue handles it.
void CoreModuleImpl::tmSynchUTCTimerElapsed() {
    if (const std::uint16_t id = utcImplausibleTimerId.exchange(0)) timerManager->stopTimer(id);
    if (const std::uint16_t id = utcTimeoutTimerId.exchange(0)) timerManager->stopTimer(id);
    auto message = std::make_unique<ServiceResourceErrorDebounceTimeoutMessage>(
        HORAServiceResource::TIMES, static_cast<unsigned int>(TimeType::UTC));
    message->setPriority(zd::MessagePriority::HIGH);
    enqueue(std::move(message));
}

// Same as the UTC case, for customer time.
void CoreModuleImpl::tmSynchCustomerTimeTimerElapsed() {
    if (const std::uint16_t id = customerTimeImplausibleTimerId.exchange(0)) timerManager->stopTimer(id);
    if (const std::uint16_t id = customerTimeTimeoutTimerId.exchange(0)) timerManager->stopTimer(id);
    auto message = std::make_unique<ServiceResourceErrorDebounceTimeoutMessage>(
        HORAServiceResource::TIMES, static_cast<unsigned int>(TimeType::CustomerTime));
    message->setPriority(zd::MessagePriority::HIGH);
    enqueue(std::move(message));
}

void CoreModuleImpl::tmSynchStandbyTimeTimerElapsed() {
    // Only the standby timer id is cleared; the timer itself has just elapsed.
    standbyTimeTimerId = 0;
    auto message = std::make_unique<ServiceResourceErrorDebounceTimeoutMessage>(HORAServiceResource::STANDBY_TIME, 0);
    message->setPriority(zd::MessagePriority::HIGH);
    enqueue(std::move(message));
}

void CoreModuleImpl::stopTimers() {
    // The timer manager drops all timers at once, so the stored ids are zeroed to match.
    timerManager->reset();
    utcImplausibleTimerId = 0;
    customerTimeImplausibleTimerId = 0;
    standbyTimeTimerId = 0;
    utcTimeoutTimerId = 0;
    customerTimeTimeoutTimerId = 0;
}

bool CoreModuleImpl::processServiceResourceErrorDebounceTimeoutMessage(
    ServiceResourceErrorDebounceTimeoutMessage& message) {
    switch (message.getResourceId()) {
        case HORAServiceResource::TIMES:
            // The object id carries the TimeType; the time is replaced by the fixed expired value
            // and published.
            if (message.getObjectId() == static_cast<unsigned int>(TimeType::UTC)) {
                stateManager->setUTCTime(expiredTime(TimeType::UTC));
            } else if (message.getObjectId() == static_cast<unsigned int>(TimeType::CustomerTime)) {
                stateManager->setCustomerTime(expiredTime(TimeType::CustomerTime));
            }
            publishTimes();
            return true;
        case HORAServiceResource::STANDBY_TIME:
            // Standby expires to STANDBY_TIME_NOT_AVAILABLE; the vehicle-off time is left as it
            // is.
            stateManager->setCurrentStandbyTime(HORA_DT_standbyTime_struct{STANDBY_TIME_NOT_AVAILABLE});
            publishTimes();
            return true;
        default:
            return false;
    }
}

// Values are compared before and after each sample, so receivers get times only when the standby
// or vehicle-off time changed. The plausibility status combines both checks, e.g. a valid standby
// with an invalid vehicle-off time still counts as IMPLAUSIBLE.
void CoreModuleImpl::processStandbyTimeMessage(const StandbyList& samples, zd::TransactionId id) {
    for (const TimemasterSynch_Standbytime& sample : *samples) {
        try {
            const std::uint32_t standbyBefore = stateManager->getCurrentStandbyTime().standbyTime;
            const std::uint32_t vehicleOffBefore = stateManager->getCurrentVehicleOffTime().vehicleOffTime;
            const bool standbyOk = processStandbyTime(sample, id);
            const bool vehicleOffOk = processVehicleOffTime(sample, id);
            timemasterSynchClient->updateImplausibleStatus(
                id,
                standbyOk && vehicleOffOk ? zd::ServiceImplausibleStatus::NOT_IMPLAUSIBLE
                                          : zd::ServiceImplausibleStatus::IMPLAUSIBLE,
                ServiceClientTimemasterSynch::METHOD_ID__STANDBYTIME, false);
            if (stateManager->getCurrentStandbyTime().standbyTime != standbyBefore ||
                stateManager->getCurrentVehicleOffTime().vehicleOffTime != vehicleOffBefore) {
                publishTimes();
            }
        } catch (const std::exception& e) {
            // An exception thrown here leaves that sample's status unreported; the next sample is
            // still processed.
            LogError() << "Error while processing standby time: " << e.what();
        }
    }
}

// A valid sample stops the debounce timer. An invalid one starts it unless it already runs or
// standby is already not available, and the last valid value stays stored meanwhile.
bool CoreModuleImpl::processStandbyTime(const TimemasterSynch_Standbytime& sample, zd::TransactionId /*id*/) {
    HORA_DT_standbyTime_struct standby = SyncMapper::mapStandbyTime(sample);
    try {
        Validator::validate(standby);
        stateManager->setCurrentStandbyTime(standby);
        if (const std::uint16_t running = standbyTimeTimerId.exchange(0)) timerManager->stopTimer(running);
        return true;
    } catch (const ValidationException& e) {
        if (standbyTimeTimerId.load() == 0 &&
            stateManager->getCurrentStandbyTime().standbyTime != STANDBY_TIME_NOT_AVAILABLE) {
            standbyTimeTimerId = timerManager->startTimer([this] { tmSynchStandbyTimeTimerElapsed(); },
                                                          std::chrono::milliseconds(implausibleTimeoutMs));
        }
        LogError() << "Received invalid standby time: " << e.what();
        return false;
    }
}

// An invalid vehicle-off time is marked not available at once, with no debounce.
bool CoreModuleImpl::processVehicleOffTime(const TimemasterSynch_Standbytime& sample, zd::TransactionId /*id*/) {
    HORA_DT_vehicleOffTime_struct vehicleOff = SyncMapper::mapVehicleOffTime(sample);
    try {
        Validator::validate(vehicleOff);
        stateManager->setCurrentVehicleOffTime(vehicleOff);
        return true;
    } catch (const ValidationException& e) {
        stateManager->setCurrentVehicleOffTime(HORA_DT_vehicleOffTime_struct{VEHICLE_OFF_TIME_NOT_AVAILABLE});
        LogError() << "Received invalid vehicleOffTime time: " << e.what();
        return false;
    }
}

void CoreModuleImpl::publishTimes() {
    // Both times are read once and the same list goes to each receiver still alive; expired ones
    // are skipped.
    const std::vector<HORA_DT_time_struct> times{stateManager->getUTCTime(), stateManager->getCustomerTime()};
    for (const auto& entry : timeOutInterfaces) {
        if (auto receiver = entry.lock()) {
            receiver->publishTimes(times, stateManager->getCurrentStandbyTime(),
                                   stateManager->getCurrentVehicleOffTime());
        }
    }
}

}  // namespace hora
