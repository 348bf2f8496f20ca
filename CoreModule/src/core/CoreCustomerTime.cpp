// Customer-time requests and the customer offset sent to the time master.

#include <stdexcept>

#include "hora/CoreModuleImpl.h"
#include "hora/SyncMapper.h"
#include "hora/TimeCalculator.h"
#include "hora/TimeMapper.h"
#include "hora/Validator.h"

namespace hora {

HORA_DT_time_struct CoreModuleImpl::updateCustomerTime(const HORA_DT_updateTime_struct& request,
                                                       InputInterfaceType source) {
    LogInfo() << "Processing update customer time request from " << inputName(source);
    // A date or time missing from the request is taken from the stored customer time before
    // validation.
    HORA_DT_time_struct time = mapToCustomerTime(request);
    validateUpdateCustomerTimeRequest(time);
    // A refused request changes nothing, not even the factory-default flag.
    if (source != InputInterfaceType::DIAGNOSIS && stateManager->getMode() == TimeSettingsMode::Automatic) {
        throw std::invalid_argument("Customer time can not be set in Automatic Time Mode");
    }
    // Only the NUBO and DIAGNOSIS sources clear the factory-default flag. The flag is cleared and
    // published before the offset is sent, so it stays cleared even if the offset step later
    // throws.
    if ((source == InputInterfaceType::NUBO || source == InputInterfaceType::DIAGNOSIS) &&
        stateManager->getIsFactoryDefault()) {
        stateManager->setIsFactoryDefault(false);
        enqueuePublishEvent(OutputObjectType::FACTORY_RESET, source);
    }
    // Diagnosis enqueues the offset without waiting; every other source goes through
    // updateCustomerTimeFromServiceTime, which calls blockAndWaitForCustomerOffsetResponse.
    if (source == InputInterfaceType::DIAGNOSIS) {
        updateCustomerTimeFromDiagnosis(time);
    } else {
        updateCustomerTimeFromServiceTime(time);
    }
    return stateManager->getCustomerTime();
}

HORA_DT_time_struct CoreModuleImpl::mapToCustomerTime(const HORA_DT_updateTime_struct& request) {
    const HORA_DT_time_struct stored = stateManager->getCustomerTime();
    const std::string date = request.date ? *request.date : TimeMapper::mapToDateString(stored);
    const std::string time = request.time ? *request.time : TimeMapper::mapToTimeString(stored, true);
    // A missing type becomes 0; mapFromStrings receives the type as an unsigned char.
    const auto type = static_cast<unsigned char>(request.type ? static_cast<std::uint32_t>(*request.type) : 0U);
    return TimeMapper::mapFromStrings(date, time, type);
}

void CoreModuleImpl::validateUpdateCustomerTimeRequest(HORA_DT_time_struct& time) {
    // Rejected before Validator runs, so a wrong type never reaches the value checks.
    if (time.type != TimeType::CustomerTime) {
        throw std::invalid_argument("Invalid time type received, must be CustomerTime");
    }
    LogInfo() << "validating customer time";
    Validator::validate(time);
}

void CoreModuleImpl::updateCustomerTimeFromServiceTime(HORA_DT_time_struct& time) {
    // Repeats the Automatic-mode check, so this path refuses on its own even when called without
    // updateCustomerTime.
    if (stateManager->getMode() == TimeSettingsMode::Automatic) {
        throw std::invalid_argument("Customer time can not be set in Automatic Time Mode");
    }
    LogInfo() << "calculating new customer offset";
    const std::int64_t offset = TimeCalculator::calcOffsetInSeconds(time);
    const std::uint32_t sequenceNr = resetCustomerOffsetNonBlocking(offset, [] {}, nullptr);
    // When the offset is unchanged, sequenceNr is 0 and is passed on as it is.
    blockAndWaitForCustomerOffsetResponse(sequenceNr);
}

void CoreModuleImpl::updateCustomerTimeFromDiagnosis(HORA_DT_time_struct& time) {
    LogInfo() << "calculating new customer offset";
    // In Automatic mode only the requested timezone offset is used, applied to the current UTC
    // time; otherwise the full requested date and time set the offset.
    const std::int64_t offset = stateManager->getMode() == TimeSettingsMode::Automatic
                                    ? TimeCalculator::calcOffsetInSeconds(stateManager->getUTCTime(),
                                                                          time.timezoneOffset)
                                    : TimeCalculator::calcOffsetInSeconds(time);
    // Copied into a local so that the success callback captures a value rather than the caller's
    // time object.
    const int requestedOffset = time.timezoneOffset;
    resetCustomerOffsetNonBlocking(
        offset,
        [this, requestedOffset] {
            // Runs only on success: the time settings keep the current mode and take the requested
            // timezone offset, the DST offset is recalculated, and the change is published as
            // coming from diagnosis.
            stateManager->setTimeSettings(stateManager->getMode(), false, requestedOffset);
            stateManager->recalculateDstOffset();
            enqueuePublishEvent(OutputObjectType::TIME_SETTINGS, InputInterfaceType::DIAGNOSIS);
        },
        nullptr);
}

std::uint32_t CoreModuleImpl::resetCustomerOffsetNonBlocking(std::int64_t offset, std::function<void()> onSuccess,
                                                             std::function<void()> onFailure) {
    // An unchanged offset sends nothing and runs onSuccess at once; a return value of 0 tells
    // callers that no request is open.
    if (!checkOffsetHasChanged(offset)) {
        if (onSuccess) onSuccess();
        LogInfo() << "Customer offset is unchanged, nothing to do.";
        return 0;
    }
    std::uint32_t sequenceNr = ++lastRequestSequenceNr;
    // If the increment lands on 0, the counter is advanced once more, so the request gets the next
    // number.
    if (sequenceNr == 0) sequenceNr = ++lastRequestSequenceNr;  // 0 means "no request"
    Request request;
    request.sequenceNr = sequenceNr;
    request.onSuccess = std::move(onSuccess);
    request.onFailure = std::move(onFailure);
    // The request is stored before its message is enqueued, so it is already recorded when the
    // response arrives.
    storeOpenRequest(request);
    // Only the low 32 bits are sent: 3600 stays 3600, and 4294967295 becomes -1.
    const auto offset32 = static_cast<std::int32_t>(static_cast<std::uint32_t>(offset & 0xFFFFFFFF));
    enqueueCustomerOffsetMessage(offset32, sequenceNr);
    LogInfo() << "New customer offset enqueued: " << offset32;
    return sequenceNr;
}

bool CoreModuleImpl::checkOffsetHasChanged(std::int64_t offset) {
    const HORA_DT_time_struct stored = stateManager->getCustomerTime();
    // A stored quality of 0 or 3 always counts as changed, so an offset is sent even when it
    // matches the stored one.
    if (stored.quality == 0 || stored.quality == 3) return true;
    return offset != TimeCalculator::calcOffsetInSeconds(stored);
}

void CoreModuleImpl::enqueueCustomerOffsetMessage(std::int32_t offset, std::uint32_t sequenceNr) {
    HORA_DT_customerOffset_struct record;
    // Sequence numbers above 2147483647 become negative in the record.
    record.sequenceNr = static_cast<std::int32_t>(sequenceNr);
    record.offset = offset;
    enqueue(std::make_unique<TimemasterSynchOutputMessage>(SyncMapper::mapCustomerOffset(record)));
}

void CoreModuleImpl::validateCustomerOffset(std::int64_t offset) {
    // Throws whatever Validator::validate throws when the offset gives an invalid customer time.
    HORA_DT_time_struct time = TimeCalculator::calcFromSecondsToOrFrom2050(static_cast<long>(offset));
    time.type = TimeType::CustomerTime;
    Validator::validate(time);
}

void CoreModuleImpl::executeCustomerOffsetSyncSpecialCases(bool force) {
    const HORA_DT_time_struct utc = stateManager->getUTCTime();
    const HORA_DT_time_struct customer = stateManager->getCustomerTime();
    const TimeSettingsMode mode = stateManager->getMode();
    // Sync runs only in Automatic mode with a UTC quality other than 0 or 3. Even then it runs
    // only when forced, or when a sync is pending and either the customer quality is 0 or a
    // timezone offset sync is required.
    const bool due = (force || (customerOffsetSyncPending.load() &&
                                (customer.quality == 0 || timezoneOffsetSyncRequired.load()))) &&
                     mode == TimeSettingsMode::Automatic && utc.quality != 0 && utc.quality != 3;
    if (!due) return;
    const HORA_DT_timezone_struct zone = stateManager->getRtd2ActiveTimezone();
    const int minutes = TimeCalculator::calcOffsetInMinutes(zone.timezoneOffsetHours, zone.timezoneOffsetMinutes);
    const std::int64_t offset = TimeCalculator::calcOffsetInSeconds(utc, minutes);
    std::function<void()> onSuccess;
    // applyRTD2DataToCurrentState is chained only when the timezone offset sync flag is set.
    if (timezoneOffsetSyncRequired.load()) onSuccess = [this] { applyRTD2DataToCurrentState(); };
    resetCustomerOffsetNonBlocking(offset, std::move(onSuccess), nullptr);
    // Both flags are cleared right after the call, whether or not a message was sent and before
    // any response arrives.
    customerOffsetSyncPending = false;
    timezoneOffsetSyncRequired = false;
}

}  // namespace hora
