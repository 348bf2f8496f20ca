// Factory reset and the publication of the factory-reset state.

#include "hora/CommonDefinitions.h"
#include "hora/CoreModuleImpl.h"
#include "hora/InMemoryStateManager.h"
#include "hora/TimeCalculator.h"

namespace hora {

// Sends FACTORY_RESET_OFFSET as customer offset without waiting for an answer. The first callback
// rewrites the stored state; the second only republishes the reset object with
// RESTRICTION_REASON_DATA_UPDATE.
void CoreModuleImpl::factoryReset() {
    LogInfo() << "Processing factory reset request";
    resetCustomerOffsetNonBlocking(
        FACTORY_RESET_OFFSET,
        [this] {
            stateManager->setTimeSettings(TimeSettingsMode::Manual, false, 0);
            enqueuePublishEvent(OutputObjectType::TIME_SETTINGS, InputInterfaceType::FACTORY_RESET);
            stateManager->setRtd2Info(InMemoryStateManager::notAvailableTimezone(),
                                      InMemoryStateManager::notAvailableTimezone(), false, false);
            logAppliedTimeSettingsChanges();
            // The reset time and the default flag are stored before the FACTORY_RESET event is
            // queued, so the publication that event triggers carries the new values.
            stateManager->setLastFactoryReset(
                TimeCalculator::calcSecondsSince1970(stateManager->getFactoryResetTimeBase()));
            stateManager->setIsFactoryDefault(true);
            enqueuePublishEvent(OutputObjectType::FACTORY_RESET, InputInterfaceType::FACTORY_RESET);
            // The zone was erased; the client must deliver it again.
            restartRtd2Client();
        },
        [this] { publishFactoryReset(RESTRICTION_REASON_DATA_UPDATE); });
}

void CoreModuleImpl::publishFactoryReset(std::string restrictionReason) {
    auto receiver = factoryResetOutInterface.lock();
    // Nothing is published once the receiver is gone.
    if (!receiver) return;
    HORA_DT_reset_struct reset;
    reset.id = FACTORY_RESET_ID;
    reset.lastReset = stateManager->getLastFactoryReset();
    // Reported as factory default only while the state manager reports both the initial state and
    // the factory-default flag.
    reset.isFactoryDefault = stateManager->getIsInitialState() && stateManager->getIsFactoryDefault();
    reset.category = FACTORY_RESET_CATEGORY;
    reset.restrictionReason = std::move(restrictionReason);
    receiver->publishFactoryReset(reset);
}

}  // namespace hora
