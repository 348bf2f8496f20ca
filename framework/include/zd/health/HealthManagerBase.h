#pragma once
// The framework's view of the platform's health management.

#include "zd/health/HealthCheckpoint.h"
#include "zd/log/LoggerBase.h"

namespace zd {
namespace health {

class HealthManagerBase {
public:
    virtual ~HealthManagerBase() = default;

    /// Writes the application's health status to `logger`; false when that failed.
    virtual bool logApplicationHealthStatus(log::LoggerBase& logger) = 0;
    /// Writes the status of the supervised entity of `checkpoint` to `logger`.
    virtual bool logSupervisionEntityHealthStatus(log::LoggerBase& logger, HealthCheckpoint checkpoint) = 0;
    /// Reports that `checkpoint` was reached; false when it could not be reported.
    virtual bool reportCheckpointReached(HealthCheckpoint checkpoint) = 0;
};

}  // namespace health
}  // namespace zd
