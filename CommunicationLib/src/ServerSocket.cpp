/*
 * Wraps Poco's server socket around a ServerSocketImpl, so that every accepted connection passes
 * through the ClientConnectionManager. The first constructor makes its own impl, then binds and
 * listens through init. The manager is handed over before listen, so the impl has it by the time a
 * connection can be accepted.
 */
#include "Nubo/Net/ServerSocket.h"

#include <Poco/Exception.h>
#include <Poco/Net/SocketAddress.h>

#include "Nubo/Net/ClientConnectionManager.h"
#include "Nubo/Net/ServerSocketImpl.h"

namespace Nubo {
namespace Net {

ServerSocket::ServerSocket(const Poco::SharedPtr<ClientConnectionManager>& manager, const std::string& address,
                           unsigned short port, int backlog)
    : Poco::Net::ServerSocket(new ServerSocketImpl(), true) {
    init(manager, address, port, backlog);
}

ServerSocket::ServerSocket(ServerSocketImpl* impl) : Poco::Net::ServerSocket(impl, true) {}

ServerSocket::~ServerSocket() = default;

void ServerSocket::init(const Poco::SharedPtr<ClientConnectionManager>& manager, const std::string& address,
                        unsigned short port, int backlog) {
    // Throws a BugcheckException instead of going on when the impl is of another type.
    auto* own = dynamic_cast<ServerSocketImpl*>(impl());
    if (own == nullptr) throw Poco::BugcheckException("ServerSocket needs a Nubo::Net::ServerSocketImpl");
    own->setConnectionManager(manager);
    // Binds with address reuse on and port reuse off.
    own->bind(Poco::Net::SocketAddress(address, port), true, false);
    own->listen(backlog);
}

}  // namespace Net
}  // namespace Nubo
