#pragma once
// The socket implementation of the NuBo servers: admits, records and forgets
// client connections.

#include <Poco/Mutex.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocketImpl.h>
#include <Poco/SharedPtr.h>

#include "Nubo/Net/ClientConnectionInformation.h"

namespace Nubo {
namespace Net {

class ClientConnectionManager;

/// Serves as the listening socket and as the socket of every connection it
/// accepts. A connection is accepted only when the connection manager is
/// ready and has room; it is recorded in the manager's table, and its
/// `close()` removes it again. A refused client's TCP connection is accepted
/// and closed at once, without an HTTP answer: `acceptConnection` throws
/// `Poco::Net::ConnectionRefusedException` (or
/// `Poco::Net::ConnectionAbortedException`) after closing it.
///
/// Thread safety: `acceptConnection` runs on the HTTP server's acceptor
/// thread; `close` on whichever thread ends the connection.
class ServerSocketImpl : public Poco::Net::StreamSocketImpl {
public:
    ServerSocketImpl();
    /// Takes over an accepted descriptor; throws the library's socket error
    /// (closing the descriptor) when the system cannot tell its peer.
    explicit ServerSocketImpl(poco_socket_t fd);

    /// The manager that admits connections; set once before listening.
    void setConnectionManager(const Poco::SharedPtr<ClientConnectionManager>& manager);

    Poco::Net::SocketImpl* acceptConnection(Poco::Net::SocketAddress& clientAddress) override;
    void close() override;
    /// The peer address taken when the socket was made, valid after close.
    Poco::Net::SocketAddress peerAddress() override;
    bool secure() const override;

    /// A new connection socket for an accepted descriptor.
    virtual ServerSocketImpl* createConnectionSocket(poco_socket_t fd, const ClientConnectionInformation& info) const;

protected:
    ~ServerSocketImpl() override;

private:
    static void closeDescriptor(poco_socket_t fd);

    Poco::FastMutex m_managerMutex;
    Poco::FastMutex m_closeMutex;
    Poco::SharedPtr<ClientConnectionManager> m_connectionManager;
    Poco::Net::SocketAddress m_peer;
    Poco::Net::SocketAddress m_local;
};

}  // namespace Net
}  // namespace Nubo
