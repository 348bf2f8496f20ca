#pragma once
// Proxy port of one found service instance: its service and instance texts,
// the trace target and the runtime's client port.
//
// Threading: built on the thread that builds the proxy; read from any thread.

#include <memory>

#include "ac/com/cpp_binding/proxy/Client_port.h"
#include "ac/com/cpp_binding/types.h"
#include "ac/com/log/Generic_logger.h"
#include "eb/com/runtime/Service_types.h"

namespace ac {
namespace com {
namespace cpp_binding {
namespace proxy {

class Rport {
public:
    /// Throws std::logic_error when no communication runtime exists.
    Rport(const eb::com::runtime::Service_handle& handle, connector::Service_interface_description description);
    virtual ~Rport() = default;
    Rport(const Rport&) = delete;
    Rport& operator=(const Rport&) = delete;

    const Service_info& service_info() const noexcept { return m_info; }
    ::ac::com::log::Generic_logger& logger() const noexcept { return m_logger; }
    const std::shared_ptr<Client_port>& client_port() const noexcept { return m_client_port; }
    connector::Service_interface_description description() const noexcept { return m_description; }

private:
    Service_info m_info;
    ::ac::com::log::Generic_logger& m_logger;
    std::shared_ptr<Client_port> m_client_port;
    connector::Service_interface_description m_description;
};

}  // namespace proxy
}  // namespace cpp_binding
}  // namespace com
}  // namespace ac
