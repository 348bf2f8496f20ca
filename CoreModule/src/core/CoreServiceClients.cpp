// Creation and wiring of the service clients, and their status events.

#include "hora/CoreModuleImpl.h"

namespace hora {

namespace {
template <typename T>
std::unique_ptr<CoreMessage> receivedData(HORAServiceResource resource, std::shared_ptr<std::vector<T>> data) {
    return std::make_unique<ServiceResourceReceivedDataMessage<T>>(resource, std::move(data));
}
}  // namespace

// Shared setup for every service client before its own callbacks are registered. The result of
// initialize() is kept, but all later setters run anyway. A client that fails to initialize still
// gets its logger, timers, timeouts and status callbacks, and only the returned false shows the
// failure. Each callback captures the HORAService tag, though none of the three status handlers
// here reads it.
bool CoreModuleImpl::initializeServiceClient(zd::ServiceClient& client, HORAService service) {
    client.setLogger(getLogger());
    const bool result = client.initialize();
    client.setTimerManager(timerManager);
    client.setInitialServiceTimeout(SERVICE_TIMEOUT_MS);
    client.setGeneralServiceTimeout(SERVICE_TIMEOUT_MS);
    // The status callbacks capture a raw this, so the client must not invoke them after the core
    // is destroyed.
    client.setTimeoutCallback([this, service](const zd::ServiceTimeoutEvent& event) {
        serviceTimeoutEvent(service, event);
    });
    client.setImplausibleCallback([this, service](const zd::TransactionId& id,
                                                  const zd::ServiceImplausibleEvent& event) {
        serviceImplausibleEvent(service, id, event);
    });
    client.setErrorCallback([this, service](const zd::TransactionId& id, const zd::ServiceErrorEvent& event) {
        serviceErrorEvent(service, id, event);
    });
    return result;
}

bool CoreModuleImpl::initializeTypeIdAccessClient() {
    LogDebug() << "Initialize TypeIdAccess service (LOKK)";
    // Assigning the factory result replaces any client this member held before.
    typeIdAccessClient = serviceFactory->createTypeIdAccessService();
    const bool result = initializeServiceClient(*typeIdAccessClient, HORAService::TypeIdAccess);
    // Certificate bytes are not handled on the client's callback thread. They are wrapped as a
    // CERTIFICATE message and enqueued for the core's message loop.
    typeIdAccessClient->registerCertificateCallback([this](std::shared_ptr<std::vector<unsigned char>> data) {
        enqueue(receivedData(HORAServiceResource::CERTIFICATE, std::move(data)));
    });
    return result;
}

bool CoreModuleImpl::initializeTimemasterSynchClient() {
    LogDebug() << "Initialize TimemasterSynch service";
    timemasterSynchClient = serviceFactory->createTimemasterSynchService();
    const bool result = initializeServiceClient(*timemasterSynchClient, HORAService::TimemasterSynch);
    // Times, standby time and at-request data arrive through separate callbacks. Each gets its own
    // resource tag, so the queued messages stay distinguishable although they come from one
    // client.
    timemasterSynchClient->registerTimeCallback([this](std::shared_ptr<std::vector<TimemasterSynch_Time>> data) {
        enqueue(receivedData(HORAServiceResource::TIMES, std::move(data)));
    });
    timemasterSynchClient->registerStandbytimeCallback(
        [this](std::shared_ptr<std::vector<TimemasterSynch_Standbytime>> data) {
            enqueue(receivedData(HORAServiceResource::STANDBY_TIME, std::move(data)));
        });
    timemasterSynchClient->registerAtRequestCallback(
        [this](std::shared_ptr<std::vector<TimemasterSynch_AtRequest>> data) {
            enqueue(receivedData(HORAServiceResource::TS_AT_REQUEST, std::move(data)));
        });
    return result;
}

bool CoreModuleImpl::initializeRTD2Client() {
    LogDebug() << "Initialize RTD2 service";
    rtd2Client = serviceFactory->createRTD2Service();
    const bool result = initializeServiceClient(*rtd2Client, HORAService::Rtd2);
    // Called through the virtual table, so that the synchronized core serialises it.
    rtd2Client->registerTimezoneInformationCallback([this](TimezoneList data) {
        // The data still ends in the same queue as the other resources, because
        // serviceResourceUpdateRTD2 only enqueues a message.
        serviceResourceUpdateRTD2(HORAServiceResource::TIMEZONE_INFORMATION, std::move(data));
    });
    return result;
}

bool CoreModuleImpl::initializeVerifyAuthenticTimeClient() {
    LogDebug() << "Initialize VerifyAuthenticTime service";
    verifyAuthenticTimeClient = serviceFactory->createVerifyAuthenticTimeService();
    const bool result = initializeServiceClient(*verifyAuthenticTimeClient, HORAService::VerifyAuthenticTime);
    verifyAuthenticTimeClient->registerAtResponseCallback([this](AtResponseList data) {
        // The verification response list is enqueued unchanged under VAT_AT_RESPONSE.
        enqueue(receivedData(HORAServiceResource::VAT_AT_RESPONSE, std::move(data)));
    });
    return result;
}

// Timeouts carry no transaction, so they are reported with an INVALID_ID transaction id. The
// status receiver is held weakly and is skipped once it has expired.
void CoreModuleImpl::serviceTimeoutEvent(HORAService /*service*/, const zd::ServiceTimeoutEvent& event) {
    if (auto receiver = serviceStatusInterface.lock()) {
        receiver->setServiceTimeoutStatus(zd::TransactionId(zd::TransactionId::INVALID_ID), event);
    }
    // A SERVICE_AVAILABLE timeout from the time-master client is the only event here that triggers
    // further action, which is starting RTD2. Other services and other timeout kinds are only
    // reported. The null check covers events arriving before that client exists.
    if (timemasterSynchClient && event.serviceId == timemasterSynchClient->getServiceId() &&
        event.timeout == zd::ServiceTimeout::SERVICE_AVAILABLE) {
        timemasterSynchAvailable();
    }
}

void CoreModuleImpl::serviceImplausibleEvent(HORAService /*service*/, const zd::TransactionId& id,
                                             const zd::ServiceImplausibleEvent& event) {
    if (auto receiver = serviceStatusInterface.lock()) receiver->setServiceImplausibleStatus(id, event);
}

void CoreModuleImpl::serviceErrorEvent(HORAService /*service*/, const zd::TransactionId& id,
                                       const zd::ServiceErrorEvent& event) {
    if (auto receiver = serviceStatusInterface.lock()) receiver->setServiceErrorStatus(id, event);
}

void CoreModuleImpl::timemasterSynchAvailable() {
    // This is a no-op when no RTD2 client has been created.
    if (rtd2Client) rtd2Client->start();
}

// Returns true when there is nothing to stop, whether the client is null or not running, so
// results from several clients can be combined with AND. Only a running client's stop() result is
// passed through.
bool CoreModuleImpl::stopModuleIfRunning(const std::shared_ptr<zd::ServiceClient>& client) {
    if (client && client->getStatus() == zd::Service::STATUS_RUNNING) return client->stop();
    return true;
}

void CoreModuleImpl::restartRtd2Client() {
    // Only a running client is restarted, so this never starts RTD2 for the first time. The order
    // stop, reinitialize, start matters: reinitialize runs on a stopped client.
    if (!rtd2Client || rtd2Client->getStatus() != zd::Service::STATUS_RUNNING) return;
    rtd2Client->stop();
    rtd2Client->reinitialize();
    rtd2Client->start();
}

}  // namespace hora
