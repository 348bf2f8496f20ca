#pragma once
// Service discovery with the start and the stop of each search traced:
// "Find_service_start" (with the search number) and "Find_service_stop".
//
// Threading: start on any thread. Stop on any thread; called from one of
// the search's own handler runs it does not wait for that run.

#include <string>
#include <utility>

#include "ac/com/cpp_binding/Find_service.h"

namespace ac {
namespace com {
namespace cpp_binding {
namespace log {
namespace incidents {

/// "1_id", "2_service_id" as {"1_id":"Service_id","2_char const*":<name>},
/// and "3_instance_id" unless the instance is empty.
struct Find_service_incident {
    static constexpr ara::log::LogLevel level = ara::log::LogLevel::kInfo;
    const char* name;
    std::string service_id;
    std::string instance_id;
};
inline void to_json(nlohmann::json& j, const Find_service_incident& i) {
    j = nlohmann::json{{"1_id", i.name}, {"2_service_id", {{"1_id", "Service_id"}, {"2_char const*", i.service_id}}}};
    if (!i.instance_id.empty()) j["3_instance_id"] = instance_id_json(i.instance_id);
}

}  // namespace incidents
}  // namespace log

/// Starts a search for instances of S (see Proxy_impl::start_find_service).
template <class S>
Find_service_handle start_find_service_traced(
    std::function<void(std::vector<typename proxy::Proxy_impl<S>::Handle_type>)> handler,
    const eb::com::runtime::Instance_id& instance, ::ac::com::log::Generic_logger& logger) {
    Find_service_handle handle = proxy::Proxy_impl<S>::start_find_service(std::move(handler), instance, logger);
    logger.trace(log::incidents::Find_service_incident{"Find_service_start", Service_traits<S>::interface_name,
                                                      instance.to_string()},
                 std::to_string(handle.id));
    return handle;
}

/// Stops a search: its strand runs what is queued and takes no more, then
/// the search ends; its handler is not called afterwards.
template <class S>
void stop_find_service_traced(Find_service_handle handle, ::ac::com::log::Generic_logger& logger) {
    logger.trace(log::incidents::Find_service_incident{"Find_service_stop", Service_traits<S>::interface_name, ""});
    if (handle.strand) handle.strand->internal_wait();
    handle.subscription.reset();
    handle.strand.reset();
}

}  // namespace cpp_binding
}  // namespace com
}  // namespace ac
