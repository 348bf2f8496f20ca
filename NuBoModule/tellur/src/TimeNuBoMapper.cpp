#include "hora/TimeNuBoMapper.h"

#include <stdexcept>

#include <Poco/Dynamic/Var.h>

#include "JSONDataCache/DBData/Attribute.h"
#include "hora/CommonDefinitions.h"
#include "hora/TimeCalculator.h"
#include "hora/TimeMapper.h"
#include "hora/ValidationException.h"

namespace hora {

namespace {

using Poco::Dynamic::Var;

const std::string TIMES_URI = "/Time/times/";
const std::string TIME_SETTINGS_URI = "/Time/timeSettings/";
const std::string RESETS_URI = "/FactoryReset/resets/";

/// The four highest platform seconds and nanoseconds of a second or more
/// mark a platform time the time master did not have.
constexpr uint32_t PLATFORM_SECONDS_FIRST_INVALID = 4294967292u;
constexpr uint32_t NANOSECONDS_PER_SECOND = 1000000000u;

/// A posted member of a boolean or integer attribute. The service database
/// has checked a text with its own reading, and the core must get what that
/// check saw. The JSON library reads texts its own way: it takes every text
/// but "", "0" and "false" as true ("no" and "off" included), and "," in a
/// number as a thousands separator ("8,40" is 840 to it, 8 to the database).
/// A text is therefore read with the database's conversion; other values
/// convert as they are, and a value outside `T` is refused either way.
template <class T>
T postedValue(const Var& value, void (*databaseReading)(Var&)) {
    if (!value.isString()) return value.convert<T>();
    Var converted = value;
    databaseReading(converted);
    return converted.convert<T>();
}

bool postedBoolean(const Var& value) {
    return postedValue<bool>(value, &Nubo::DBData::Attribute::convertToBoolean);
}

Poco::Int32 postedInteger(const Var& value) {
    return postedValue<Poco::Int32>(value, &Nubo::DBData::Attribute::convertToInteger);
}

Var standbyValue(uint32_t seconds) {
    return seconds <= TimeNuBoMapper::STANDBY_MAX_PUBLISHED ? Var(seconds) : Var();
}

Var vehicleOffTimeValue(uint32_t minutes) {
    if (minutes == VEHICLE_OFF_TIME_NOT_RECEIVED || minutes == VEHICLE_OFF_TIME_NOT_AVAILABLE ||
        minutes > TimeNuBoMapper::VEHICLE_OFF_TIME_MAX_PUBLISHED) {
        return Var();
    }
    return Var(minutes);
}

Var platformOffsetValue(const HORA_DT_time_struct& time) {
    // The record holds the time master's unsigned fields in signed members.
    const auto seconds = static_cast<uint32_t>(time.pltOffsetSeconds);
    const auto nanoseconds = static_cast<uint32_t>(time.pltOffsetNanoSeconds);
    if (seconds >= PLATFORM_SECONDS_FIRST_INVALID || nanoseconds >= NANOSECONDS_PER_SECOND) return Var();
    return Var(static_cast<Poco::UInt64>(TimeCalculator::calcNanoseconds(seconds, nanoseconds)));
}

bool hasValidTime(const HORA_DT_time_struct& time) { return time.quality != 0 && time.quality != 3; }

}  // namespace

Poco::SharedPtr<Poco::JSON::Object> TimeNuBoMapper::mapTime(const HORA_DT_time_struct& time,
                                                            const HORA_DT_standbyTime_struct& standby,
                                                            const HORA_DT_vehicleOffTime_struct& vehicleOffTime) {
    std::string id;
    std::string type;
    if (time.type == TimeType::CustomerTime) {
        id = CUSTOMER_TIME_ID;
        type = CUSTOMER_TIME_NAME;
    } else if (time.type == TimeType::UTC) {
        id = UTC_TIME_ID;
        type = UTC_TIME_NAME;
    }
    Poco::SharedPtr<Poco::JSON::Object> object(new Poco::JSON::Object());
    object->set("id", id);
    object->set("type", type);
    object->set("name", type);
    object->set("uri", TIMES_URI + id);
    object->set("standby", standbyValue(standby.standbyTime));
    object->set("vehicleOffTime", vehicleOffTimeValue(vehicleOffTime.vehicleOffTime));
    if (hasValidTime(time)) {
        object->set("time", TimeMapper::mapToTimeString(time, true));
        object->set("date", TimeMapper::mapToDateString(time));
        object->set("pltOffset", platformOffsetValue(time));
        object->set("unix", static_cast<Poco::UInt64>(time.unixSeconds));
    } else {
        object->set("time", Var());
        object->set("date", Var());
        object->set("pltOffset", Var());
        object->set("unix", Var());
    }
    return object;
}

Poco::SharedPtr<Poco::JSON::Object> TimeNuBoMapper::mapTimeSettings(const HORA_DT_timeSettings_struct& settings) {
    Poco::SharedPtr<Poco::JSON::Object> object(new Poco::JSON::Object());
    object->set("id", settings.id);
    object->set("dstActive", settings.dstActive);
    object->set("timeZoneOffset", static_cast<Poco::Int32>(settings.timeZoneOffset));
    object->set("name", std::string("timeSettings"));
    object->set("uri", TIME_SETTINGS_URI + settings.id);
    if (!settings.isAutomaticModeAvailable) {
        object->set("timeMode", Var());
    } else {
        object->set("timeMode", settings.mode == TimeSettingsMode::Automatic ? TIME_MODE_AUTOMATIC : TIME_MODE_MANUAL);
    }
    return object;
}

Poco::SharedPtr<Poco::JSON::Object> TimeNuBoMapper::mapReset(const HORA_DT_reset_struct& reset) {
    Poco::SharedPtr<Poco::JSON::Object> object(new Poco::JSON::Object());
    object->set("id", reset.id);
    object->set("name", std::string("reset"));
    object->set("uri", RESETS_URI + reset.id);
    if (reset.lastReset != 0) {
        const HORA_DT_time_struct lastReset =
            TimeCalculator::calcFromSecondsSince1970(static_cast<unsigned long>(reset.lastReset));
        object->set("lastReset", TimeMapper::toInternetZuluTimeString(lastReset));
    }
    object->set("isFactoryDefault", reset.isFactoryDefault);
    if (!reset.category.empty()) object->set("category", reset.category);
    object->set("restrictionReason", reset.restrictionReason.empty() ? Var() : Var(reset.restrictionReason));
    return object;
}

HORA_DT_updateTime_struct TimeNuBoMapper::mapFromNuBoTime(const std::string& id, const Poco::JSON::Object* object) {
    HORA_DT_updateTime_struct request;
    if (object == nullptr) return request;
    if (id == UTC_TIME_ID) {
        request.type = TimeType::UTC;
    } else if (id == CUSTOMER_TIME_ID) {
        request.type = TimeType::CustomerTime;
    } else {
        throw ValidationException("invalid time type received: 0");
    }
    if (object->has("date")) request.date = object->get("date").convert<std::string>();
    if (object->has("time")) request.time = object->get("time").convert<std::string>();
    return request;
}

HORA_DT_updateTimeSettings_struct TimeNuBoMapper::mapFromNuBoTimeSettings(const std::string& id,
                                                                          const Poco::JSON::Object* object) {
    HORA_DT_updateTimeSettings_struct request;
    request.id = TIME_SETTINGS_ID;
    if (object == nullptr) return request;
    request.id = id;
    if (object->has("timeMode")) {
        const std::string mode = object->get("timeMode").convert<std::string>();
        if (mode == TIME_MODE_AUTOMATIC) {
            request.mode = TimeSettingsMode::Automatic;
        } else if (mode == TIME_MODE_MANUAL) {
            request.mode = TimeSettingsMode::Manual;
        } else {
            throw ValidationException("unknown settings mode received: " + mode);
        }
    }
    if (object->has("dstActive")) request.dstActive = postedBoolean(object->get("dstActive"));
    if (object->has("timeZoneOffset")) request.timeZoneOffset = postedInteger(object->get("timeZoneOffset"));
    return request;
}

HORA_DT_reset_struct TimeNuBoMapper::mapFromNuBoReset(const Poco::JSON::Object* object) {
    // The library hands the posted body as a pointer; a request that came
    // without one must be refused, not read.
    if (object == nullptr) throw std::invalid_argument("No factory reset values received");
    HORA_DT_reset_struct reset;
    reset.id = FACTORY_RESET_ID;
    if (object->has("isFactoryDefault")) reset.isFactoryDefault = postedBoolean(object->get("isFactoryDefault"));
    if (object->has("category")) reset.category = object->get("category").convert<std::string>();
    if (object->has("restrictionReason")) {
        reset.restrictionReason = object->get("restrictionReason").convert<std::string>();
    }
    return reset;
}

}  // namespace hora
