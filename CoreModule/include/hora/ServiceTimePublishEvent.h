#pragma once

#include <memory>
#include <vector>

#include "hora/CoreMessageTypes.h"
#include "hora/SettingsRecords.h"
#include "hora/TimeRecords.h"
#include "zd/Message.h"

namespace hora {

/// What the core hands to an output module (SOME/IP time, NuBo): the module
/// queues it on the core thread and reads it on its own. Only the member that
/// the type names is filled.
class ServiceTimePublishEvent : public zd::Message<MessageTypeServiceTimeOutput> {
public:
    /// Times with the standby and vehicle-off time; used with PUBLISH_TIMES.
    ServiceTimePublishEvent(std::shared_ptr<std::vector<HORA_DT_time_struct>> times,
                            HORA_DT_standbyTime_struct standbyTime, HORA_DT_vehicleOffTime_struct vehicleOffTime,
                            MessageTypeServiceTimeOutput type)
        : zd::Message<MessageTypeServiceTimeOutput>(type),
          times(std::move(times)),
          lastKnownStandByTime(standbyTime),
          lastKnownVehicleOffTime(vehicleOffTime) {}
    /// Used with PUBLISH_TIME_SETTINGS.
    ServiceTimePublishEvent(std::shared_ptr<HORA_DT_timeSettings_struct> timeSettings,
                            MessageTypeServiceTimeOutput type)
        : zd::Message<MessageTypeServiceTimeOutput>(type), timeSettings(std::move(timeSettings)) {}
    /// Used with PUBLISH_FACTORY_RESET.
    ServiceTimePublishEvent(std::shared_ptr<HORA_DT_reset_struct> factoryReset, MessageTypeServiceTimeOutput type)
        : zd::Message<MessageTypeServiceTimeOutput>(type), factoryReset(std::move(factoryReset)) {}

    std::shared_ptr<std::vector<HORA_DT_time_struct>> getTimes() const { return times; }
    std::shared_ptr<HORA_DT_timeSettings_struct> getTimeSettings() const { return timeSettings; }
    std::shared_ptr<HORA_DT_reset_struct> getFactoryReset() const { return factoryReset; }
    HORA_DT_standbyTime_struct getLastKnownStandByTime() const { return lastKnownStandByTime; }
    HORA_DT_vehicleOffTime_struct getLastKnownVehicleOffTime() const { return lastKnownVehicleOffTime; }

private:
    std::shared_ptr<std::vector<HORA_DT_time_struct>> times;
    std::shared_ptr<HORA_DT_timeSettings_struct> timeSettings;
    std::shared_ptr<HORA_DT_reset_struct> factoryReset;
    HORA_DT_standbyTime_struct lastKnownStandByTime{};
    HORA_DT_vehicleOffTime_struct lastKnownVehicleOffTime{};
};

}  // namespace hora
