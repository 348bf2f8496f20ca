/*
 * Defines the binding's trace incidents as small value types that nlohmann::json can convert. Each
 * tag in `kinds` has only a name and a fixed log level. The templates below combine a tag with the
 * fields that a kind of incident carries, copy the tag's level into their own static `level`, and
 * give a `to_json` overload that nlohmann finds by argument-dependent lookup. Most overloads start
 * from `service_incident_json` and add numbered entries. Six incidents with their own field sets
 * are plain structs, each with a declared `to_json`. The aliases at the end bind each tag to its
 * shape.
 */
#pragma once
// The incidents of binding trace records: each kind names itself in "1_id",
// identifies where it happened, and has a fixed log level.

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "ac/com/cpp_binding/Service_info.h"
#include "ara/log/logging.h"

namespace ac {
namespace com {
namespace cpp_binding {
namespace log {

/// {"1_id":"Service_id","string":<name>}
nlohmann::json service_id_json(const std::string& service_id);
/// {"1_id":"Instance_id","2_string":<id>}
nlohmann::json instance_id_json(const std::string& instance_id);
/// {"1_id":"Service_handle","2_service_id":...,"3_instance_id":...}, the
/// form of a found handle in "Find_service_result".
nlohmann::json service_handle_json(const Service_info& service);

namespace incidents {

namespace kinds {
using L = ara::log::LogLevel;
// clang-format off
struct Service_skeleton_constructed { static constexpr const char* name = "Service_skeleton_constructed"; static constexpr L level = L::kInfo; };
// The tag holds only a name and a level; the field set comes from whichever template an alias at
// the end of the namespace pairs it with. Two tags can share a shape, such as this one and
// Service_skeleton_constructed.
struct Service_proxy_constructed { static constexpr const char* name = "Service_proxy_constructed"; static constexpr L level = L::kInfo; };
struct Offer_service { static constexpr const char* name = "Offer_service"; static constexpr L level = L::kInfo; };
struct Stop_offer_service { static constexpr const char* name = "Stop_offer_service"; static constexpr L level = L::kInfo; };
// The debug level belongs to the tag, so every sent notification logged through Event_update_tx
// gets it, whatever the event.
struct Event_update_tx { static constexpr const char* name = "Event_update_tx"; static constexpr L level = L::kDebug; };
struct Event_update_tx_unicast { static constexpr const char* name = "Event_update_tx_unicast"; static constexpr L level = L::kDebug; };
struct Event_request_update_err { static constexpr const char* name = "Event_request_update_err"; static constexpr L level = L::kError; };
// No alias uses this tag. The plain struct Method_call_request_process reads only its level, so
// changing the level here changes that struct's level too.
struct Method_call_request_process { static constexpr const char* name = "Method_call_request_process"; static constexpr L level = L::kVerbose; };
struct Method_call_request_err { static constexpr const char* name = "Method_call_request_err"; static constexpr L level = L::kError; };
// Every tag whose name ends in "_exception" and that is used for a handler is at kFatal.
// Method_call_deserializer_exception and Event_deserialize_exception stay at kError.
struct Method_call_request_exception { static constexpr const char* name = "Method_call_request_exception"; static constexpr L level = L::kFatal; };
struct Field_get_handler_exception { static constexpr const char* name = "Field_get_handler_exception"; static constexpr L level = L::kFatal; };
struct Field_set_handler_exception { static constexpr const char* name = "Field_set_handler_exception"; static constexpr L level = L::kFatal; };
struct Find_service_result { static constexpr const char* name = "Find_service_result"; static constexpr L level = L::kInfo; };
struct Find_service_handler_exception { static constexpr const char* name = "Find_service_handler_exception"; static constexpr L level = L::kFatal; };
struct Field_subscribe { static constexpr const char* name = "Field_subscribe"; static constexpr L level = L::kInfo; };
struct Field_unsubscribe { static constexpr const char* name = "Field_unsubscribe"; static constexpr L level = L::kInfo; };
struct Event_subscribe_with_cache_size_zero { static constexpr const char* name = "Event_subscribe_with_cache_size_zero"; static constexpr L level = L::kError; };
struct Event_subscribe_with_cache_size_bigger_than_queue_length { static constexpr const char* name = "Event_subscribe_with_cache_size_bigger_than_queue_length"; static constexpr L level = L::kError; };
struct Event_state_handler_exception { static constexpr const char* name = "Event_state_handler_exception"; static constexpr L level = L::kFatal; };
struct Event_update_rx { static constexpr const char* name = "Event_update_rx"; static constexpr L level = L::kDebug; };
struct Event_deserialize_exception { static constexpr const char* name = "Event_deserialize_exception"; static constexpr L level = L::kError; };
struct Event_receive_handler { static constexpr const char* name = "Event_receive_handler"; static constexpr L level = L::kDebug; };
struct Event_receive_handler_exception { static constexpr const char* name = "Event_receive_handler_exception"; static constexpr L level = L::kFatal; };
struct Method_call_request_tx { static constexpr const char* name = "Method_call_request_tx"; static constexpr L level = L::kDebug; };
struct Method_call_request_cancelled { static constexpr const char* name = "Method_call_request_cancelled"; static constexpr L level = L::kInfo; };
struct Method_call_response_rx { static constexpr const char* name = "Method_call_response_rx"; static constexpr L level = L::kDebug; };
struct Method_call_deserializer_exception { static constexpr const char* name = "Method_call_deserializer_exception"; static constexpr L level = L::kError; };
struct Method_call_response_invalid_code { static constexpr const char* name = "Method_call_response_invalid_code"; static constexpr L level = L::kError; };
// clang-format on
}  // namespace kinds

/// "1_id" and the service: S = "1_id", "2_service_id", "3_instance_id".
nlohmann::json service_incident_json(const char* name, const Service_info& service);

/// S.
template <class Kind>
struct Service_incident {
    // Code that holds only the incident type can read the level as `Service_incident<K>::level`
    // without naming the tag. Every shape below repeats this member.
    static constexpr ara::log::LogLevel level = Kind::level;
    Service_info service;
};
template <class Kind>
void to_json(nlohmann::json& j, const Service_incident<Kind>& i) {
    // The key "1_id" gets the tag's name, so the same struct layout logs as Offer_service or
    // Stop_offer_service depending on the alias used.
    j = service_incident_json(Kind::name, i.service);
}

/// S, "4_struct4bytes", "5_utf8simple" (both "1" in this program).
template <class Kind>
struct Constructed_incident {
    static constexpr ara::log::LogLevel level = Kind::level;
    Service_info service;
    bool struct4bytes = true;
    bool utf8simple = true;
};
template <class Kind>
void to_json(nlohmann::json& j, const Constructed_incident<Kind>& i) {
    // Assigning `j` replaces whatever it held, so this assignment must come before the two extra
    // keys below, or they would be lost.
    j = service_incident_json(Kind::name, i.service);
    // Written as the strings "1" or "0", not as JSON booleans. With the defaults, both entries
    // read "1".
    j["4_struct4bytes"] = i.struct4bytes ? "1" : "0";
    j["5_utf8simple"] = i.utf8simple ? "1" : "0";
}

/// S, "4_event_id".
template <class Kind>
struct Event_incident {
    static constexpr ara::log::LogLevel level = Kind::level;
    Service_info service;
    std::uint16_t event_id = 0;
};
template <class Kind>
void to_json(nlohmann::json& j, const Event_incident<Kind>& i) {
    j = service_incident_json(Kind::name, i.service);
    // The 16-bit id is stored as a JSON number. For example, 0x8001 appears as 32769.
    j["4_event_id"] = i.event_id;
}

/// "1_id", "2_Event_id" only: sent notifications carry no service.
template <class Kind>
struct Event_update_incident {
    static constexpr ara::log::LogLevel level = Kind::level;
    std::uint16_t event_id = 0;
};
template <class Kind>
void to_json(nlohmann::json& j, const Event_update_incident<Kind>& i) {
    // Resets `j` to an empty object because no service helper builds it here. The event id then
    // takes the "2_" slot that a service id holds elsewhere.
    j = nlohmann::json::object();
    j["1_id"] = Kind::name;
    j["2_Event_id"] = i.event_id;
}

/// S, "4_method_id".
template <class Kind>
struct Method_incident {
    static constexpr ara::log::LogLevel level = Kind::level;
    Service_info service;
    std::uint16_t method_id = 0;
};
template <class Kind>
void to_json(nlohmann::json& j, const Method_incident<Kind>& i) {
    // nlohmann's default object keeps keys in sorted order, so the numeric prefixes "1_" to "5_"
    // keep the entries in the intended sequence.
    j = service_incident_json(Kind::name, i.service);
    j["4_method_id"] = i.method_id;
}

/// S, "4_method_id", "5_error_code".
template <class Kind>
struct Method_error_incident {
    static constexpr ara::log::LogLevel level = Kind::level;
    Service_info service;
    std::uint16_t method_id = 0;
    std::uint8_t error_code = 0;
};
template <class Kind>
void to_json(nlohmann::json& j, const Method_error_incident<Kind>& i) {
    j = service_incident_json(Kind::name, i.service);
    j["4_method_id"] = i.method_id;
    // `std::uint8_t` is converted as an unsigned number, not as a character, so return code 3 is
    // written as 3.
    j["5_error_code"] = i.error_code;
}

/// S, "4_method_id", "5_method_call_id".
struct Method_call_request_process {
    // Takes the level from the tag rather than fixing it here, so this struct and the tag table
    // cannot disagree.
    static constexpr ara::log::LogLevel level = kinds::Method_call_request_process::level;
    Service_info service;
    std::uint16_t method_id = 0;
    // Sits beside `method_id` so that the processing record of one call can be told apart from
    // other calls of the same method.
    std::uint16_t method_call_id = 0;
};
void to_json(nlohmann::json& j, const Method_call_request_process& i);

/// S, "4_method_id", "5_method_call_id", "6_error_code".
struct Method_call_response_tx {
    // This incident has no tag in `kinds`; its level is set only here.
    static constexpr ara::log::LogLevel level = ara::log::LogLevel::kDebug;
    Service_info service;
    std::uint16_t method_id = 0;
    std::uint16_t method_call_id = 0;
    std::uint8_t error_code = 0;
};
void to_json(nlohmann::json& j, const Method_call_response_tx& i);

/// "1_id", "2_instance_id" (an Instance_id object).
struct Service_instantiation_error {
    static constexpr ara::log::LogLevel level = ara::log::LogLevel::kFatal;
    // Holds a plain instance id and no Service_info.
    std::string instance_id;
};
void to_json(nlohmann::json& j, const Service_instantiation_error& i);

/// S, "4_time".
struct Find_service_handler_performance {
    // kWarn, like Event_receive_handler_performance, whereas the exception incidents of the same
    // handlers are kFatal.
    static constexpr ara::log::LogLevel level = ara::log::LogLevel::kWarn;
    Service_info service;
    std::uint64_t time = 0;
};
void to_json(nlohmann::json& j, const Find_service_handler_performance& i);

/// S, "4_event_id", "5_time".
struct Event_receive_handler_performance {
    static constexpr ara::log::LogLevel level = ara::log::LogLevel::kWarn;
    Service_info service;
    // Names the event whose receive handler `time` was measured for.
    std::uint16_t event_id = 0;
    std::uint64_t time = 0;
};
void to_json(nlohmann::json& j, const Event_receive_handler_performance& i);

using Service_skeleton_constructed = Constructed_incident<kinds::Service_skeleton_constructed>;
using Service_proxy_constructed = Constructed_incident<kinds::Service_proxy_constructed>;
using Offer_service = Service_incident<kinds::Offer_service>;
using Stop_offer_service = Service_incident<kinds::Stop_offer_service>;
using Find_service_result = Service_incident<kinds::Find_service_result>;
using Find_service_handler_exception = Service_incident<kinds::Find_service_handler_exception>;
using Event_update_tx = Event_update_incident<kinds::Event_update_tx>;
using Event_update_tx_unicast = Event_update_incident<kinds::Event_update_tx_unicast>;
using Event_request_update_err = Event_incident<kinds::Event_request_update_err>;
using Field_get_handler_exception = Event_incident<kinds::Field_get_handler_exception>;
using Field_set_handler_exception = Event_incident<kinds::Field_set_handler_exception>;
using Field_subscribe = Event_incident<kinds::Field_subscribe>;
using Field_unsubscribe = Event_incident<kinds::Field_unsubscribe>;
using Event_subscribe_with_cache_size_zero = Event_incident<kinds::Event_subscribe_with_cache_size_zero>;
using Event_subscribe_with_cache_size_bigger_than_queue_length =
    Event_incident<kinds::Event_subscribe_with_cache_size_bigger_than_queue_length>;
using Event_state_handler_exception = Event_incident<kinds::Event_state_handler_exception>;
using Event_update_rx = Event_incident<kinds::Event_update_rx>;
using Event_deserialize_exception = Event_incident<kinds::Event_deserialize_exception>;
using Event_receive_handler = Event_incident<kinds::Event_receive_handler>;
using Event_receive_handler_exception = Event_incident<kinds::Event_receive_handler_exception>;
using Method_call_request_exception = Method_incident<kinds::Method_call_request_exception>;
using Method_call_request_tx = Method_incident<kinds::Method_call_request_tx>;
using Method_call_request_cancelled = Method_incident<kinds::Method_call_request_cancelled>;
using Method_call_request_err = Method_error_incident<kinds::Method_call_request_err>;
using Method_call_response_rx = Method_error_incident<kinds::Method_call_response_rx>;
using Method_call_deserializer_exception = Method_error_incident<kinds::Method_call_deserializer_exception>;
using Method_call_response_invalid_code = Method_error_incident<kinds::Method_call_response_invalid_code>;

}  // namespace incidents
}  // namespace log
}  // namespace cpp_binding
}  // namespace com
}  // namespace ac
