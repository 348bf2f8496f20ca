/*
 * Builds the concrete diagnosis services for the module. Skeleton-based services share instance id
 * "1" and event call processing. The three record services also get a maximum vector length, while
 * the timezone service and the client get the state manager. Each monitor takes its instance id
 * from its monitor id.
 */
#include "hora/diag/DiagnosisServiceFactoryImpl.h"

#include "hora/diag/DiagnosticDataDistributionServiceImpl.h"
#include "hora/diag/DiagnosticMonitorServiceImpl.h"
#include "hora/diag/HealthRecordServiceImpl.h"
#include "hora/diag/MeasurementTimezone.h"

namespace hora {
namespace diag {

namespace {

// Shared instance id of every skeleton built here except the monitors, which use their monitor id.
const char* const kInstance = "1";
// Method calls are handled in event mode by all skeletons created here.
constexpr auto kParallel = ac::com::cpp_binding::Method_call_processing_mode::event;
// One count byte and six entries of 22 (1187, 1188) or 20 bytes (1186).
constexpr unsigned short kMethodRecordLength = 133;
// Written as 1 + 6 × 20, the same six entries without a method id, as the existing comment gives
// for 1186.
constexpr unsigned short kServiceRecordLength = 121;

// Creates a skeleton-based record service and caps its measurement vector at maxLength bytes.
template <class Service>
std::shared_ptr<Service> makeRecordService(unsigned short maxLength) {
    auto service = std::make_shared<Service>(eb::com::runtime::Instance_id(kInstance), kParallel);
    service->setMeasurementVectorMaxLength(maxLength);
    return service;
}

}  // namespace

std::shared_ptr<MeasurementErrorService> DiagnosisServiceFactoryImpl::createMeasurementErrorService() {
    return makeRecordService<MeasurementErrorServiceImpl>(kMethodRecordLength);
}

std::shared_ptr<MeasurementImplausibleService> DiagnosisServiceFactoryImpl::createMeasurementImplausibleService() {
    return makeRecordService<MeasurementImplausibleServiceImpl>(kMethodRecordLength);
}

std::shared_ptr<MeasurementServiceNotAvailableService>
DiagnosisServiceFactoryImpl::createMeasurementServiceNotAvailableService() {
    return makeRecordService<MeasurementServiceNotAvailableServiceImpl>(kServiceRecordLength);
}

std::shared_ptr<DiagTimezoneServiceInterface> DiagnosisServiceFactoryImpl::createMeasurementTimezone() {
    // The state manager must not be null here: MeasurementTimezone::setStateManager throws
    // std::invalid_argument on null.
    auto service = std::make_shared<MeasurementTimezoneImpl>(eb::com::runtime::Instance_id(kInstance), kParallel);
    service->setStateManager(stateManager_);
    return service;
}

std::shared_ptr<DiagnosticMonitorService>
DiagnosisServiceFactoryImpl::createDiagnosticMonitorRegistryNotAttainableService() {
    return std::make_shared<DiagnosticMonitorServiceImpl>(MONITOR_REGISTRY_NOT_ATTAINABLE);
}

std::shared_ptr<DiagnosticMonitorService>
DiagnosisServiceFactoryImpl::createDiagnosticMonitorServiceNotAvailableService() {
    return std::make_shared<DiagnosticMonitorServiceImpl>(MONITOR_SERVICE_NOT_AVAILABLE);
}

std::shared_ptr<DiagnosticMonitorService> DiagnosisServiceFactoryImpl::createDiagnosticMonitorErrorService() {
    return std::make_shared<DiagnosticMonitorServiceImpl>(MONITOR_ERROR_VALUE_RECEIVED);
}

std::shared_ptr<DiagnosticMonitorService> DiagnosisServiceFactoryImpl::createDiagnosticMonitorImplausibleService() {
    return std::make_shared<DiagnosticMonitorServiceImpl>(MONITOR_IMPLAUSIBLE_VALUE_RECEIVED);
}

std::shared_ptr<DiagnosticDataDistributionService>
DiagnosisServiceFactoryImpl::createDiagnosticDataDistributionService() {
    // The client gets the core entry and the state manager here; the module adds logger, timers,
    // timeouts and callbacks afterwards.
    auto client = std::make_shared<DiagnosticDataDistributionServiceImpl>();
    client->setTimeInInterface(timeIn_);
    client->setStateManager(stateManager_);
    return client;
}

}  // namespace diag
}  // namespace hora
