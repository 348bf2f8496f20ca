#pragma once
// Makes the nine services of the diagnosis module.

#include <memory>

#include "hora/DiagTimezoneServiceInterface.h"
#include "hora/diag/DiagnosticDataDistributionService.h"
#include "hora/diag/DiagnosticMonitorService.h"
#include "hora/diag/HealthRecordMeasurement.h"

namespace hora {
namespace diag {

/// Every operation builds a new service and gives up its ownership; a
/// failure of construction (the platform's) passes to the caller.
class DiagnosisServiceFactory {
public:
    virtual ~DiagnosisServiceFactory() = default;
    virtual std::shared_ptr<MeasurementErrorService> createMeasurementErrorService() = 0;
    virtual std::shared_ptr<MeasurementImplausibleService> createMeasurementImplausibleService() = 0;
    virtual std::shared_ptr<MeasurementServiceNotAvailableService> createMeasurementServiceNotAvailableService() = 0;
    virtual std::shared_ptr<DiagTimezoneServiceInterface> createMeasurementTimezone() = 0;
    virtual std::shared_ptr<DiagnosticMonitorService> createDiagnosticMonitorRegistryNotAttainableService() = 0;
    virtual std::shared_ptr<DiagnosticMonitorService> createDiagnosticMonitorServiceNotAvailableService() = 0;
    virtual std::shared_ptr<DiagnosticMonitorService> createDiagnosticMonitorErrorService() = 0;
    virtual std::shared_ptr<DiagnosticMonitorService> createDiagnosticMonitorImplausibleService() = 0;
    virtual std::shared_ptr<DiagnosticDataDistributionService> createDiagnosticDataDistributionService() = 0;
};

}  // namespace diag
}  // namespace hora
