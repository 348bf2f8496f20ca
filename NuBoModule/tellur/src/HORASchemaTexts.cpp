/*
 * Builds the fixed JSON self-description texts of the FactoryReset and Time services by joining
 * raw string literals with the shared description constants and the allowed-value lists. The
 * builders in the anonymous namespace assemble each resource text. The public accessors build each
 * result once, in a function-local static, on their first call. The two service texts embed the
 * resource texts by calling those accessors. The reset text takes its two enum arrays from
 * resetCategories() and restrictionReasons(), so those lists decide both the allowed values and
 * their order. Every text is a single line of compact JSON with no whitespace between tokens.
 */
#include "HORASchemaTexts.h"

namespace Nubo {
namespace DBData {
namespace HORATexts {

// The five descriptions are placed between quotes in the JSON texts without escaping, so each must
// stay free of quotes, backslashes and control characters.
const char* const FACTORY_RESET_DESCRIPTION = "Implemented by resettable services to receive factory reset triggers.";
const char* const TIME_DESCRIPTION = "This specification describes the Time service";
const char* const RESETS_DESCRIPTION = "Interface for triggering and reporting the state of a factory reset.";
const char* const TIME_SETTINGS_DESCRIPTION = "To control time relevant settings.";
const char* const TIMES_DESCRIPTION =
    "Ressource to access time and date relevant information e.g. customer time and UTC.";

namespace {

/// ["a","b",...]: the texts hold no character that JSON would escape.
std::string jsonArray(const std::vector<std::string>& texts) {
    // The output starts at length 1, so the first item gets no comma and every later item gets
    // one. For example, {"a","b"} becomes ["a","b"], and an empty vector gives [].
    std::string out = "[";
    for (const std::string& text : texts) {
        if (out.size() > 1) out += ",";
        // Each text is quoted as it stands, with no escaping, so callers may pass only plain
        // identifiers.
        out += "\"" + text + "\"";
    }
    return out + "]";
}

// Each generated enum array is followed directly by the literal that begins with a comma before
// "type", so that leading comma must stay in the fragment.
std::string buildResetsSpec() {
    return std::string(R"({"description":")") + RESETS_DESCRIPTION +
           R"(","model":{"name":"resetObject","resource":"FactoryReset.resets","properties":{)"
           R"("id":{"description":"identifier","format":"uuid","type":"string"},)"
           R"("name":{"description":"Name of the reset object for Domain or Service","type":"string"},)"
           R"("uri":{"description":"object uri","format":"uri","type":"string"},)"
           R"("category":{"description":"Symbolizes the reset-domain/scope represented in this object.","enum":)" +
           jsonArray(resetCategories()) +
           R"(,"type":"string"},)"
           R"("isFactoryDefault":{"description":"Shows if this reset-domain/scope is in default state already. )"
           R"(Set to true to trigger a factory reset of this reset domain in the resettable service.",)"
           R"("type":"boolean"},)"
           R"("lastReset":{"description":"Shows when the last factory reset was performed.",)"
           R"("format":"date-time","type":"string"},)"
           R"("restrictionReason":{"description":"If this is set this reset domain of the associated resettable )"
           R"(service is not resettable or the last triggered factory reset for this domain failed.","enum":)" +
           jsonArray(restrictionReasons()) + R"(,"type":"string"}}}})";
}

// Unlike the resets text, "resource" comes after "properties" here, and the timeMode enum is
// written inline rather than built from a list.
std::string buildTimeSettingsSpec() {
    return std::string(R"({"description":")") + TIME_SETTINGS_DESCRIPTION +
           R"(","model":{"name":"timeSettingObject","properties":{)"
           R"("dstActive":{"description":"To activate or deactivate daylightsaving time (summer- or wintertime).",)"
           R"("type":"boolean"},)"
           R"("id":{"description":"Identifies the timeSettings object. There is only one object within this )"
           R"(resource.","format":"uuid","type":"string"},)"
           R"("name":{"description":"Name of the specific element from the resource timeSettings","type":"string"},)"
           R"("timeMode":{"description":"To switch the time mode between automatic and manual time. For automatic )"
           R"(mode the time will be calculated automatically based on navigation data and includes a summertime )"
           R"(and timezone automatic.","enum":["Automatic","Manual"],"type":"string"},)"
           R"("timeZoneOffset":{"description":"The current time zone in minutes.","maximum":840,"minimum":-720,)"
           R"("type":"integer"},)"
           R"("uri":{"description":"uri of the specific element from the resource timeSettings","format":"uri",)"
           R"("type":"string"}},"resource":"Time.timeSettings"}})";
}

// The escaped bytes near the end are an ordinary literal between two raw literals. Adjacent
// literals join at compile time, so the bytes land unchanged in the text.
std::string buildTimesSpec() {
    return std::string(R"({"description":")") + TIMES_DESCRIPTION +
           R"(","model":{"name":"timeObject","properties":{)"
           R"("date":{"description":"The current date.","type":"string"},)"
           R"("id":{"description":"uuid of the specific element from the resource times","format":"uuid",)"
           R"("type":"string"},)"
           R"("name":{"description":"Name of the specific element from the resource times","type":"string"},)"
           R"("pltOffset":{"description":"Starting point of precise local time as an offset to January 1, 1970 )"
           R"(00:00 UTC.","maximum":18446744073709551615,"minimum":0,"type":"integer"},)"
           R"("standby":{"description":"Returns vehicle standby time in seconds.","maximum":131068,"minimum":0,)"
           R"("type":"integer"},)"
           R"("time":{"description":"The current time (24h Format).","type":"string"},)"
           R"("type":{"description":"Identifies the times object.","enum":["CustomerTime","UTC"],"type":"string"},)"
           R"("unix":{"description":"The current date and time in seconds since January 1, 1970 00:00 UTC.",)"
           R"("maximum":18446744073709551615,"minimum":0,"type":"integer"},)"
           R"("uri":{"description":"uri of the specific element from the resource times","format":"uri",)"
           R"("type":"string"},)"
           R"("vehicleOffTime":{"description":"Returns vehicle off time in minutes. The value is calculated based )"
           R"(on clamp 15 states.  The vehicle off time gets incremented with a step size of 4 minutes, )"
           R"(e.g. 0,4,8,12, )"
           "\xC3\xA2\xE2\x82\xAC\xC2\xA6"
           R"(","maximum":16372,"minimum":0,"type":"integer"}},"resource":"Time.times"}})";
}

}  // namespace

// The order of this list is the order of the category enum in the resets text. The vector is built
// on the first call and lives until the process ends, so the returned reference stays valid.
const std::vector<std::string>& resetCategories() {
    static const std::vector<std::string> categories{
        "addressbook", "ambientLight", "apn", "audio", "bluetooth", "car", "centralDataCollector",
        "climateSettings", "connectivity", "dataCollector", "driverAssistanceSystem", "exteriourLight",
        "externalDevice", "garageOpener", "interiourLight", "logbookCar", "logbookPersonal", "media",
        "multimedia", "mediaAll", "messagingEmail", "messagingOther", "messagingSMS", "messagingWebApp",
        "navigation", "navMemory", "navPOI", "navSettings", "nfc", "office", "online", "onlineData",
        "onlineMedia", "onlineMediaPresets", "onlineRadio", "onlineRadioPresets", "onlineTV", "onlineTVPresets",
        "onlineUpdate", "personalisation", "phone", "phoneBook", "phoneBox", "pictureViewer", "privacy",
        "radioPresets", "rearSeatEntertainment", "remoteFunctions", "screenViewer", "sdis",
        "smartPhoneAppInterface", "smartPhoneInterface", "speech", "lapwatchCar", "lapwatchPersonal",
        "swarmData", "systemLanguage", "tone", "touchscreenKeyboard", "trackBatteryWirelessChargingPad",
        "tuner", "tvAV", "tvPresets", "userHints", "userLoginData", "webApp", "webApps", "wifi", "wizard",
        "phoneConnectionManagement", "eCharging"};
    return categories;
}

// These five reasons appear in this order as the restrictionReason enum.
const std::vector<std::string>& restrictionReasons() {
    static const std::vector<std::string> reasons{"authWithPhysicalKeyRequired", "dataUpdate",
                                                  "emergencyAssistActive", "profileChangeInProgress", "speed"};
    return reasons;
}

// Initialization of a function-local static runs once, even with concurrent first calls. Every
// later call returns the same string object.
const std::string& resetsSpec() {
    static const std::string text = buildResetsSpec();
    return text;
}

const std::string& timeSettingsSpec() {
    static const std::string text = buildTimeSettingsSpec();
    return text;
}

const std::string& timesSpec() {
    static const std::string text = buildTimesSpec();
    return text;
}

// Building this text calls resetsSpec(), so the resets text is built first if it does not exist
// yet. It is then nested as the value of "resets".
const std::string& factoryResetServiceSpec() {
    static const std::string text = std::string(R"({"name":"FactoryReset","description":")") +
                                    FACTORY_RESET_DESCRIPTION + R"(","resets":)" + resetsSpec() + "}";
    return text;
}

// The timeSettings text and then the times text are nested under their resource names, after the
// name and description.
const std::string& timeServiceSpec() {
    static const std::string text = std::string(R"({"name":"Time","description":")") + TIME_DESCRIPTION +
                                    R"(","timeSettings":)" + timeSettingsSpec() + R"(,"times":)" + timesSpec() + "}";
    return text;
}

}  // namespace HORATexts
}  // namespace DBData
}  // namespace Nubo
