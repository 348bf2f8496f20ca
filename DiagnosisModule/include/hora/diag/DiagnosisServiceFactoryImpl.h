#pragma once
// The services of the diagnosis module as the vehicle has them: the data
// identifiers under instance "1", the four monitors, the data distribution
// client.

#include <memory>

#include "hora/StateManagerInterface.h"
#include "hora/TimeInInterface.h"
#include "hora/diag/DiagnosisServiceFactory.h"

namespace hora {
namespace diag {

/// Building a service needs the communication runtime.
class DiagnosisServiceFactoryImpl : public DiagnosisServiceFactory {
public:
    static constexpr unsigned int MONITOR_REGISTRY_NOT_ATTAINABLE = 0x829601;
    static constexpr unsigned int MONITOR_SERVICE_NOT_AVAILABLE = 0x829701;
    static constexpr unsigned int MONITOR_ERROR_VALUE_RECEIVED = 0x829702;
    static constexpr unsigned int MONITOR_IMPLAUSIBLE_VALUE_RECEIVED = 0x829703;

    DiagnosisServiceFactoryImpl(std::shared_ptr<StateManagerInterface> stateManager,
                                std::weak_ptr<TimeInInterface> timeIn)
        : stateManager_(std::move(stateManager)), timeIn_(std::move(timeIn)) {}

    /// At most 133 bytes (six entries).
    std::shared_ptr<MeasurementErrorService> createMeasurementErrorService() override;
    /// At most 133 bytes (six entries).
    std::shared_ptr<MeasurementImplausibleService> createMeasurementImplausibleService() override;
    /// At most 121 bytes (six entries).
    std::shared_ptr<MeasurementServiceNotAvailableService> createMeasurementServiceNotAvailableService() override;
    std::shared_ptr<DiagTimezoneServiceInterface> createMeasurementTimezone() override;
    std::shared_ptr<DiagnosticMonitorService> createDiagnosticMonitorRegistryNotAttainableService() override;
    std::shared_ptr<DiagnosticMonitorService> createDiagnosticMonitorServiceNotAvailableService() override;
    std::shared_ptr<DiagnosticMonitorService> createDiagnosticMonitorErrorService() override;
    std::shared_ptr<DiagnosticMonitorService> createDiagnosticMonitorImplausibleService() override;
    std::shared_ptr<DiagnosticDataDistributionService> createDiagnosticDataDistributionService() override;

private:
    const std::shared_ptr<StateManagerInterface> stateManager_;
    const std::weak_ptr<TimeInInterface> timeIn_;
};

}  // namespace diag
}  // namespace hora
