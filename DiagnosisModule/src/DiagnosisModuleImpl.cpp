/*
 * Runs a diagnosis module whose factory builds four measurement services, four monitor services
 * and one data distribution client, and steps all nine through initialize, start, stop,
 * reinitialize and shutdown. The client reports timeouts, errors, implausible values and
 * coding-flag changes through callbacks. Each report is queued as a message and handled later by
 * processMessage, which updates one of three status sets and pushes the result to the matching
 * measurement service and monitor. The sets survive a reinitialize: restoreOnStart_ makes the next
 * start write them back into the services. checkRequiredInterfaces reports false until both the
 * factory and the timer manager are set.
 */
#include "hora/diag/DiagnosisModuleImpl.h"

#include <exception>
#include <utility>

namespace hora {
namespace diag {

namespace {
// Used for both the general and the initial service timeout of the client.
constexpr unsigned int kClientTimeoutMilliseconds = 2000;
// Index of dataDistribution_ in the list from services(): the eight entries before it are shut
// down first and the client last.
constexpr std::size_t kClientPosition = 8;
}  // namespace

// A destructor must not throw, or std::terminate is called, so any exception from stop() is
// swallowed here.
DiagnosisModuleImpl::~DiagnosisModuleImpl() {
    if (getStatus() == Status::RUNNING) {
        try {
            stop();
        } catch (...) {
            // The thread is gone whatever a service did; nothing more to do.
        }
    }
}

// --- set-up ----------------------------------------------------------------------

void DiagnosisModuleImpl::setTimerManager(std::shared_ptr<zd::TimerManagerBase> timerManager) {
    // Before customInitialize the client is null; setupDiagnosticDataDistributionService hands it
    // the stored manager when it is created.
    timerManager_ = std::move(timerManager);
    if (dataDistribution_) dataDistribution_->setTimerManager(timerManager_);
}

void DiagnosisModuleImpl::setDiagnosisServiceFactory(std::shared_ptr<DiagnosisServiceFactory> factory) {
    serviceFactory_ = std::move(factory);
}

// shared_from_this only works when the module is owned by a std::shared_ptr; otherwise it throws
// std::bad_weak_ptr.
std::shared_ptr<ServiceStatusInterface> DiagnosisModuleImpl::getServiceStatusInterface() {
    return shared_from_this();
}

// --- status entry points -----------------------------------------------------------

void DiagnosisModuleImpl::setServiceTimeoutStatus(zd::TransactionId id, const zd::ServiceTimeoutEvent& event) {
    // No set is touched here: the event becomes a message, and the sets change only when
    // processMessage handles it.
    auto message = std::make_unique<ServiceTimeoutMessage>(event);
    message->setTransactionId(id);
    getMessageQueue().enqueue(std::move(message));
}

void DiagnosisModuleImpl::setServiceImplausibleStatus(zd::TransactionId id, const zd::ServiceImplausibleEvent& event) {
    auto message = std::make_unique<ServiceImplausibleMessage>(event);
    message->setTransactionId(id);
    getMessageQueue().enqueue(std::move(message));
}

void DiagnosisModuleImpl::setServiceErrorStatus(zd::TransactionId id, const zd::ServiceErrorEvent& event) {
    auto message = std::make_unique<ServiceErrorMessage>(event);
    message->setTransactionId(id);
    getMessageQueue().enqueue(std::move(message));
}

// --- life cycle ------------------------------------------------------------------

bool DiagnosisModuleImpl::checkRequiredInterfaces() { return serviceFactory_ && timerManager_; }

// The order is fixed and shared by start, its rollback and shutdown, with the client at
// kClientPosition. Entries are null before initialization and after shutdown.
std::vector<std::shared_ptr<zd::Service>> DiagnosisModuleImpl::services() const {
    return {didError_,
            didImplausible_,
            didNotAvailable_,
            didTimezone_,
            monitorRegistryNotAttainable_,
            monitorServiceNotAvailable_,
            monitorErrorValue_,
            monitorImplausibleValue_,
            dataDistribution_};
}

// The && chain stops at the first failing group, so later groups are not even created. A throwing
// factory call becomes false plus a log line.
bool DiagnosisModuleImpl::customInitialize() {
    try {
        return setupMeasurementServices() && setupDiagnosticMonitorServices() &&
               setupDiagnosticDataDistributionService();
    } catch (const std::exception& e) {
        if (LogEnabled(zd::log::LogLevel::ERROR)) LogError() << "Creating the diagnostic services failed: " << e.what();
        return false;
    }
}

// The logger is set before initialize so that initialization can already log; a null service
// counts as a failure.
bool DiagnosisModuleImpl::setupDiagnosticService(const std::shared_ptr<zd::Service>& service) {
    if (!service) return false;
    service->setLogger(getLogger());
    return service->initialize();
}

// Every service is created even after a failure, but once ok is false the && skips initialization.
// Example: if didImplausible_ fails to initialize, didNotAvailable_ and didTimezone_ still exist
// but stay uninitialized.
bool DiagnosisModuleImpl::setupMeasurementServices() {
    bool ok = true;
    didError_ = serviceFactory_->createMeasurementErrorService();
    ok = ok && setupDiagnosticService(didError_);
    didImplausible_ = serviceFactory_->createMeasurementImplausibleService();
    ok = ok && setupDiagnosticService(didImplausible_);
    didNotAvailable_ = serviceFactory_->createMeasurementServiceNotAvailableService();
    ok = ok && setupDiagnosticService(didNotAvailable_);
    didTimezone_ = serviceFactory_->createMeasurementTimezone();
    ok = ok && setupDiagnosticService(didTimezone_);
    return ok;
}

// Same pattern as the measurement services: all four monitors are created, and each is initialized
// only while every earlier one succeeded.
bool DiagnosisModuleImpl::setupDiagnosticMonitorServices() {
    bool ok = true;
    monitorRegistryNotAttainable_ = serviceFactory_->createDiagnosticMonitorRegistryNotAttainableService();
    ok = ok && setupDiagnosticService(monitorRegistryNotAttainable_);
    monitorServiceNotAvailable_ = serviceFactory_->createDiagnosticMonitorServiceNotAvailableService();
    ok = ok && setupDiagnosticService(monitorServiceNotAvailable_);
    monitorErrorValue_ = serviceFactory_->createDiagnosticMonitorErrorService();
    ok = ok && setupDiagnosticService(monitorErrorValue_);
    monitorImplausibleValue_ = serviceFactory_->createDiagnosticMonitorImplausibleService();
    ok = ok && setupDiagnosticService(monitorImplausibleValue_);
    return ok;
}

// Logger, timer manager, timeouts and all four callbacks are set before initialize runs, so the
// client is fully wired when it starts working.
bool DiagnosisModuleImpl::setupDiagnosticDataDistributionService() {
    dataDistribution_ = serviceFactory_->createDiagnosticDataDistributionService();
    if (!dataDistribution_) return false;
    dataDistribution_->setLogger(getLogger());
    dataDistribution_->setTimerManager(timerManager_);
    dataDistribution_->setGeneralServiceTimeout(kClientTimeoutMilliseconds);
    dataDistribution_->setInitialServiceTimeout(kClientTimeoutMilliseconds);
    // The client may outlive a step of the module's life; it reaches the
    // module only while the module exists.
    std::weak_ptr<DiagnosisModuleImpl> weak = weak_from_this();
    // weak_from_this is empty if the module is not owned by a shared_ptr; then every lock() fails
    // and the callbacks do nothing.
    dataDistribution_->setTimeoutCallback([weak](const zd::ServiceTimeoutEvent& event) {
        // A timeout event carries no transaction, so a default-constructed id goes with it.
        if (auto self = weak.lock()) self->setServiceTimeoutStatus(zd::TransactionId(), event);
    });
    dataDistribution_->setImplausibleCallback([weak](const zd::TransactionId& id, const zd::ServiceImplausibleEvent& e) {
        if (auto self = weak.lock()) self->setServiceImplausibleStatus(id, e);
    });
    dataDistribution_->setErrorCallback([weak](const zd::TransactionId& id, const zd::ServiceErrorEvent& e) {
        if (auto self = weak.lock()) self->setServiceErrorStatus(id, e);
    });
    dataDistribution_->setSwcCodedCallback([weak](bool swcCoded) {
        // A coding-flag change is queued like the status events, so it is applied in order with
        // them.
        if (auto self = weak.lock()) self->getMessageQueue().enqueue(std::make_unique<CodedAssemblyMessage>(swcCoded));
    });
    return dataDistribution_->initialize();
}

// All nine entries are checked for null first, so nothing is offered when any service is missing.
bool DiagnosisModuleImpl::customStart() {
    const auto all = services();
    for (const auto& service : all) {
        if (!service) return false;
    }
    // After a resume the identifiers answer from the first request on: the
    // flag and the sets are back before the services are offered.
    if (restoreOnStart_) restoreValues();
    for (std::size_t i = 0; i < all.size(); ++i) {
        // A service that cannot be started triggers a rollback of the ones already started.
        if (tryStart(*all[i])) continue;
        // Leave nothing half started: a later start must find every service
        // stopped or initialized again.
        for (std::size_t j = i; j-- > 0;) tryStop(*all[j]);
        return false;
    }
    // The manager takes a monitor's result only while it is offered.
    if (restoreOnStart_) {
        // Runs once per reinitialize: the flag is cleared only after the monitors have republished
        // their results.
        restoreMonitorResults();
        restoreOnStart_ = false;
    }
    return true;
}

// An exception from start() is logged and turned into false, so customStart can roll back instead
// of unwinding.
bool DiagnosisModuleImpl::tryStart(zd::Service& service) {
    // An offer the platform refuses (the instance is offered already) throws.
    try {
        return service.start();
    } catch (const std::exception& e) {
        if (LogEnabled(zd::log::LogLevel::ERROR)) LogError() << "Starting a diagnostic service failed: " << e.what();
    } catch (...) {
        if (LogEnabled(zd::log::LogLevel::ERROR)) LogError() << "Starting a diagnostic service failed";
    }
    return false;
}

void DiagnosisModuleImpl::tryStop(zd::Service& service) {
    try {
        service.stop();
    } catch (const std::exception& e) {
        if (LogEnabled(zd::log::LogLevel::ERROR)) LogError() << "Stopping a diagnostic service failed: " << e.what();
    } catch (...) {
        if (LogEnabled(zd::log::LogLevel::ERROR)) LogError() << "Stopping a diagnostic service failed";
    }
}

// Stops in list order and returns false at the first service that refuses, without trying the ones
// after it; null entries are skipped.
bool DiagnosisModuleImpl::customStop() {
    for (const auto& service : services()) {
        if (service && !service->stop()) return false;
    }
    return true;
}

// The status sets are not cleared here; restoreOnStart_ makes the next customStart write them back
// into the services.
bool DiagnosisModuleImpl::customReinitialize() {
    const auto all = services();
    for (const auto& service : all) {
        if (!service || !service->reinitialize()) return false;
    }
    restoreOnStart_ = true;
    return true;
}

// The first eight services are shut down in order until one fails. All eight pointers are then
// released whatever the result. The client is shut down last, and only if every earlier step
// succeeded.
bool DiagnosisModuleImpl::customShutdown() {
    auto all = services();
    bool ok = true;
    for (std::size_t i = 0; i < kClientPosition && ok; ++i) {
        if (all[i]) ok = all[i]->shutdown();
    }
    didError_.reset();
    didImplausible_.reset();
    didNotAvailable_.reset();
    didTimezone_.reset();
    monitorRegistryNotAttainable_.reset();
    monitorServiceNotAvailable_.reset();
    monitorErrorValue_.reset();
    monitorImplausibleValue_.reset();
    if (!ok) return false;
    return !dataDistribution_ || dataDistribution_->shutdown();
}

// No null checks are needed: customStart calls this only after confirming all nine services exist.
void DiagnosisModuleImpl::restoreValues() {
    applyCodingAssembly(dataDistribution_->isSwcCoded());
    didNotAvailable_->setServiceStatus(missingServices_);
    didError_->setServiceStatus(erroneousMethods_);
    didImplausible_->setServiceStatus(implausibleMethods_);
}

// The registry monitor is always restored to passed (false). Each other monitor is failed exactly
// when its set still holds an entry.
void DiagnosisModuleImpl::restoreMonitorResults() {
    monitorRegistryNotAttainable_->restoreDtcStatus(false);
    monitorServiceNotAvailable_->restoreDtcStatus(missingServices_.getMissingServicesCount() != 0);
    monitorErrorValue_->restoreDtcStatus(erroneousMethods_.getErrorServiceMethodsCount() != 0);
    monitorImplausibleValue_->restoreDtcStatus(implausibleMethods_.getImplausibleServiceMethodsCount() != 0);
}

// --- messages --------------------------------------------------------------------

bool DiagnosisModuleImpl::processMessage(zd::Message<MessageTypeDiagnosis>& message) {
    // The type picks the expected class, and dynamic_cast confirms it. A mismatch or an unknown
    // type returns false, marking the message as unhandled.
    switch (message.getType()) {
        case MessageTypeDiagnosis::SERVICE_TIMEOUT:
            if (auto* m = dynamic_cast<ServiceTimeoutMessage*>(&message)) {
                processServiceTimeoutMessage(*m);
                return true;
            }
            return false;
        case MessageTypeDiagnosis::SERVICE_IMPLAUSIBLE:
            if (auto* m = dynamic_cast<ServiceImplausibleMessage*>(&message)) {
                processServiceImplausibleMessage(*m);
                return true;
            }
            return false;
        case MessageTypeDiagnosis::SERVICE_ERROR:
            if (auto* m = dynamic_cast<ServiceErrorMessage*>(&message)) {
                processServiceErrorMessage(*m);
                return true;
            }
            return false;
        case MessageTypeDiagnosis::CODED_ASSEMBLY_CHANGED:
            if (auto* m = dynamic_cast<CodedAssemblyMessage*>(&message)) {
                processCodingAssemblyMessage(*m);
                return true;
            }
            return false;
        default:
            return false;
    }
}

// The set reports false when the event changes nothing, so nothing is republished. Example: with
// two missing services and one recovering, the count drops to 1 and the monitor stays failed.
void DiagnosisModuleImpl::processServiceTimeoutMessage(const ServiceTimeoutMessage& message) {
    if (!missingServices_.setServiceTimeoutStatus(message.getTimeoutEvent())) return;
    if (didNotAvailable_) didNotAvailable_->setServiceStatus(missingServices_);
    if (monitorServiceNotAvailable_) {
        monitorServiceNotAvailable_->setDtcStatus(missingServices_.getMissingServicesCount() != 0);
    }
}

// Same pattern as timeouts: the measurement service is updated only on a change, and the monitor
// fails while any erroneous method remains.
void DiagnosisModuleImpl::processServiceErrorMessage(const ServiceErrorMessage& message) {
    if (!erroneousMethods_.setServiceErrorStatus(message.getServiceErrorEvent())) return;
    if (didError_) didError_->setServiceStatus(erroneousMethods_);
    if (monitorErrorValue_) monitorErrorValue_->setDtcStatus(erroneousMethods_.getErrorServiceMethodsCount() != 0);
}

// Same pattern as errors, for the implausible-method set and its monitor.
void DiagnosisModuleImpl::processServiceImplausibleMessage(const ServiceImplausibleMessage& message) {
    if (!implausibleMethods_.setServiceImplausibleStatus(message.getServiceImplausibleEvent())) return;
    if (didImplausible_) didImplausible_->setServiceStatus(implausibleMethods_);
    if (monitorImplausibleValue_) {
        monitorImplausibleValue_->setDtcStatus(implausibleMethods_.getImplausibleServiceMethodsCount() != 0);
    }
}

void DiagnosisModuleImpl::processCodingAssemblyMessage(const CodedAssemblyMessage& message) {
    applyCodingAssembly(message.isSwcCoded());
}

// The services receive the flag in this fixed order; null entries, for example after shutdown, are
// skipped.
void DiagnosisModuleImpl::applyCodingAssembly(bool swcCoded) {
    const std::shared_ptr<zd::hexo::diagnosis::DiagnosisService> inOrder[] = {
        monitorRegistryNotAttainable_, didNotAvailable_, monitorServiceNotAvailable_, didError_,
        didTimezone_,                  monitorErrorValue_, didImplausible_,          monitorImplausibleValue_};
    for (const auto& service : inOrder) {
        if (service) service->setCodingAssembly(swcCoded);
    }
}

}  // namespace diag
}  // namespace hora
