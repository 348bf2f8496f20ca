#pragma once
// Receiver of the factory-reset state the core publishes (NuBo).

#include "hora/SettingsRecords.h"

namespace hora {

/// Threading: called on the core thread or a timer-pool worker; the
/// implementation only queues the record.
class FactoryResetOutInterface {
public:
    virtual ~FactoryResetOutInterface() = default;

    virtual void publishFactoryReset(HORA_DT_reset_struct reset) = 0;
};

}  // namespace hora
