#pragma once
// The application's NuBo module: publishes the core's times, time settings
// and factory-reset state as the objects of the NuBo services Time and
// FactoryReset, and hands what NuBo clients post to the core.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <Poco/AutoPtr.h>
#include <Poco/Channel.h>
#include <Poco/JSON/Object.h>
#include <Poco/SharedPtr.h>
#include <Poco/UUID.h>

#include "Mapping/IServiceDataHandler.h"
#include "hora/CoreMessageTypes.h"
#include "hora/NuBoModuleInterface.h"
#include "hora/NuBoObjectStoreInterface.h"
#include "hora/NuBoServiceRuntimeInterface.h"
#include "hora/PublishedObject.h"
#include "hora/ServiceTimePublishEvent.h"
#include "zd/RunnableModule.h"

namespace OEMInterface {
class OEMDispatcher;
}

namespace hora {

/// What the module answers the service database for a client's write; the
/// numbers are those of the database's operation results.
enum class ClientWriteResult : int {
    ErrorOnUpdate = 0,
    ObjectUpdated = 2,
    ObjectProcessed = 5,
};

/// A runnable module (logger context "NUBO") with its own thread and queue.
///
/// Life cycle: `initialize` needs the core's time-in interface; it sets the
/// NuBo library's log level to 6 and adds a channel to this module's logger,
/// registers an OEM dispatcher in the service locator (the first one
/// registered stays), and creates the NuBo services' runtime through the
/// factory. `start` starts that runtime and fails when it does not start;
/// `stop` shuts it down; a later `start` starts the same runtime again. The
/// stop releases whatever waits for the library's worker before it ends the
/// module thread, which may be one of them.
///
/// Publishing: the core calls publishTimes, publishTimeSettings and
/// publishFactoryReset on its thread; each only queues. On the module
/// thread the record is mapped and its object created on the first
/// publication and updated on later ones (one object per time type, one
/// time-settings object, one reset object). Times of a type other than
/// customer time and UTC are not published. Every write waits for the
/// library's worker.
///
/// A suspend (stop, then reinitialize) empties the queue; the last time
/// settings and factory-reset state published are queued again then, so that
/// the objects show them after the resume.
///
/// Client writes: the handle operations run on the library's worker
/// thread, one request at a time. A customer time and time settings go to
/// the core's time-in interface, a factory reset to its resettable service;
/// the settings the core applied are published again. Failures are logged
/// and answered ErrorOnUpdate; clients never create or delete objects.
///
/// It is the service database's data handler (its first base): the
/// database's callbacks are answered by the operations below.
///
/// Always owned by a shared pointer.
class NuBoModuleImpl_Tellur : public Nubo::Mapping::IServiceDataHandler,
                              public zd::RunnableModule<NuBoModuleInterface, MessageTypeServiceTimeOutput>,
                              public std::enable_shared_from_this<NuBoModuleImpl_Tellur> {
public:
    explicit NuBoModuleImpl_Tellur(NuBoServiceRuntimeFactory runtimeFactory);
    /// Releases the runtime before the OEM dispatcher it registered. The
    /// owner stops the module first; a module still running is stopped here
    /// as a last resort, which is only sound when no class derives from this
    /// one.
    ~NuBoModuleImpl_Tellur() override;

    /// Stops the runtime's worker, then stops as every runnable module does.
    bool stop() override;

    // NuBoModuleInterface
    std::weak_ptr<TimeOutInterface> getTimeOutInterface() override;
    std::weak_ptr<FactoryResetOutInterface> getFactoryResetOutInterface() override;
    void setTimeInInterface(std::weak_ptr<TimeInInterface> timeIn) override;
    void setResettableServiceInterface(std::weak_ptr<ResettableService> resettable) override;
    void setTransactionIdGenerator(std::shared_ptr<zd::TransactionIdGenerator> generator) override;

    // TimeOutInterface, FactoryResetOutInterface: any thread; queue and return.
    void publishTimes(std::vector<HORA_DT_time_struct> times, HORA_DT_standbyTime_struct standby,
                      HORA_DT_vehicleOffTime_struct vehicleOffTime) override;
    void publishTimeSettings(HORA_DT_timeSettings_struct settings) override;
    InputInterfaceType getInputInterfaceType() override { return InputInterfaceType::NUBO; }
    void publishFactoryReset(HORA_DT_reset_struct reset) override;

    // Client writes, on the library's worker thread. `id` is the UUID of the
    // object written to, `posted` the client's JSON object (not owned).

    /// A client never creates an object: ErrorOnUpdate, nothing logged.
    ClientWriteResult handleCreatedXObject() const { return ClientWriteResult::ErrorOnUpdate; }
    /// A post to one of the module's objects; exceptions of the write are
    /// logged and answered ErrorOnUpdate.
    ClientWriteResult handleUpdateXObject(const std::string& service, const std::string& resource,
                                          const Poco::UUID& id, const Poco::JSON::Object* posted);
    /// Deletions are refused (false) with a warning.
    bool handleDeleteXObjectRequested(const std::string& service, const std::string& resource);
    void handleDeleteXObjectSuccessful(const std::string& service, const std::string& resource);
    bool handleDeleteAttributesRequested(const std::string& service, const std::string& resource);
    void handleDeleteAttributesSuccessful(const std::string& service, const std::string& resource);

    // Nubo::Mapping::IServiceDataHandler: the operations above with the
    // database's arguments. A refused deletion is answered ErrorOnUpdate.
    Nubo::Mapping::OperationResult::Enum handleCreatedXObject(const std::string& service, const std::string& resource,
                                                              const Nubo::Data::XObjectBase& object,
                                                              Nubo::Mapping::ProcessingData& data) override;
    Nubo::Mapping::OperationResult::Enum handleUpdateXObject(const std::string& service, const std::string& resource,
                                                             const Nubo::Data::XObjectBase& object,
                                                             Nubo::Mapping::ProcessingData& data) override;
    Nubo::Mapping::OperationResult::Enum handleDeleteXObjectRequested(const std::string& service,
                                                                      const std::string& resource,
                                                                      const Nubo::Data::XObjectBase& object) override;
    Nubo::Mapping::OperationResult::Enum handleDeleteXObjectSuccessful(const std::string& service,
                                                                       const std::string& resource,
                                                                       const Nubo::Data::XObjectBase& object) override;
    Nubo::Mapping::OperationResult::Enum handleDeleteAttributesRequested(
        const std::string& service, const std::string& resource, const Nubo::Data::XObjectBase& object,
        const std::vector<std::string>& names) override;
    Nubo::Mapping::OperationResult::Enum handleDeleteAttributesSuccessful(
        const std::string& service, const std::string& resource, const Nubo::Data::XObjectBase& object,
        const std::vector<std::string>& names) override;

protected:
    bool checkRequiredInterfaces() override;
    bool customInitialize() override;
    bool customReinitialize() override;
    bool customStart() override;
    bool customStop() override;
    bool processMessage(zd::Message<MessageTypeServiceTimeOutput>& message) override;

    /// True when the write was one to the Time service's resources.
    virtual bool updateTimeFromXObject(const std::string& service, const std::string& resource,
                                       const Poco::UUID& id, const Poco::JSON::Object* posted);
    virtual void updateTimes(const Poco::UUID& id, const Poco::JSON::Object* posted);
    virtual void updateTimeSettings(const Poco::UUID& id, const Poco::JSON::Object* posted);
    virtual void updateResets(const Poco::JSON::Object* posted);

private:
    void initializeNuBoLogging();
    bool initializeNuBoServices();
    void processPublishTimes(const ServiceTimePublishEvent& event);
    void processPublishTimeSettings(const ServiceTimePublishEvent& event);
    void processPublishFactorySettings(const ServiceTimePublishEvent& event);
    void queueTimeSettings(std::shared_ptr<HORA_DT_timeSettings_struct> settings);
    void queueFactoryReset(std::shared_ptr<HORA_DT_reset_struct> reset);
    void releaseDispatcher();

    const NuBoServiceRuntimeFactory runtimeFactory;
    std::weak_ptr<TimeInInterface> timeInInterface;
    std::weak_ptr<ResettableService> resettableServiceInterface;
    std::shared_ptr<NuBoServiceRuntimeInterface> serviceBootstrap;
    std::shared_ptr<NuBoObjectStoreInterface> dataCache;
    /// The dispatcher this module registered in the service locator, if any.
    Poco::SharedPtr<OEMInterface::OEMDispatcher> oemDispatcher;
    Poco::AutoPtr<Poco::Channel> logChannel;

    // Module thread only.
    PublishedObject timeSettingsCreated;
    std::map<TimeType, PublishedObject> timesCreated;
    PublishedObject resetCreated;

    // Written by the publishing threads, read by the suspend.
    std::mutex lastPublishedMutex;
    std::shared_ptr<HORA_DT_timeSettings_struct> lastTimeSettings;
    std::shared_ptr<HORA_DT_reset_struct> lastFactoryReset;
};

}  // namespace hora
