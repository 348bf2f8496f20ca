/*
 * Turns core message-type, time-output message-type and service-resource enum values into text for
 * logs. The two messageTypeName overloads return string literals or nullptr, so a caller must
 * check for null before printing. The stream operator never yields null and falls back to the
 * numeric value.
 */
#include "hora/CoreMessageTypes.h"

#include <map>
#include <string>

namespace hora {

// Each listed core type maps to a literal spelled like its enumerator; SERVICE_DATA_PUBLISH_EVENT
// gives nullptr.
const char* messageTypeName(MessageTypeCore type) {
    switch (type) {
        case MessageTypeCore::UNKNOWN: return "UNKNOWN";
        case MessageTypeCore::STOP: return "STOP";
        case MessageTypeCore::PROVIDE_NUBO_SERVICE: return "PROVIDE_NUBO_SERVICE";
        case MessageTypeCore::HEALTH: return "HEALTH";
        case MessageTypeCore::SERVICE_DATA_SENT_EVENT: return "SERVICE_DATA_SENT_EVENT";
        case MessageTypeCore::SERVICE_DATA_RECEIVED_EVENT: return "SERVICE_DATA_RECEIVED_EVENT";
        case MessageTypeCore::SERVICE_DATA_DEBOUNCE_ERROR_TIMEOUT_EVENT:
            return "SERVICE_DATA_DEBOUNCE_ERROR_TIMEOUT_EVENT";
        case MessageTypeCore::SERVICE_DATA_PUBLISH_EVENT: return nullptr;
    }
    // Reached only for a value that matches no case, e.g. one cast from an integer outside the
    // enumerators; such values give nullptr too.
    return nullptr;
}

// Unlike the core overload, these names use spaces where the enumerators use underscores, e.g.
// PUBLISH_TIMES becomes "PUBLISH TIMES".
const char* messageTypeName(MessageTypeServiceTimeOutput type) {
    switch (type) {
        case MessageTypeServiceTimeOutput::UNKNOWN: return "UNKNOWN";
        case MessageTypeServiceTimeOutput::STOP: return "STOP";
        case MessageTypeServiceTimeOutput::PUBLISH_TIMES: return "PUBLISH TIMES";
        case MessageTypeServiceTimeOutput::PUBLISH_TIME_SETTINGS: return "PUBLISH TIME SETTINGS";
        case MessageTypeServiceTimeOutput::PUBLISH_FACTORY_RESET: return "PUBLISH FACTORY RESET";
    }
    return nullptr;
}

zd::log::LogStream& operator<<(zd::log::LogStream& stream, HORAServiceResource resource) {
    // Built on first use; the initialisation of a function-local static is thread-safe.
    static const std::map<HORAServiceResource, std::string> names = {
        {HORAServiceResource::UNKNOWN, "UNKNOWN"},
        {HORAServiceResource::TIMES, "TIMES"},
        {HORAServiceResource::STANDBY_TIME, "STANDBY_TIME"},
        {HORAServiceResource::CUSTOMER_OFFSET, "CUSTOMER_OFFSET"},
        {HORAServiceResource::NEXT_DSTCHANGE, "NEXT_DSTCHANGE"},
        {HORAServiceResource::TS_AT_REQUEST, "TS_AT_REQUEST"},
        {HORAServiceResource::TS_AT_RESPONSE, "TS_AT_RESPONSE"},
        {HORAServiceResource::TIMEZONE_INFORMATION, "TIMEZONE_INFORMATION"},
        {HORAServiceResource::VAT_AT_REQUEST, "VAT_AT_REQUEST"},
        {HORAServiceResource::VAT_AT_RESPONSE, "VAT_AT_RESPONSE"},
        {HORAServiceResource::CERTIFICATE, "CERTIFICATE"},
    };
    // A resource missing from the table, such as one cast from the integer 42, is printed as the
    // number 42 rather than a name.
    const auto found = names.find(resource);
    if (found != names.end()) {
        stream << found->second;
    } else {
        stream << static_cast<unsigned int>(resource);
    }
    return stream;
}

}  // namespace hora
