// The NuBo module as the data handler of client writes: what it accepts,
// and how it hands it to the core.

#include <exception>
#include <stdexcept>

#include "hora/NuBoModuleImpl_Tellur.h"
#include "hora/NuBoResourceNames.h"
#include "hora/TimeNuBoMapper.h"
#include "hora/ValidationException.h"

namespace hora {

namespace {

// This text is appended to every warning about a client-side deletion, each of which is refused or
// only logged below.
const std::string NOT_ALLOWED = ". Not allowed by schema!";

}  // namespace

// The Time resources are tried first, then the FactoryReset resets resource. A time write returns
// ObjectUpdated, while a reset returns ObjectProcessed because the object changes only when the
// core publishes again. An unknown pair, or any exception from mapping or the core, ends in
// ErrorOnUpdate.
ClientWriteResult NuBoModuleImpl_Tellur::handleUpdateXObject(const std::string& service, const std::string& resource,
                                                             const Poco::UUID& id, const Poco::JSON::Object* posted) {
    if (LogEnabled(zd::log::LogLevel::INFO)) LogInfo() << "Received " << service << " " << resource << " request...";
    try {
        if (updateTimeFromXObject(service, resource, id, posted)) return ClientWriteResult::ObjectUpdated;
        if (service == NUBO_FACTORY_RESET_SERVICE && resource == NUBO_RESETS_RESOURCE) {
            updateResets(posted);
            return ClientWriteResult::ObjectProcessed;
        }
        // An unknown pair falls through to the ErrorOnUpdate return after the catch blocks.
        if (LogEnabled(zd::log::LogLevel::WARN)) LogWarn() << "Received unknown update request: " << resource;
    } catch (const ValidationException& e) {
        if (LogEnabled(zd::log::LogLevel::ERROR)) LogError() << "Validation exception: " << e.what();
    } catch (const std::exception& e) {
        if (LogEnabled(zd::log::LogLevel::ERROR)) LogError() << "Service error exception: " << e.what();
    }
    return ClientWriteResult::ErrorOnUpdate;
}

// Returns true only when the write targets the Time service and one of its two resources handled
// it. False lets the caller try the other services. Exceptions from either update reach
// handleUpdateXObject.
bool NuBoModuleImpl_Tellur::updateTimeFromXObject(const std::string& service, const std::string& resource,
                                                  const Poco::UUID& id, const Poco::JSON::Object* posted) {
    if (service != NUBO_TIME_SERVICE) return false;
    if (resource == NUBO_TIMES_RESOURCE) {
        updateTimes(id, posted);
        return true;
    }
    if (resource == NUBO_TIME_SETTINGS_RESOURCE) {
        updateTimeSettings(id, posted);
        return true;
    }
    return false;
}

void NuBoModuleImpl_Tellur::updateTimes(const Poco::UUID& id, const Poco::JSON::Object* posted) {
    // The object id goes to the mapper as a string, together with the posted JSON. A mapping
    // failure throws before the core is looked up.
    const HORA_DT_updateTime_struct request = TimeNuBoMapper::mapFromNuBoTime(id.toString(), posted);
    const std::shared_ptr<TimeInInterface> core = timeInInterface.lock();
    // The core is held only weakly. Once it is gone, the write fails through the caller's
    // std::exception handler.
    if (!core) throw std::invalid_argument("TimeInInterface has expired");
    // The new time reaches the objects with the core's next publication.
    core->updateCustomerTime(request, InputInterfaceType::NUBO);
}

void NuBoModuleImpl_Tellur::updateTimeSettings(const Poco::UUID& id, const Poco::JSON::Object* posted) {
    const HORA_DT_updateTimeSettings_struct request = TimeNuBoMapper::mapFromNuBoTimeSettings(id.toString(), posted);
    const std::shared_ptr<TimeInInterface> core = timeInInterface.lock();
    if (!core) throw std::invalid_argument("TimeInInterface has expired");
    // The core does not tell the requesting input about the change: the
    // object shows what the core applied, which may differ from the post.
    publishTimeSettings(core->updateTimeSettings(request, InputInterfaceType::NUBO));
}

void NuBoModuleImpl_Tellur::updateResets(const Poco::JSON::Object* posted) {
    const HORA_DT_reset_struct reset = TimeNuBoMapper::mapFromNuBoReset(posted);
    // A post with isFactoryDefault false is rejected as a validation error, so only a request to
    // return to defaults reaches the core.
    if (!reset.isFactoryDefault) {
        throw ValidationException("invalid value received for isFactoryDefault: needs to be true");
    }
    // Validation runs before the core is locked, so an invalid post is reported as a validation
    // error even when the core has expired.
    const std::shared_ptr<ResettableService> core = resettableServiceInterface.lock();
    if (!core) throw std::invalid_argument("ResettableService has expired");
    // The reset object changes when the core publishes the new reset state.
    core->factoryReset();
}

// Client deletions are never accepted: the request is logged and refused with false.
bool NuBoModuleImpl_Tellur::handleDeleteXObjectRequested(const std::string& service, const std::string& resource) {
    if (LogEnabled(zd::log::LogLevel::WARN)) {
        LogWarn() << "Received client-side XObject deletion request for: " << service << "/" << resource << NOT_ALLOWED;
    }
    return false;
}

// Only logs the notification; no state changes.
void NuBoModuleImpl_Tellur::handleDeleteXObjectSuccessful(const std::string& service, const std::string& resource) {
    if (LogEnabled(zd::log::LogLevel::WARN)) {
        LogWarn() << "Received client-side XObject deletion notification for: " << service << "/" << resource
                  << NOT_ALLOWED;
    }
}

bool NuBoModuleImpl_Tellur::handleDeleteAttributesRequested(const std::string& service, const std::string& resource) {
    if (LogEnabled(zd::log::LogLevel::WARN)) {
        LogWarn() << "Received client-side XObjectAttribute deletion request for: " << service << "/" << resource
                  << NOT_ALLOWED;
    }
    return false;
}

void NuBoModuleImpl_Tellur::handleDeleteAttributesSuccessful(const std::string& service,
                                                             const std::string& resource) {
    if (LogEnabled(zd::log::LogLevel::WARN)) {
        LogWarn() << "Received client-side XObjectAttribute deletion notification for: " << service << "/"
                  << resource << NOT_ALLOWED;
    }
}

// --- the database's callbacks ------------------------------------------------

using Nubo::Mapping::OperationResult::Enum;

// The object and the processing data are ignored. The result of the overload without arguments is
// cast to the database's enum, so the values of the two enums must correspond for the result to
// keep its meaning.
Enum NuBoModuleImpl_Tellur::handleCreatedXObject(const std::string&, const std::string&, const Nubo::Data::XObjectBase&,
                                                 Nubo::Mapping::ProcessingData&) {
    return static_cast<Enum>(handleCreatedXObject());
}

Enum NuBoModuleImpl_Tellur::handleUpdateXObject(const std::string& service, const std::string& resource,
                                                const Nubo::Data::XObjectBase& object,
                                                Nubo::Mapping::ProcessingData& data) {
    // Passes the object's id and the posted JSON from the processing data to the client-write
    // handler, and casts its ClientWriteResult in the same way.
    return static_cast<Enum>(handleUpdateXObject(service, resource, object.getId(), data.json));
}

Enum NuBoModuleImpl_Tellur::handleDeleteXObjectRequested(const std::string& service, const std::string& resource,
                                                         const Nubo::Data::XObjectBase&) {
    // The two-argument handler always returns false, so the database gets ErrorOnUpdate for every
    // deletion request.
    return handleDeleteXObjectRequested(service, resource) ? Nubo::Mapping::OperationResult::ObjectUpdated
                                                           : Nubo::Mapping::OperationResult::ErrorOnUpdate;
}

Enum NuBoModuleImpl_Tellur::handleDeleteXObjectSuccessful(const std::string& service, const std::string& resource,
                                                          const Nubo::Data::XObjectBase&) {
    handleDeleteXObjectSuccessful(service, resource);
    // ErrorOnUpdate is returned here too, after the notification has only been logged.
    return Nubo::Mapping::OperationResult::ErrorOnUpdate;
}

Enum NuBoModuleImpl_Tellur::handleDeleteAttributesRequested(const std::string& service, const std::string& resource,
                                                            const Nubo::Data::XObjectBase&,
                                                            const std::vector<std::string>&) {
    // Attribute deletions are refused in the same way: the two-argument handler returns false, so
    // ErrorOnUpdate is reported.
    return handleDeleteAttributesRequested(service, resource) ? Nubo::Mapping::OperationResult::ObjectUpdated
                                                              : Nubo::Mapping::OperationResult::ErrorOnUpdate;
}

Enum NuBoModuleImpl_Tellur::handleDeleteAttributesSuccessful(const std::string& service, const std::string& resource,
                                                             const Nubo::Data::XObjectBase&,
                                                             const std::vector<std::string>&) {
    handleDeleteAttributesSuccessful(service, resource);
    // Like the object-deletion notification, this only logs and then reports ErrorOnUpdate.
    return Nubo::Mapping::OperationResult::ErrorOnUpdate;
}

}  // namespace hora
