#pragma once
// The listening socket of one NuBo HTTP server.

#include <string>

#include <Poco/Net/ServerSocket.h>
#include <Poco/SharedPtr.h>

namespace Nubo {
namespace Net {

class ClientConnectionManager;
class ServerSocketImpl;

/// A Poco server socket whose implementation is always a
/// `Nubo::Net::ServerSocketImpl`.
class ServerSocket : public Poco::Net::ServerSocket {
public:
    /// Binds `address` and `port` with address reuse (no port reuse, so a
    /// second process cannot share the port) and listens. Binding and
    /// listening errors are thrown.
    ServerSocket(const Poco::SharedPtr<ClientConnectionManager>& manager, const std::string& address,
                 unsigned short port, int backlog);
    /// Wraps `impl`, taking over its reference.
    explicit ServerSocket(ServerSocketImpl* impl);
    ~ServerSocket() override;

    /// Throws `Poco::BugcheckException` when the implementation is of another
    /// kind.
    void init(const Poco::SharedPtr<ClientConnectionManager>& manager, const std::string& address,
              unsigned short port, int backlog);
};

}  // namespace Net
}  // namespace Nubo
