/*
 * Builds the JSON form of service log incidents. Service and instance ids become nested objects,
 * and most incidents start from a shared object with their name and service handle, to which each
 * to_json overload adds its own fields. Keys carry number prefixes so that nlohmann::json's
 * default object, which orders keys lexicographically, lists them in the intended order. The
 * to_json overloads let nlohmann::json convert an incident by plain assignment.
 */
#include "ac/com/cpp_binding/log/incidents.h"

namespace ac {
namespace com {
namespace cpp_binding {
namespace log {

nlohmann::json service_id_json(const std::string& service_id) {
    return nlohmann::json{{"1_id", "Service_id"}, {"string", service_id}};
}

nlohmann::json instance_id_json(const std::string& instance_id) {
    return nlohmann::json{{"1_id", "Instance_id"}, {"2_string", instance_id}};
}

nlohmann::json service_handle_json(const Service_info& service) {
    return nlohmann::json{{"1_id", "Service_handle"},
                          {"2_service_id", service_id_json(service.service_id)},
                          {"3_instance_id", instance_id_json(service.instance_id)}};
}

namespace incidents {

// This object holds keys 1 to 3, and callers add their fields from 4_ on. A new field needs the
// next free number to keep its place.
nlohmann::json service_incident_json(const char* name, const Service_info& service) {
    return nlohmann::json{{"1_id", name},
                          {"2_service_id", service_id_json(service.service_id)},
                          {"3_instance_id", instance_id_json(service.instance_id)}};
}

void to_json(nlohmann::json& j, const Method_call_request_process& i) {
    j = service_incident_json(kinds::Method_call_request_process::name, i.service);
    j["4_method_id"] = i.method_id;
    j["5_method_call_id"] = i.method_call_id;
}

void to_json(nlohmann::json& j, const Method_call_response_tx& i) {
    j = service_incident_json("Method_call_response_tx", i.service);
    j["4_method_id"] = i.method_id;
    j["5_method_call_id"] = i.method_call_id;
    j["6_error_code"] = i.error_code;
}

void to_json(nlohmann::json& j, const Service_instantiation_error& i) {
    // Only the instance id is written, under key 2_.
    j = nlohmann::json{{"1_id", "Service_instantiation_error"}, {"2_instance_id", instance_id_json(i.instance_id)}};
}

void to_json(nlohmann::json& j, const Find_service_handler_performance& i) {
    j = service_incident_json("Find_service_handler_performance", i.service);
    j["4_time"] = i.time;
}

void to_json(nlohmann::json& j, const Event_receive_handler_performance& i) {
    j = service_incident_json("Event_receive_handler_performance", i.service);
    j["4_event_id"] = i.event_id;
    j["5_time"] = i.time;
}

}  // namespace incidents
}  // namespace log
}  // namespace cpp_binding
}  // namespace com
}  // namespace ac
