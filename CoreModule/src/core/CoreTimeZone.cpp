// Time-zone information of Rtd2 and its application in automatic mode.

#include <exception>

#include "hora/CoreModuleImpl.h"
#include "hora/SyncMapper.h"
#include "hora/TimeCalculator.h"
#include "hora/TimezoneMapper.h"
#include "hora/ValidationException.h"
#include "hora/Validator.h"

namespace hora {

void CoreModuleImpl::serviceResourceUpdateRTD2(HORAServiceResource resource, TimezoneList data) {
    // This only enqueues. The element-by-element handling happens later in
    // processTimezoneInformation, when the message loop takes the message.
    enqueue(std::make_unique<ServiceResourceReceivedDataMessage<Rtd2_TimezoneInformation>>(resource, std::move(data)));
}

void CoreModuleImpl::processTimezoneInformation(const TimezoneList& data, zd::TransactionId /*id*/) {
    // A null list is ignored without any status change.
    if (!data) return;
    // Each element is handled on its own, so a bad element does not stop later ones. Each valid
    // element overwrites the RTD2 state left by the previous one.
    for (const Rtd2_TimezoneInformation& element : *data) {
        try {
            HORA_DT_timezoneInformation_struct information = TimezoneMapper::mapServiceTimezoneInformation(element);
            Validator::validate(information);
            // NOT_IMPLAUSIBLE is set right after validation. An exception other than
            // ValidationException thrown later in this block is only logged and leaves that status
            // in place.
            rtd2Client->updateImplausibleStatus(zd::ServiceImplausibleStatus::NOT_IMPLAUSIBLE,
                                                ServiceClientRtd2::METHOD_ID__TIMEZONEINFORMATION, false);
            // With DST active, the DST zone is stored as active and the ST zone as next; without
            // DST it is the other way round.
            const HORA_DT_timezone_struct& active =
                information.dstActive ? information.timezoneDST : information.timezoneST;
            const HORA_DT_timezone_struct& next =
                information.dstActive ? information.timezoneST : information.timezoneDST;
            LogInfo() << "Timezone information received";
            stateManager->setRtd2Info(active, next, information.dstActive, true);
            setNextDstChange(TimeCalculator::calcNextDstChange(active, next));
            // The new zone changes the customer offset only in Automatic mode. In Manual mode it
            // is only stored.
            if (stateManager->getMode() == TimeSettingsMode::Automatic) updateTimeZone();
        } catch (const ValidationException& e) {
            rtd2Client->updateImplausibleStatus(zd::ServiceImplausibleStatus::IMPLAUSIBLE,
                                                ServiceClientRtd2::METHOD_ID__TIMEZONEINFORMATION, false);
            LogError() << "Received invalid timezone information: " << e.what();
        } catch (const std::exception& e) {
            LogError() << "Failed to process timezone information: " << e.what();
        }
    }
}

void CoreModuleImpl::updateTimeZone() {
    const HORA_DT_time_struct utc = stateManager->getUTCTime();
    // UTC with quality 0 or 3 is treated as unusable. The offset reset is then postponed by
    // setting both pending flags instead of computing from a bad time.
    if (utc.quality != 0 && utc.quality != 3) {
        const HORA_DT_timezone_struct zone = stateManager->getRtd2ActiveTimezone();
        const std::int64_t offset = TimeCalculator::calcOffsetInSeconds(
            utc, TimeCalculator::calcOffsetInMinutes(zone.timezoneOffsetHours, zone.timezoneOffsetMinutes));
        // The settings change is not applied here. It happens in the callback once the offset
        // reset completes.
        resetCustomerOffsetNonBlocking(offset, [this] { applyRTD2DataToCurrentState(); }, nullptr);
    } else {
        LogInfo() << "UTC time is bad, customer offset synchronisation with the time master is delayed";
        customerOffsetSyncPending = true;
        timezoneOffsetSyncRequired = true;
    }
}

void CoreModuleImpl::applyRTD2DataToCurrentState() {
    const TimeSettingsMode mode = stateManager->getMode();
    // The mode is checked again because this runs from the reset callback, and the mode may have
    // left Automatic in the meantime.
    if (mode != TimeSettingsMode::Automatic) return;
    const bool dstActive = stateManager->getRtd2DstActive();
    const int offset = stateManager->calcTimezoneOffsetFromRTD2();
    LogInfo() << "Apply timezone changes to time settings [mode: " << static_cast<unsigned int>(mode)
              << ", dstActive: " << (dstActive ? 1 : 0) << ", timezoneOffset: " << offset << "]";
    stateManager->setTimeSettings(mode, dstActive, offset);
    stateManager->recalculateDstOffset();
    // The next DST change is sent to the time master after the settings are stored, then the
    // settings are published as an INTERNAL change.
    enqueue(std::make_unique<TimemasterSynchOutputMessage>(SyncMapper::mapNextDstChange(getNextDstChange())));
    enqueuePublishEvent(OutputObjectType::TIME_SETTINGS, InputInterfaceType::INTERNAL);
}

void CoreModuleImpl::applyRTD2TimezoneToSettings(HORA_DT_timeSettings_struct& settings) {
    settings.dstActive = stateManager->getRtd2DstActive();
    const HORA_DT_timezone_struct zone =
        settings.dstActive ? stateManager->getRtd2NextTimezone() : stateManager->getRtd2ActiveTimezone();
    settings.timeZoneOffset = TimeCalculator::calcOffsetInMinutes(zone.timezoneOffsetHours, zone.timezoneOffsetMinutes);
}

}  // namespace hora
