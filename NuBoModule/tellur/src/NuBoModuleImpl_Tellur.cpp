/*
 * Runs the NuBo side of the Time and FactoryReset services as a runnable module. The core pushes
 * times, time settings and reset state through the publish methods, which only queue events. The
 * module thread later writes those events into the object store through PublishedObject trackers,
 * one per object. Initialization registers a process-wide dispatcher, hooks the library's log into
 * the module logger and builds the service runtime from the injected factory; start, stop and
 * reinitialize then drive that runtime. The last time settings and reset state are kept under a
 * mutex so they can be queued again after a suspend.
 */
#include "hora/NuBoModuleImpl_Tellur.h"

#include <exception>
#include <typeinfo>
#include <utility>

#include <Poco/Any.h>
#include <Poco/Exception.h>

#include "ApplicationServices.h"
#include "HORAservicenubo/LogChannel.h"
#include "Logging/CompoundLogChannel.h"
#include "Logging/Log.h"
#include "OEMInterface/OEMDispatcher.h"
#include "hora/NuBoResourceNames.h"
#include "hora/TimeNuBoMapper.h"

namespace hora {

namespace {

/// The library's level while the application runs: information.
constexpr int NUBO_LIBRARY_LOG_LEVEL = 6;

// Only these two types have a tracker in timesCreated; a time of any other type is skipped when
// publishing.
bool isPublishedType(TimeType type) { return type == TimeType::CustomerTime || type == TimeType::UTC; }

}  // namespace

// Both map entries are created up front. As a result, the publish loop and the tracker reset in
// initializeNuBoServices only ever touch these two keys.
NuBoModuleImpl_Tellur::NuBoModuleImpl_Tellur(NuBoServiceRuntimeFactory runtimeFactory)
    : runtimeFactory(std::move(runtimeFactory)) {
    timesCreated[TimeType::CustomerTime];
    timesCreated[TimeType::UTC];
}

NuBoModuleImpl_Tellur::~NuBoModuleImpl_Tellur() {
    // The module thread uses the runtime: it must end before the members go.
    if (getStatus() == Status::RUNNING) {
        try {
            stop();
        } catch (...) {
            // The thread has ended; a failed shutdown of the services changes nothing here.
        }
    }
    // The cache is always dropped before the bootstrap it came from, here and in
    // initializeNuBoServices. The dispatcher is then released, and the channel that forwards to
    // this module's logger is detached last.
    dataCache.reset();
    serviceBootstrap.reset();
    releaseDispatcher();
    if (logChannel) Logging::Log::GetCompoundLogChannel()->removeChannel(logChannel);
}

// Both out-interfaces are this object itself. The module must therefore already be owned by a
// std::shared_ptr when either getter is called, or shared_from_this fails.
std::weak_ptr<TimeOutInterface> NuBoModuleImpl_Tellur::getTimeOutInterface() { return shared_from_this(); }

std::weak_ptr<FactoryResetOutInterface> NuBoModuleImpl_Tellur::getFactoryResetOutInterface() {
    return shared_from_this();
}

void NuBoModuleImpl_Tellur::setTimeInInterface(std::weak_ptr<TimeInInterface> timeIn) {
    timeInInterface = std::move(timeIn);
}

void NuBoModuleImpl_Tellur::setResettableServiceInterface(std::weak_ptr<ResettableService> resettable) {
    resettableServiceInterface = std::move(resettable);
}

void NuBoModuleImpl_Tellur::setTransactionIdGenerator(std::shared_ptr<zd::TransactionIdGenerator> generator) {
    RunnableModule::setTransactionIdGenerator(std::move(generator));
}

// Only the time input is required. The resettable service may be unset, in which case a reset
// write fails when it arrives.
bool NuBoModuleImpl_Tellur::checkRequiredInterfaces() { return !timeInInterface.expired(); }

bool NuBoModuleImpl_Tellur::customInitialize() {
    if (LogEnabled(zd::log::LogLevel::INFO)) LogInfo() << "Initializing NuBo Module";
    initializeNuBoLogging();
    return initializeNuBoServices();
}

void NuBoModuleImpl_Tellur::initializeNuBoLogging() {
    // The level is set on every initialization, but the channel is added only once per module,
    // even across reinitializations.
    Logging::Log::SetLogLevel(NUBO_LIBRARY_LOG_LEVEL, "");
    if (logChannel) return;
    // The raw pointer is kept so the destructor can remove this same channel from the compound
    // channel.
    logChannel = new HORAservicenubo::LogChannel(getLogger());
    Logging::Log::GetCompoundLogChannel()->addChannel(logChannel);
}

bool NuBoModuleImpl_Tellur::initializeNuBoServices() {
    // The library finds the dispatcher in the locator; the first one
    // registered in the process stays, a later one is released again.
    Poco::SharedPtr<OEMInterface::OEMDispatcher> dispatcher(new OEMInterface::OEMDispatcher());
    ServiceLocator* locator = ApplicationServices::getLocator();
    // insert returns false when a dispatcher is already registered. The new one is then shut down,
    // and oemDispatcher keeps its previous value.
    if (locator->insert(&typeid(OEMInterface::OEMDispatcher), Poco::Any(dispatcher))) {
        oemDispatcher = dispatcher;
    } else {
        dispatcher->shutdown();
    }

    // The old services go first: only one set can be registered at a time.
    // A new set comes with an empty database, so every object is created
    // anew (the module thread is not running here).
    dataCache.reset();
    serviceBootstrap.reset();
    // Each tracker returns to its default state to match the new, empty database.
    timeSettingsCreated = PublishedObject();
    for (auto& entry : timesCreated) entry.second = PublishedObject();
    resetCreated = PublishedObject();
    // Without a factory, or when the factory returns null, initialization fails and dataCache
    // stays null.
    if (runtimeFactory) serviceBootstrap = runtimeFactory(*this);
    if (!serviceBootstrap) {
        if (LogEnabled(zd::log::LogLevel::ERROR)) LogError() << "NuBo services could not be created";
        return false;
    }
    // dataCache comes from the bootstrap and is reset before it wherever the bootstrap is replaced
    // or destroyed.
    dataCache = serviceBootstrap->getObjectStore();
    return true;
}

void NuBoModuleImpl_Tellur::releaseDispatcher() {
    if (oemDispatcher.isNull()) return;
    // Only the entry this module made is removed.
    if (ApplicationServices::getService<OEMInterface::OEMDispatcher>().get() == oemDispatcher.get()) {
        ApplicationServices::getLocator()->erase(&typeid(OEMInterface::OEMDispatcher));
    }
    oemDispatcher->shutdown();
    oemDispatcher = nullptr;
}

bool NuBoModuleImpl_Tellur::customReinitialize() {
    // The suspend emptied the queue: the state published since the stop
    // would never reach the objects, and it changes seldom, so it is queued
    // again. Times follow with the core's next publication.
    std::shared_ptr<HORA_DT_timeSettings_struct> settings;
    std::shared_ptr<HORA_DT_reset_struct> reset;
    {
        // The pointers are copied under the lock and the events are queued outside it. Each queued
        // event gets its own copy of the struct.
        std::lock_guard<std::mutex> lock(lastPublishedMutex);
        settings = lastTimeSettings;
        reset = lastFactoryReset;
    }
    // A null pointer means nothing of that kind was published yet, so nothing is queued again.
    if (settings) queueTimeSettings(std::make_shared<HORA_DT_timeSettings_struct>(*settings));
    if (reset) queueFactoryReset(std::make_shared<HORA_DT_reset_struct>(*reset));
    return true;
}

bool NuBoModuleImpl_Tellur::customStart() {
    if (LogEnabled(zd::log::LogLevel::INFO)) LogInfo() << "Starting NuBo Module";
    // Without a runtime, as after a failed initialization, the start fails at once.
    if (!serviceBootstrap) return false;
    try {
        if (serviceBootstrap->startup()) return true;
        if (LogEnabled(zd::log::LogLevel::ERROR)) LogError() << "Starting NuBo services failed";
    } catch (const Poco::Exception& e) {
        // Poco's what() is only the exception's name.
        if (LogEnabled(zd::log::LogLevel::ERROR)) LogError() << "Starting NuBo services failed: " << e.displayText();
    } catch (const std::exception& e) {
        if (LogEnabled(zd::log::LogLevel::ERROR)) LogError() << "Starting NuBo services failed: " << e.what();
    }
    return false;
}

bool NuBoModuleImpl_Tellur::stop() {
    // The module thread may wait for the worker in a write, and ending the
    // thread waits for it: the worker stops first, which releases it.
    if (getStatus() == Status::RUNNING && serviceBootstrap) serviceBootstrap->stopWorker();
    return RunnableModule::stop();
}

// Returns false when there is no runtime, as customStart does.
bool NuBoModuleImpl_Tellur::customStop() { return serviceBootstrap ? serviceBootstrap->shutdown() : false; }

void NuBoModuleImpl_Tellur::publishTimes(std::vector<HORA_DT_time_struct> times, HORA_DT_standbyTime_struct standby,
                                         HORA_DT_vehicleOffTime_struct vehicleOffTime) {
    // Times are only queued, never kept for reinitialization, unlike settings and reset state. The
    // vector is moved into a shared pointer so the event does not copy it.
    getMessageQueue().enqueue(std::make_unique<ServiceTimePublishEvent>(
        std::make_shared<std::vector<HORA_DT_time_struct>>(std::move(times)), standby, vehicleOffTime,
        MessageTypeServiceTimeOutput::PUBLISH_TIMES));
}

void NuBoModuleImpl_Tellur::publishTimeSettings(HORA_DT_timeSettings_struct settings) {
    auto shared = std::make_shared<HORA_DT_timeSettings_struct>(std::move(settings));
    {
        std::lock_guard<std::mutex> lock(lastPublishedMutex);
        // The same shared struct is stored as the last state and queued. Both users only read it
        // afterwards.
        lastTimeSettings = shared;
    }
    queueTimeSettings(std::move(shared));
}

void NuBoModuleImpl_Tellur::publishFactoryReset(HORA_DT_reset_struct reset) {
    auto shared = std::make_shared<HORA_DT_reset_struct>(std::move(reset));
    {
        std::lock_guard<std::mutex> lock(lastPublishedMutex);
        lastFactoryReset = shared;
    }
    queueFactoryReset(std::move(shared));
}

void NuBoModuleImpl_Tellur::queueTimeSettings(std::shared_ptr<HORA_DT_timeSettings_struct> settings) {
    getMessageQueue().enqueue(std::make_unique<ServiceTimePublishEvent>(
        std::move(settings), MessageTypeServiceTimeOutput::PUBLISH_TIME_SETTINGS));
}

void NuBoModuleImpl_Tellur::queueFactoryReset(std::shared_ptr<HORA_DT_reset_struct> reset) {
    getMessageQueue().enqueue(std::make_unique<ServiceTimePublishEvent>(
        std::move(reset), MessageTypeServiceTimeOutput::PUBLISH_FACTORY_RESET));
}

// Each case downcasts to ServiceTimePublishEvent, so events of these three types must be enqueued
// as that class, as the queue methods above do. Any other type returns false.
bool NuBoModuleImpl_Tellur::processMessage(zd::Message<MessageTypeServiceTimeOutput>& message) {
    switch (message.getType()) {
        case MessageTypeServiceTimeOutput::PUBLISH_TIMES:
            processPublishTimes(static_cast<ServiceTimePublishEvent&>(message));
            return true;
        case MessageTypeServiceTimeOutput::PUBLISH_TIME_SETTINGS:
            processPublishTimeSettings(static_cast<ServiceTimePublishEvent&>(message));
            return true;
        case MessageTypeServiceTimeOutput::PUBLISH_FACTORY_RESET:
            processPublishFactorySettings(static_cast<ServiceTimePublishEvent&>(message));
            return true;
        default:
            return false;
    }
}

void NuBoModuleImpl_Tellur::processPublishTimes(const ServiceTimePublishEvent& event) {
    if (LogEnabled(zd::log::LogLevel::DEBUG)) LogDebug() << "Publish resource times";
    // Without a store, as after a failed initialization, the event is dropped.
    if (!dataCache) return;
    const auto shared = event.getTimes();
    // A null vector counts as empty, so no object is written and the final log reports size 0.
    const std::vector<HORA_DT_time_struct> times = shared ? *shared : std::vector<HORA_DT_time_struct>();
    const HORA_DT_standbyTime_struct standby = event.getLastKnownStandByTime();
    const HORA_DT_vehicleOffTime_struct vehicleOffTime = event.getLastKnownVehicleOffTime();
    for (const HORA_DT_time_struct& time : times) {
        if (LogEnabled(zd::log::LogLevel::DEBUG)) {
            LogDebug() << "Time: " << time.to_string() << ", standby: " << standby.standbyTime
                       << ", vehicleOffTime: " << vehicleOffTime.vehicleOffTime;
        }
        // Such a time has no object of its own: it would be written without
        // an identifier, which the database cannot store.
        if (!isPublishedType(time.type)) {
            if (LogEnabled(zd::log::LogLevel::WARN)) {
                LogWarn() << "Time not published, invalid time type: " << static_cast<uint32_t>(time.type);
            }
            continue;
        }
        // Each published type has its own tracker, so CustomerTime and UTC keep separate objects.
        // The same standby and vehicle-off values are mapped into every time.
        timesCreated[time.type].publish(*dataCache, NUBO_TIME_SERVICE, NUBO_TIMES_RESOURCE,
                                        TimeNuBoMapper::mapTime(time, standby, vehicleOffTime));
    }
    if (LogEnabled(zd::log::LogLevel::DEBUG)) LogDebug() << "Sent times vector with size " << times.size();
}

void NuBoModuleImpl_Tellur::processPublishTimeSettings(const ServiceTimePublishEvent& event) {
    if (LogEnabled(zd::log::LogLevel::DEBUG)) LogDebug() << "Publish resource timeSettings";
    // An event without settings is ignored, as is every event while there is no store.
    if (!dataCache || !event.getTimeSettings()) return;
    const HORA_DT_timeSettings_struct settings = *event.getTimeSettings();
    timeSettingsCreated.publish(*dataCache, NUBO_TIME_SERVICE, NUBO_TIME_SETTINGS_RESOURCE,
                                TimeNuBoMapper::mapTimeSettings(settings));
}

void NuBoModuleImpl_Tellur::processPublishFactorySettings(const ServiceTimePublishEvent& event) {
    if (LogEnabled(zd::log::LogLevel::DEBUG)) LogDebug() << "Publish resource resets";
    if (!dataCache || !event.getFactoryReset()) return;
    const HORA_DT_reset_struct reset = *event.getFactoryReset();
    // The reset object has a single tracker whatever the reset's content, so each publication
    // writes the same object.
    resetCreated.publish(*dataCache, NUBO_FACTORY_RESET_SERVICE, NUBO_RESETS_RESOURCE, TimeNuBoMapper::mapReset(reset));
}

}  // namespace hora
