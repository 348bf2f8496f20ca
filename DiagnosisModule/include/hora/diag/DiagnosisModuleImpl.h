#pragma once
// The diagnosis module: turns the health events of the consumed services
// into the data identifiers 1186, 1187 and 1188 and the diagnostic-event
// monitors, hands the coding-assembly flag to them, and drives its nine
// services with its own life cycle.

#include <memory>
#include <vector>

#include "hora/DiagnosisModuleInterface.h"
#include "hora/MessageTypeDiagnosis.h"
#include "hora/ServiceStatusInterface.h"
#include "hora/diag/DiagnosisMessages.h"
#include "hora/diag/DiagnosisServiceFactory.h"
#include "hora/diag/ServiceStatusSets.h"
#include "zd/RunnableModule.h"

namespace hora {
namespace diag {

/// After every change of a status set the whole set goes to its data
/// identifier and the matching monitor's DTC status becomes "set not
/// empty". The sets live as long as the module.
///
/// Services start before the module thread runs and stop after it ended.
/// Over a suspend (stop, reinitialize) and resume (start) nothing is lost:
/// events still queued, or queued while stopped, are processed after the
/// resume; and the resume hands the current sets to the identifiers again,
/// the client's current coding-assembly flag to the eight services, and has
/// each monitor report its current status again.
///
/// A start that fails (a service returns false or throws, as a refused offer
/// does) stops the services it already started and returns false. After a
/// failed shutdown the released services are skipped by stop and shutdown,
/// and start and reinitialize fail.
///
/// Threading: set-up and life cycle on the main thread; the status entry
/// points and the client's callbacks from any thread (they only queue a
/// message); the sets, hand-overs and monitor updates on the module thread.
/// Always owned by a shared pointer.
class DiagnosisModuleImpl : public std::enable_shared_from_this<DiagnosisModuleImpl>,
                            public zd::RunnableModule<DiagnosisModuleInterface, MessageTypeDiagnosis>,
                            public ServiceStatusInterface {
public:
    DiagnosisModuleImpl() = default;
    /// Stops a module that still runs, so that no message reaches released members.
    ~DiagnosisModuleImpl() override;

    // DiagnosisModuleInterface
    void setTimerManager(std::shared_ptr<zd::TimerManagerBase> timerManager) override;
    void setDiagnosisServiceFactory(std::shared_ptr<DiagnosisServiceFactory> factory) override;
    std::shared_ptr<ServiceStatusInterface> getServiceStatusInterface() override;

    // ServiceStatusInterface: each queues a message at normal priority.
    void setServiceTimeoutStatus(zd::TransactionId id, const zd::ServiceTimeoutEvent& event) override;
    void setServiceImplausibleStatus(zd::TransactionId id, const zd::ServiceImplausibleEvent& event) override;
    void setServiceErrorStatus(zd::TransactionId id, const zd::ServiceErrorEvent& event) override;

protected:
    bool checkRequiredInterfaces() override;
    bool customInitialize() override;
    bool customReinitialize() override;
    bool customShutdown() override;
    bool customStart() override;
    bool customStop() override;
    /// Events still queued at a stop, or queued while stopped, are handled
    /// after the resume, in the order they came.
    bool keepsQueuedMessages() const override { return true; }
    bool processMessage(zd::Message<MessageTypeDiagnosis>& message) override;

    virtual bool setupMeasurementServices();
    virtual bool setupDiagnosticMonitorServices();
    virtual bool setupDiagnosticDataDistributionService();
    virtual bool setupDiagnosticService(const std::shared_ptr<zd::Service>& service);
    virtual void processCodingAssemblyMessage(const CodedAssemblyMessage& message);
    virtual void processServiceErrorMessage(const ServiceErrorMessage& message);
    virtual void processServiceImplausibleMessage(const ServiceImplausibleMessage& message);
    virtual void processServiceTimeoutMessage(const ServiceTimeoutMessage& message);

private:
    /// The nine services in their fixed order (empty entries where released).
    std::vector<std::shared_ptr<zd::Service>> services() const;
    /// The service's start; false also when it throws (logged).
    bool tryStart(zd::Service& service);
    /// The service's stop, logging what it throws.
    void tryStop(zd::Service& service);
    void applyCodingAssembly(bool swcCoded);
    /// After a resume, before the services are offered: the client's
    /// coding-assembly flag to the eight services, the sets to the identifiers.
    void restoreValues();
    /// After a resume, once offered: each monitor reports its status again.
    void restoreMonitorResults();

    std::shared_ptr<zd::TimerManagerBase> timerManager_;
    std::shared_ptr<DiagnosisServiceFactory> serviceFactory_;
    std::shared_ptr<MeasurementErrorService> didError_;
    std::shared_ptr<MeasurementImplausibleService> didImplausible_;
    std::shared_ptr<DiagTimezoneServiceInterface> didTimezone_;
    std::shared_ptr<MeasurementServiceNotAvailableService> didNotAvailable_;
    std::shared_ptr<DiagnosticMonitorService> monitorRegistryNotAttainable_;
    std::shared_ptr<DiagnosticMonitorService> monitorServiceNotAvailable_;
    std::shared_ptr<DiagnosticMonitorService> monitorErrorValue_;
    std::shared_ptr<DiagnosticMonitorService> monitorImplausibleValue_;
    std::shared_ptr<DiagnosticDataDistributionService> dataDistribution_;
    ServiceTimeoutStatus missingServices_;
    ServiceImplausibleStatus implausibleMethods_;
    ServiceErrorStatus erroneousMethods_;
    bool restoreOnStart_ = false;  // main thread only
};

}  // namespace diag
}  // namespace hora
