// Time settings, time-mode changes and the publication of the settings.

#include "hora/CommonDefinitions.h"
#include "hora/CoreModuleImpl.h"
#include "hora/SyncMapper.h"
#include "hora/TimeCalculator.h"
#include "hora/Validator.h"

namespace hora {

// The request is merged with the current state, validated, and then either returned at once or
// applied. When both the merged mode and the stored mode are Automatic, the merged settings are
// returned and nothing is applied, not even the RTD2 zone values the merge put in. Otherwise the
// result is read back from the state manager. It therefore shows whatever had been applied by the
// time adaptCustomerOffsetToTimeSettingsChanges returned.
HORA_DT_timeSettings_struct CoreModuleImpl::updateTimeSettings(const HORA_DT_updateTimeSettings_struct& request,
                                                               InputInterfaceType source) {
    LogInfo() << "Processing update timeSettings request from " << inputName(source);
    // UTC validity is sampled once and passed down, so merging, offset calculation and application
    // all see the same value.
    const bool invalidUtc = utcTimeInvalid();
    HORA_DT_timeSettings_struct settings = mergeUpdatedTimeSettingsWithCurrentState(request, invalidUtc);
    // Validation runs on the merged settings. Fields the request left empty are therefore checked
    // with their current values.
    Validator::validate(settings);
    if (settings.mode == TimeSettingsMode::Automatic && stateManager->getMode() == TimeSettingsMode::Automatic) {
        return settings;
    }
    adaptCustomerOffsetToTimeSettingsChanges(settings, invalidUtc, source);
    return getCurrentTimeSettings();
}

HORA_DT_timeSettings_struct CoreModuleImpl::getCurrentTimeSettings() {
    HORA_DT_timeSettings_struct settings;
    // The id is always TIME_SETTINGS_ID. Every other field is read fresh from the state manager on
    // each call.
    settings.id = TIME_SETTINGS_ID;
    settings.mode = stateManager->getMode();
    settings.isAutomaticModeAvailable = stateManager->getIsAutomaticModeAvailable();
    settings.dstActive = stateManager->getDstActive();
    settings.timeZoneOffset = stateManager->getTimeZoneOffset();
    return settings;
}

HORA_DT_timeSettings_struct CoreModuleImpl::initTimeSettingsRequestFromStateManager(
    const HORA_DT_updateTimeSettings_struct& request) {
    HORA_DT_timeSettings_struct settings = getCurrentTimeSettings();
    // Only the mode is taken from the request here. The DST flag and offset stay at their current
    // values until the merge decides.
    if (request.mode) settings.mode = *request.mode;
    return settings;
}

HORA_DT_timeSettings_struct CoreModuleImpl::mergeUpdatedTimeSettingsWithCurrentState(
    const HORA_DT_updateTimeSettings_struct& request, bool invalidUtc) {
    HORA_DT_timeSettings_struct settings = initTimeSettingsRequestFromStateManager(request);
    // In Manual mode each optional field overrides the current value only when present; a request
    // with just timeZoneOffset keeps the current dstActive. In Automatic mode with valid UTC, the
    // request's DST flag and offset are ignored and replaced from RTD2. In Automatic mode with
    // invalid UTC, the current values stay.
    if (settings.mode == TimeSettingsMode::Manual) {
        if (request.dstActive) settings.dstActive = *request.dstActive;
        if (request.timeZoneOffset) settings.timeZoneOffset = *request.timeZoneOffset;
    } else if (settings.mode == TimeSettingsMode::Automatic && !invalidUtc) {
        applyRTD2TimezoneToSettings(settings);
    }
    return settings;
}

void CoreModuleImpl::adaptCustomerOffsetToTimeSettingsChanges(HORA_DT_timeSettings_struct settings, bool invalidUtc,
                                                              InputInterfaceType source) {
    // The lambda captures settings, invalidUtc and source by copy, so the deferred apply does not
    // depend on this frame still existing.
    const std::int64_t offset = calculateCustomerOffset(settings, invalidUtc);
    // NO_OFFSET means the settings are applied immediately without touching the customer offset.
    // Otherwise applying is deferred to the reset's completion callback, and this call then blocks
    // on the returned sequence number.
    if (offset == NO_OFFSET) {
        applyTimeSettingsChanges(settings, invalidUtc, source);
        return;
    }
    validateCustomerOffset(offset);
    const std::uint32_t sequenceNr = resetCustomerOffsetNonBlocking(
        offset, [this, settings, invalidUtc, source] { applyTimeSettingsChanges(settings, invalidUtc, source); },
        nullptr);
    blockAndWaitForCustomerOffsetResponse(sequenceNr);
}

// This has side effects as well as a result. Automatic mode with invalid UTC sets both
// pending-sync flags and yields NO_OFFSET, so the offset is synchronised later. Automatic mode
// with valid UTC uses the RTD2 active zone. Manual mode uses the current customer offset plus the
// requested change. Any other mode yields NO_OFFSET.
std::int64_t CoreModuleImpl::calculateCustomerOffset(const HORA_DT_timeSettings_struct& settings, bool invalidUtc) {
    if (settings.mode == TimeSettingsMode::Automatic) {
        if (invalidUtc) {
            customerOffsetSyncPending = true;
            timezoneOffsetSyncRequired = true;
            return NO_OFFSET;
        }
        return calcNewOffsetForChangeToAutomaticMode();
    }
    if (settings.mode == TimeSettingsMode::Manual) {
        const std::uint32_t quality = stateManager->getCustomerTime().quality;
        // Customer time with quality 0 or 3 is not used as a base, the same two values
        // updateTimeZone rejects for UTC. The settings are then applied without an offset reset.
        if (quality == 0 || quality == 3) return NO_OFFSET;
        return calcNewOffsetForChangeToManualMode(settings);
    }
    return NO_OFFSET;
}

std::int64_t CoreModuleImpl::calcNewOffsetForChangeToAutomaticMode() {
    // The RTD2 active zone's hours and minutes are combined into one minute offset, which is then
    // applied to the current UTC time to get the target offset in seconds.
    const HORA_DT_timezone_struct zone = stateManager->getRtd2ActiveTimezone();
    return TimeCalculator::calcOffsetInSeconds(
        stateManager->getUTCTime(),
        TimeCalculator::calcOffsetInMinutes(zone.timezoneOffsetHours, zone.timezoneOffsetMinutes));
}

std::int64_t CoreModuleImpl::calcNewOffsetForChangeToManualMode(const HORA_DT_timeSettings_struct& settings) {
    // The new offset is the present customer offset in seconds plus the difference between the
    // requested and the current DST flag and zone offset.
    return TimeCalculator::calcOffsetInSeconds(stateManager->getCustomerTime()) +
           TimeCalculator::calcOffsetChangeInManualMode(settings.dstActive, settings.timeZoneOffset,
                                                        stateManager->getDstActive(),
                                                        stateManager->getTimeZoneOffset());
}

void CoreModuleImpl::applyTimeSettingsChanges(const HORA_DT_timeSettings_struct& settings, bool invalidUtc,
                                              InputInterfaceType source) {
    // The previous mode must be read before setTimeSettings overwrites it, or a mode change would
    // never be detected.
    const TimeSettingsMode previousMode = stateManager->getMode();
    stateManager->setTimeSettings(settings.mode, settings.dstActive, settings.timeZoneOffset);
    // DST recalculation is skipped only for Automatic mode with invalid UTC. That is the same case
    // calculateCustomerOffset defers with the pending flags.
    if (!(invalidUtc && settings.mode == TimeSettingsMode::Automatic)) stateManager->recalculateDstOffset();
    logAppliedTimeSettingsChanges();
    enqueuePublishEvent(OutputObjectType::TIME_SETTINGS, source);
    if (previousMode != settings.mode) sendMessagesAfterTimeModeChange(settings.mode);
    // Applying any non-Manual mode ends the factory-default state once. FACTORY_RESET is published
    // only on that transition, not on later applies.
    if (settings.mode != TimeSettingsMode::Manual && stateManager->getIsFactoryDefault()) {
        stateManager->setIsFactoryDefault(false);
        enqueuePublishEvent(OutputObjectType::FACTORY_RESET, source);
    }
}

void CoreModuleImpl::sendMessagesAfterTimeModeChange(TimeSettingsMode mode) {
    // A switch to Manual always sends an inactive DST change to the time master. Any other mode
    // sends the next computed DST change.
    const HORA_DT_nextDst_struct change =
        mode == TimeSettingsMode::Manual ? TimeCalculator::createInactiveDst() : getNextDstChange();
    enqueue(std::make_unique<TimemasterSynchOutputMessage>(SyncMapper::mapNextDstChange(change)));
}

void CoreModuleImpl::publishSettings(InputInterfaceType source) {
    HORA_DT_timeSettings_struct settings = getCurrentTimeSettings();
    // A FACTORY_RESET source clears isAutomaticModeAvailable only in the published copy. The state
    // manager keeps its own value.
    if (source == InputInterfaceType::FACTORY_RESET) settings.isAutomaticModeAvailable = false;
    for (const auto& entry : timeOutInterfaces) {
        auto receiver = entry.lock();
        // The interface that sent the change is skipped, so a requester does not get its own
        // update echoed. Expired weak entries are skipped too.
        if (!receiver || receiver->getInputInterfaceType() == source) continue;
        receiver->publishTimeSettings(settings);
    }
}

void CoreModuleImpl::logAppliedTimeSettingsChanges() {
    // The values are read back from the state manager after applying, so the log shows the stored
    // result rather than the request.
    LogInfo() << "TimeSetting changes applied [mode: " << static_cast<unsigned int>(stateManager->getMode())
              << ", dstActive: " << (stateManager->getDstActive() ? 1 : 0)
              << ", timezoneOffset: " << stateManager->getTimeZoneOffset()
              << ", isAutomaticModeAvailable: " << (stateManager->getIsAutomaticModeAvailable() ? 1 : 0)
              << ", custOffset" << TimeCalculator::calcOffsetInSeconds(stateManager->getCustomerTime()) << "]";
}

}  // namespace hora
