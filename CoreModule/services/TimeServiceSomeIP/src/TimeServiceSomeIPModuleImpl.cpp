/*
 * Connects the core to the SOME/IP Time skeleton in both directions. Core calls to publishTimes
 * and publishTimeSettings only enqueue a ServiceTimePublishEvent. processMessage then handles it
 * on the module thread: it maps the data with TimeSomeIPMapper, writes the skeleton field and
 * rests for updatePause. Client set requests reach setTimes and setTimeSettings, which are
 * registered in offerService. These lock the weak core pointer, forward the request and answer
 * through a promise. publishedTimes is the state shared by the module thread and request threads,
 * guarded by publishedMutex. The setters must run before initialization, because
 * checkRequiredInterfaces needs a live core and a state manager, and customInitialize writes empty
 * fields before customStart offers the service.
 */
#include "hora/TimeServiceSomeIPModuleImpl.h"

#include <exception>
#include <thread>
#include <utility>

#include "hora/TimeSomeIPMapper.h"

namespace hora {

namespace dt = krg::services::time::datatypes;

// The skeleton is bound to the service's instance specifier. In event processing mode, set
// requests are run by the runtime's own threads rather than through a polling call, which is why
// publishedTimes needs a mutex.
TimeServiceSomeIPModuleImpl::TimeServiceSomeIPModuleImpl(std::chrono::milliseconds updatePause)
    : updatePause(updatePause),
      skeleton(eb::com::runtime::Instance_id(krg::services::time::Time::instance_specifier),
               ac::com::cpp_binding::Method_call_processing_mode::event) {}

TimeServiceSomeIPModuleImpl::~TimeServiceSomeIPModuleImpl() {
    stateManager.reset();
    timeInInterface.reset();
}

std::shared_ptr<TimeOutInterface> TimeServiceSomeIPModuleImpl::getTimeOutInterface() { return shared_from_this(); }

void TimeServiceSomeIPModuleImpl::setTimeInInterface(std::weak_ptr<TimeInInterface> timeIn) {
    timeInInterface = std::move(timeIn);
}

void TimeServiceSomeIPModuleImpl::setTransactionIdGenerator(std::shared_ptr<zd::TransactionIdGenerator> generator) {
    RunnableModule::setTransactionIdGenerator(std::move(generator));
}

void TimeServiceSomeIPModuleImpl::setStateManager(std::shared_ptr<StateManagerInterface> manager) {
    stateManager = std::move(manager);
}

// Both links must be usable: a core that still exists and a state manager. answerTimes calls
// stateManager without a null test, so it relies on this check.
bool TimeServiceSomeIPModuleImpl::checkRequiredInterfaces() {
    return !timeInInterface.expired() && stateManager != nullptr;
}

bool TimeServiceSomeIPModuleImpl::customInitialize() {
    // Gives both fields a defined empty value before offerService makes them visible to clients.
    skeleton.timeSettings.update({});
    skeleton.times.update({});
    return true;
}

// A failure to offer turns into a false return instead of an exception. The "Started" line is
// still logged in that case.
bool TimeServiceSomeIPModuleImpl::customStart() {
    bool result = true;
    try {
        offerService();
    } catch (const std::exception& e) {
        if (LogEnabled(zd::log::LogLevel::ERROR)) {
            LogError() << "Error while starting TimeServiceSomeIPModuleImpl: " << e.what();
        }
        result = false;
    }
    if (LogEnabled(zd::log::LogLevel::INFO)) LogInfo() << "Started TimeServiceSomeIPModuleImpl";
    return result;
}

void TimeServiceSomeIPModuleImpl::offerService() {
    // The handlers run while the service is offered, which ends before the module goes.
    skeleton.times.register_set_handler([this](const TimesList& requested) { return setTimes(requested); });
    skeleton.timeSettings.register_set_handler(
        [this](const SettingsList& requested) { return setTimeSettings(requested); });
    // Handlers are registered before the service is offered, so no set request can reach a field
    // that has no handler.
    skeleton.offer_service();
}

bool TimeServiceSomeIPModuleImpl::customStop() {
    // Offering stops first, so no new set handler calls arrive while the base module stops.
    skeleton.stop_offer_service();
    if (LogEnabled(zd::log::LogLevel::INFO)) LogInfo() << "Stopped TimeServiceSomeIPModuleImpl";
    return zd::BasicModuleBase::stop();
}

void TimeServiceSomeIPModuleImpl::publishTimes(std::vector<HORA_DT_time_struct> times,
                                               HORA_DT_standbyTime_struct standby,
                                               HORA_DT_vehicleOffTime_struct vehicleOff) {
    // The times are moved into a shared vector, so they are not copied; standby and vehicle-off go
    // into the event by value. The call returns at once, and the work is done later in
    // processPublishTimes.
    getMessageQueue().enqueue(std::make_unique<ServiceTimePublishEvent>(
        std::make_shared<std::vector<HORA_DT_time_struct>>(std::move(times)), standby, vehicleOff,
        MessageTypeServiceTimeOutput::PUBLISH_TIMES));
}

void TimeServiceSomeIPModuleImpl::publishTimeSettings(HORA_DT_timeSettings_struct settings) {
    getMessageQueue().enqueue(std::make_unique<ServiceTimePublishEvent>(
        std::make_shared<HORA_DT_timeSettings_struct>(std::move(settings)),
        MessageTypeServiceTimeOutput::PUBLISH_TIME_SETTINGS));
}

// The casts assume every message of these two types is a ServiceTimePublishEvent, as publishTimes
// and publishTimeSettings enqueue them. Any other type returns false.
bool TimeServiceSomeIPModuleImpl::processMessage(zd::Message<MessageTypeServiceTimeOutput>& message) {
    switch (message.getType()) {
        case MessageTypeServiceTimeOutput::PUBLISH_TIMES:
            processPublishTimes(static_cast<ServiceTimePublishEvent&>(message));
            return true;
        case MessageTypeServiceTimeOutput::PUBLISH_TIME_SETTINGS:
            processPublishTimeSettings(static_cast<ServiceTimePublishEvent&>(message));
            return true;
        default:
            return false;
    }
}

// Every time is mapped with the same standby and vehicle-off values. A null times pointer gives an
// empty list, which is still stored and written, so the field is cleared.
void TimeServiceSomeIPModuleImpl::processPublishTimes(ServiceTimePublishEvent& event) {
    const auto times = event.getTimes();
    const auto standby = event.getLastKnownStandByTime();
    const auto vehicleOff = event.getLastKnownVehicleOffTime();
    if (LogEnabled(zd::log::LogLevel::DEBUG)) LogDebug() << "Publish times to SomeIP";
    TimesList out;
    if (times) {
        for (const HORA_DT_time_struct& time : *times) {
            out.push_back(TimeSomeIPMapper::mapTime(time, standby, vehicleOff));
            if (LogEnabled(zd::log::LogLevel::DEBUG)) LogDebug() << "Time: " << time.to_string();
        }
    }
    // Stored before the record is written: a set request that follows the
    // record must find these times.
    {
        std::lock_guard<std::mutex> lock(publishedMutex);
        publishedTimes = out;
    }
    if (LogEnabled(zd::log::LogLevel::DEBUG)) LogDebug() << "Sending times vector with size " << out.size();
    skeleton.times.update(out);
    // The rest blocks the module thread, so the next queued publication waits. With the default 10
    // ms this allows at most about 100 field updates per second, shared by both fields.
    std::this_thread::sleep_for(updatePause);
}

void TimeServiceSomeIPModuleImpl::processPublishTimeSettings(ServiceTimePublishEvent& event) {
    const HORA_DT_timeSettings_struct settings = *event.getTimeSettings();
    if (LogEnabled(zd::log::LogLevel::DEBUG)) LogDebug() << "publish time settings to SomeIP";
    // The settings field always holds exactly one element; mapTimeSettings throws
    // std::runtime_error for an identifier that is neither empty nor a UUID text.
    SettingsList out{TimeSomeIPMapper::mapTimeSettings(settings)};
    if (LogEnabled(zd::log::LogLevel::DEBUG)) {
        LogDebug() << "sending settings DST: " << (settings.dstActive ? 1 : 0)
                   << " Mode: " << static_cast<std::uint32_t>(settings.mode) << " Offset: " << settings.timeZoneOffset;
        LogDebug() << "sending timeSettings vector with size " << out.size();
    }
    skeleton.timeSettings.update(out);
    std::this_thread::sleep_for(updatePause);
}

eb::com::Future<TimeServiceSomeIPModuleImpl::TimesList> TimeServiceSomeIPModuleImpl::setTimes(
    const TimesList& requested) {
    if (LogEnabled(zd::log::LogLevel::INFO)) LogInfo() << "Received request to set Times";
    eb::com::Promise<TimesList> promise;
    auto future = promise.get_future();
    auto core = timeInInterface.lock();
    if (!core) return future;  // a broken promise: the call fails, the field keeps its value
    // Any exception from the core or the mappers goes into the future, so the client receives an
    // error and never a partial list.
    try {
        promise.set_value(answerTimes(*core, requested));
    } catch (const std::exception& e) {
        promise.set_exception(std::current_exception());
        if (LogEnabled(zd::log::LogLevel::ERROR)) LogError() << "Error while setting CustomerTime: " << e.what();
    }
    return future;
}

// Example: a request holding a customer element and one other element. The customer element goes
// to the core, and the time it returns is mapped with the current standby and vehicle-off. The
// other element is answered with the published element of the same type. If nothing of that type
// was published, that element is left out of the answer.
TimeServiceSomeIPModuleImpl::TimesList TimeServiceSomeIPModuleImpl::answerTimes(TimeInInterface& core,
                                                                                const TimesList& requested) {
    TimesList answer;
    for (const dt::DT_times_struct& element : requested) {
        const HORA_DT_updateTime_struct update = TimeSomeIPMapper::mapFromServiceTime(element);
        if (update.type == TimeType::CustomerTime) {
            const HORA_DT_time_struct now = core.updateCustomerTime(update, InputInterfaceType::SOMEIP);
            answer.push_back(TimeSomeIPMapper::mapTime(now, stateManager->getCurrentStandbyTime(),
                                                       stateManager->getCurrentVehicleOffTime()));
            continue;
        }
        // Not for the core: the client gets (and the field keeps) what was published.
        std::lock_guard<std::mutex> lock(publishedMutex);
        // The mutex is held only for this search, once per non-customer element, so the module
        // thread is never blocked for the whole request.
        for (const dt::DT_times_struct& published : publishedTimes) {
            // A requested element with no type never matches, so it is left out of the answer.
            if (element.type && published.type == element.type) {
                answer.push_back(published);
                break;
            }
        }
    }
    return answer;
}

eb::com::Future<TimeServiceSomeIPModuleImpl::SettingsList> TimeServiceSomeIPModuleImpl::setTimeSettings(
    const SettingsList& requested) {
    if (LogEnabled(zd::log::LogLevel::INFO)) LogInfo() << "Received request to set TimeSettings";
    eb::com::Promise<SettingsList> promise;
    auto future = promise.get_future();
    auto core = timeInInterface.lock();
    if (!core) return future;
    try {
        SettingsList answer;
        // Elements are forwarded one at a time, in order, and the answer holds what the core
        // returned for each. If a later element throws, the earlier ones have already been passed
        // to the core, yet the client receives only the exception.
        for (const dt::DT_timeSettings_struct& element : requested) {
            const HORA_DT_timeSettings_struct now = core->updateTimeSettings(
                TimeSomeIPMapper::mapFromServiceTimeSettings(element), InputInterfaceType::SOMEIP);
            answer.push_back(TimeSomeIPMapper::mapTimeSettings(now));
        }
        promise.set_value(std::move(answer));
    } catch (const std::exception& e) {
        promise.set_exception(std::current_exception());
        if (LogEnabled(zd::log::LogLevel::ERROR)) LogError() << "Error while setting TimeSettings: " << e.what();
    }
    return future;
}

}  // namespace hora
