// Set-up, life cycle and message dispatch of the core.

#include "hora/CoreModuleImpl.h"

#include <exception>
#include <utility>

#include "hora/CommonDefinitions.h"
#include "hora/TimeCalculator.h"
#include "hora/TimeMapper.h"

namespace hora {

// Stores the three timeouts. openRequestTimeoutMs bounds the wait for a customer-offset answer,
// implausibleTimeoutMs the debounce before implausible data expire, and timeTimeoutMs how long a
// time may go unreceived.
CoreModuleImpl::CoreModuleImpl(std::uint32_t openRequestTimeoutMs, std::uint32_t implausibleTimeoutMs,
                               std::uint32_t timeTimeoutMs)
    : openRequestTimeoutMs(openRequestTimeoutMs),
      implausibleTimeoutMs(implausibleTimeoutMs),
      timeTimeoutMs(timeTimeoutMs) {}

CoreModuleImpl::~CoreModuleImpl() = default;

void CoreModuleImpl::setTransactionIdGenerator(std::shared_ptr<zd::TransactionIdGenerator> generator) {
    RunnableModule::setTransactionIdGenerator(std::move(generator));
}

void CoreModuleImpl::setTimerManager(std::shared_ptr<zd::TimerManagerBase> manager) {
    timerManager = std::move(manager);
}

void CoreModuleImpl::setServiceFactory(std::shared_ptr<ServiceFactory> factory) { serviceFactory = std::move(factory); }

// The core serves as its own input interface, so it must already be owned by a std::shared_ptr
// when this is called, as shared_from_this requires.
std::shared_ptr<TimeInInterface> CoreModuleImpl::getTimeInInterface() { return shared_from_this(); }

// Receivers are held weakly and kept in order of registration; each one still alive gets every
// publishTimes call.
void CoreModuleImpl::addTimeOutInterface(std::weak_ptr<TimeOutInterface> receiver) {
    timeOutInterfaces.push_back(std::move(receiver));
}

void CoreModuleImpl::setServiceStatusInterface(std::weak_ptr<ServiceStatusInterface> receiver) {
    serviceStatusInterface = std::move(receiver);
}

std::shared_ptr<ResettableService> CoreModuleImpl::getResettableServiceInterface() { return shared_from_this(); }

void CoreModuleImpl::setFactoryResetOutInterface(std::weak_ptr<FactoryResetOutInterface> receiver) {
    factoryResetOutInterface = std::move(receiver);
}

void CoreModuleImpl::setStateManager(std::shared_ptr<StateManagerInterface> manager) {
    stateManager = std::move(manager);
}

void CoreModuleImpl::setKapsValidator(std::shared_ptr<KapsValidator> validator) {
    kapsValidator = std::move(validator);
}

// The check fails if a registered time-out receiver has already expired, or if the logger, timer
// manager, service factory, state manager or validator is missing. The factory-reset and
// service-status receivers are optional here.
bool CoreModuleImpl::checkRequiredInterfaces() {
    for (const auto& receiver : timeOutInterfaces) {
        if (receiver.expired()) return false;
    }
    return getLogger() && timerManager && serviceFactory && stateManager && kapsValidator;
}

// The state manager is set up first because the internal state is read from it. The clients are
// then initialised in order, and the first one that fails ends the chain with false.
bool CoreModuleImpl::customInitialize() {
    initializeStateManager();
    initializeInternalState();
    return initializeTypeIdAccessClient() && initializeTimemasterSynchClient() && initializeRTD2Client() &&
           initializeVerifyAuthenticTimeClient();
}

void CoreModuleImpl::initializeStateManager() {
    // A failure while loading is logged and start-up goes on, so validateState and
    // recalculateDstOffset still run on whatever values the state manager holds.
    try {
        stateManager->initialize();
        stateManager->start();
        stateManager->loadState();
    } catch (const std::exception& e) {
        LogError() << "Could not load persisted state, starting with default values.\n" << e.what();
    }
    stateManager->validateState();
    stateManager->recalculateDstOffset();
}

void CoreModuleImpl::initializeInternalState() {
    // Standby and vehicle-off times start as not received on every initialisation, whatever was
    // loaded.
    stateManager->setCurrentStandbyTime(HORA_DT_standbyTime_struct{STANDBY_TIME_NOT_RECEIVED});
    stateManager->setCurrentVehicleOffTime(HORA_DT_vehicleOffTime_struct{VEHICLE_OFF_TIME_NOT_RECEIVED});
    setNextDstChange(
        TimeCalculator::calcNextDstChange(stateManager->getRtd2ActiveTimezone(), stateManager->getRtd2NextTimezone()));
    // Only automatic mode leaves a customer-offset sync pending after start-up.
    customerOffsetSyncPending = stateManager->getMode() == TimeSettingsMode::Automatic;
    timezoneOffsetSyncRequired = stateManager->timezoneOffsetSyncRequired();
    // Receivers get the settings, the times and the reset state once, the reset with an empty
    // restriction reason.
    publishSettings(InputInterfaceType::INTERNAL);
    publishTimes();
    publishFactoryReset("");
}

bool CoreModuleImpl::customReinitialize() {
    // Requests made from now on are sent once the core runs again.
    acceptOpenRequests();
    return true;
}

bool CoreModuleImpl::customStart() {
    // Requests are accepted again before the clients start, since the last stop refused them; a
    // client that fails to start makes the start fail.
    acceptOpenRequests();
    if (!typeIdAccessClient->start()) return false;
    if (!timemasterSynchClient->start()) return false;
    // After a resume the time master's availability is not reported again
    // (its state did not change), so the Rtd2 client is started here.
    if (timemasterSynchClient->getTimeoutStatus() == zd::ServiceTimeout::SERVICE_AVAILABLE) {
        timemasterSynchAvailable();
    }
    return true;
}

bool CoreModuleImpl::customStop() {
    bool result = true;
    // A failed persist is logged; the stop goes on so that the application
    // does not stay half-stopped.
    try {
        stateManager->persistState();
    } catch (const std::exception& e) {
        LogError() << "Could not persist state to KVS.\n" << e.what();
    }
    if (!stateManager->stop()) LogWarn() << "State manager was not running at stop.";
    // The time master client is only stopped when it exists. Any failing stop makes the result
    // false, but timers and open requests are still cleared below.
    if (!stopModuleIfRunning(typeIdAccessClient) || !stopModuleIfRunning(verifyAuthenticTimeClient) ||
        !stopModuleIfRunning(rtd2Client) || (timemasterSynchClient && !timemasterSynchClient->stop())) {
        result = false;
    }
    stopTimers();
    // Open requests fail after the timers are gone, and new ones are refused until the next start
    // or reinitialisation.
    failAllOpenRequests();
    return result;
}

bool CoreModuleImpl::customShutdown() {
    for (zd::ServiceClient* client : std::initializer_list<zd::ServiceClient*>{
             typeIdAccessClient.get(), verifyAuthenticTimeClient.get(), rtd2Client.get(), timemasterSynchClient.get()}) {
        // Clients not created are skipped; the first failing shutdown returns false at once.
        if (client != nullptr && !client->shutdown()) return false;
    }
    return true;
}

// Called from processTimesMessage on a power-on report while defaults are not yet applied. It sets
// manual mode, no automatic mode, no DST and a zero offset, and stores one fixed zone as both
// active and next Rtd2 zone.
void CoreModuleImpl::setDefaultSettings() {
    LogInfo() << "Default setting based on POR";
    HORA_DT_timeSettings_struct settings;
    settings.id = TIME_SETTINGS_ID;
    settings.mode = TimeSettingsMode::Manual;
    settings.isAutomaticModeAvailable = false;
    settings.dstActive = false;
    settings.timeZoneOffset = 0;
    const HORA_DT_timezone_struct zone =
        TimeMapper::mapDatetimeAndOffset(TimeMapper::mapFromString("4095-01-01 00:00:00.000+00:00", 1));
    stateManager->setRtd2Info(zone, zone, false, false);
    // Whether the stored UTC time has bad quality is passed on with the settings.
    applyTimeSettingsChanges(settings, utcTimeInvalid(), InputInterfaceType::INTERNAL);
    try {
        stateManager->persistState();
    } catch (const std::exception& e) {
        LogError() << "POR could not persist state to KVS.\n" << e.what();
    }
    // The Rtd2 data were just erased; the client keeps its last list and
    // would drop the same zone as unchanged, so it is restarted to deliver it again.
    restartRtd2Client();
}

// Each message type is cast to the class it is queued as; a type without a case returns false.
bool CoreModuleImpl::processMessage(zd::Message<MessageTypeCore>& message) {
    switch (message.getType()) {
        case MessageTypeCore::SERVICE_DATA_SENT_EVENT:
            return processServiceResourceSentMessage(static_cast<ServiceResourceSentMessage&>(message));
        case MessageTypeCore::SERVICE_DATA_RECEIVED_EVENT:
            return processServiceResourceReceivedMessage(static_cast<ServiceResourceReceivedMessage&>(message));
        case MessageTypeCore::SERVICE_DATA_DEBOUNCE_ERROR_TIMEOUT_EVENT:
            return processServiceResourceErrorDebounceTimeoutMessage(
                static_cast<ServiceResourceErrorDebounceTimeoutMessage&>(message));
        case MessageTypeCore::SERVICE_DATA_PUBLISH_EVENT:
            return processServiceResourcePublishEventMessage(
                static_cast<ServiceResourcePublishEventMessage&>(message));
        default:
            return false;
    }
}

namespace {
// The static_cast is only valid when the message really is ServiceResourceReceivedDataMessage<T>,
// so each resource id must be matched with the data type its sender used.
template <typename T>
const std::shared_ptr<std::vector<T>>& dataOf(ServiceResourceReceivedMessage& message) {
    return static_cast<ServiceResourceReceivedDataMessage<T>&>(message).getData();
}
}  // namespace

bool CoreModuleImpl::processServiceResourceReceivedMessage(ServiceResourceReceivedMessage& message) {
    const zd::TransactionId id = message.getTransactionId();
    switch (message.getResourceId()) {
        case HORAServiceResource::TIMES:
            // An empty list is accepted and changes nothing.
            if (!dataOf<TimemasterSynch_Time>(message)->empty()) {
                processTimesMessage(dataOf<TimemasterSynch_Time>(message), id);
            }
            return true;
        case HORAServiceResource::STANDBY_TIME:
            // Unlike times, standby, request and zone lists are passed on even when empty.
            processStandbyTimeMessage(dataOf<TimemasterSynch_Standbytime>(message), id);
            return true;
        case HORAServiceResource::TS_AT_REQUEST:
            processAtRequestMessage(dataOf<TimemasterSynch_AtRequest>(message), id);
            return true;
        case HORAServiceResource::TIMEZONE_INFORMATION:
            processTimezoneInformation(dataOf<Rtd2_TimezoneInformation>(message), id);
            return true;
        case HORAServiceResource::VAT_AT_RESPONSE:
            processAtResponseMessage(dataOf<VerifyAuthenticTime_AtResponse>(message), id);
            return true;
        case HORAServiceResource::CERTIFICATE:
            // The certificate arrives as a list of raw bytes.
            processCertificateMessage(dataOf<unsigned char>(message), id);
            return true;
        default:
            return false;
    }
}

bool CoreModuleImpl::processServiceResourcePublishEventMessage(ServiceResourcePublishEventMessage& message) {
    switch (message.getOutputObjectType()) {
        case OutputObjectType::TIMES:
            publishTimes();
            return true;
        case OutputObjectType::TIME_SETTINGS:
            publishSettings(message.getInputInterfaceType());
            return true;
        case OutputObjectType::FACTORY_RESET:
            // A queued FACTORY_RESET event publishes with an empty restriction reason.
            publishFactoryReset("");
            return true;
        default:
            return false;
    }
}

void CoreModuleImpl::enqueue(std::unique_ptr<CoreMessage> message) { getMessageQueue().enqueue(std::move(message)); }

// Publishing is queued rather than done in place, so it runs when the message queue reaches it,
// after the step that queued it.
void CoreModuleImpl::enqueuePublishEvent(OutputObjectType object, InputInterfaceType source) {
    enqueue(std::make_unique<ServiceResourcePublishEventMessage>(object, source));
}

// Falls back to the number when toString has no name for the value, e.g. an unnamed value 42
// yields "42".
std::string CoreModuleImpl::inputName(InputInterfaceType source) {
    const std::string name = toString(source);
    return name != "UNKNOWN" ? name : std::to_string(static_cast<unsigned int>(source));
}

// Quality 0 or 3 counts as invalid; 3 is also the quality stored when a time's supervision
// expires.
bool CoreModuleImpl::utcTimeInvalid() {
    const std::uint32_t quality = stateManager->getUTCTime().quality;
    return quality == 0 || quality == 3;
}

HORA_DT_nextDst_struct CoreModuleImpl::getNextDstChange() {
    // The next DST change is read and written only under dstChangeMutex, and the getter returns a
    // copy.
    std::lock_guard<std::mutex> lock(dstChangeMutex);
    return nextDstChange;
}

void CoreModuleImpl::setNextDstChange(const HORA_DT_nextDst_struct& change) {
    std::lock_guard<std::mutex> lock(dstChangeMutex);
    nextDstChange = change;
}

}  // namespace hora
