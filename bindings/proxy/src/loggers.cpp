/*
 * Holds the one trace target that proxies and service searches share, builds a proxy port from a
 * found instance, and gives found instances their trace form. Both logger() functions return the
 * same object.
 */
#include "ac/com/log/Generic_logger.h"
#include "ac/com/cpp_binding/log/incidents.h"
#include "ac/com/cpp_binding/proxy/Rport.h"
#include "ac/com/runtime/Component_singleton.h"
#include "eb/com/runtime/Service_handle_json.h"

namespace ac {
namespace com {
namespace cpp_binding {

::ac::com::log::Generic_logger& logger() {
    // Built once on the first call and kept until the process ends, so the reference each Rport
    // holds stays valid.
    static ::ac::com::log::Generic_logger instance(ara::log::CreateLogger("ACOM", "communication binding"));
    return instance;
}

namespace proxy {

Rport::Rport(const eb::com::runtime::Service_handle& handle, connector::Service_interface_description description)
    : m_info{handle.service_id(), handle.instance_id()},
      m_logger(cpp_binding::logger()),
      m_client_port(runtime::Component_singleton::client_port(handle)),
      m_description(description) {}

}  // namespace proxy
}  // namespace cpp_binding
}  // namespace com
}  // namespace ac

namespace ara {
namespace com {
ac::com::log::Generic_logger& logger() { return ac::com::cpp_binding::logger(); }
}  // namespace com
}  // namespace ara

namespace eb {
namespace com {
namespace runtime {
// Placed in the handle's own namespace so nlohmann::json finds it by argument-dependent lookup.
void to_json(nlohmann::json& j, const Service_handle& handle) {
    j = ac::com::cpp_binding::log::service_handle_json(
        ac::com::cpp_binding::Service_info{handle.service_id(), handle.instance_id()});
}
}  // namespace runtime
}  // namespace com
}  // namespace eb
