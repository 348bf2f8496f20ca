#pragma once
// The core's time records as the JSON objects of the NuBo resources
// /Time/times/, /Time/timeSettings/ and /FactoryReset/resets/, and the JSON a
// NuBo client posts as the core's update records.

#include <string>

#include <Poco/JSON/Object.h>
#include <Poco/SharedPtr.h>

#include "hora/SettingsRecords.h"
#include "hora/TimeRecords.h"

namespace hora {

/// Stateless; every operation may be called from any thread.
///
/// The objects handed out do not keep their members' order. Values that the
/// core marks as not available become JSON null; the output operations never
/// throw for a value out of range.
///
/// The input operations read members with the JSON library's conversions: a
/// member that cannot be converted (a null, a text that is no number) makes
/// that conversion throw, and the exception passes to the caller.
class TimeNuBoMapper {
public:
    /// Standby seconds above this (36 hours) are published as null.
    static constexpr uint32_t STANDBY_MAX_PUBLISHED = 129600;
    /// Vehicle-off minutes above this are published as null (so are 4094 and 4095).
    static constexpr uint32_t VEHICLE_OFF_TIME_MAX_PUBLISHED = 16372;

    /// One /Time/times/ object. A type other than customer time and UTC gives
    /// empty "id", "type" and "name"; a time of quality 0 or 3 has "date",
    /// "time", "pltOffset" and "unix" as null.
    static Poco::SharedPtr<Poco::JSON::Object> mapTime(const HORA_DT_time_struct& time,
                                                       const HORA_DT_standbyTime_struct& standby,
                                                       const HORA_DT_vehicleOffTime_struct& vehicleOffTime);
    /// The /Time/timeSettings/ object; "timeMode" is null while the automatic
    /// mode is not available.
    static Poco::SharedPtr<Poco::JSON::Object> mapTimeSettings(const HORA_DT_timeSettings_struct& settings);
    /// The /FactoryReset/resets/ object; "lastReset" is left out while no reset
    /// happened and "category" while it is empty.
    static Poco::SharedPtr<Poco::JSON::Object> mapReset(const HORA_DT_reset_struct& reset);

    /// A request to set the customer time from a post to the times object
    /// `id`; the time type follows from `id`, "date" and "time" are passed on
    /// unchecked. A null object gives the empty request.
    /// @throws ValidationException "invalid time type received: 0" when `id` is
    ///         neither time object's identifier.
    static HORA_DT_updateTime_struct mapFromNuBoTime(const std::string& id, const Poco::JSON::Object* object);
    /// A request to change the time settings; members not posted stay empty.
    /// A null object gives the empty request.
    /// @throws ValidationException "unknown settings mode received: <text>" for a
    ///         "timeMode" other than "Automatic" and "Manual".
    static HORA_DT_updateTimeSettings_struct mapFromNuBoTimeSettings(const std::string& id,
                                                                     const Poco::JSON::Object* object);
    /// The reset values a client posted; "isFactoryDefault" not posted gives false.
    /// @throws std::invalid_argument for a null object.
    static HORA_DT_reset_struct mapFromNuBoReset(const Poco::JSON::Object* object);
};

}  // namespace hora
