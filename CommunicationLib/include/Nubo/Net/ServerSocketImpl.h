#pragma once
// The socket implementation of the NuBo servers: admits, records and forgets
// client connections.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include <Poco/Mutex.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocketImpl.h>
#include <Poco/SharedPtr.h>

#include "Nubo/Net/ClientConnectionInformation.h"

namespace Nubo {
namespace Net {

class ClientConnectionManager;
class HeadScanner;

/// Serves as the listening socket and as the socket of every connection it
/// accepts. A connection is accepted only when the connection manager is
/// ready and has room; it is recorded in the manager's table, and its
/// `close()` removes it again. A refused client's TCP connection is accepted
/// and closed at once, without an HTTP answer: `acceptConnection` throws
/// `Poco::Net::ConnectionRefusedException` (or
/// `Poco::Net::ConnectionAbortedException`) after closing it.
///
/// As a connection's socket it follows the request heads as they arrive,
/// before the HTTP library parses them (`checkReceivedHead`).
///
/// As the listening socket it can be woken: the HTTP server's acceptor waits
/// for connections in `poll` periods of a quarter second and looks at its
/// stop only between them; `stopAccepting` ends the wait at once.
///
/// Thread safety: `acceptConnection` and `poll` run on the HTTP server's
/// acceptor thread; `stopAccepting` on the thread that stops the server;
/// `close` on whichever thread ends the connection.
class ServerSocketImpl : public Poco::Net::StreamSocketImpl {
public:
    ServerSocketImpl();
    /// Takes over an accepted descriptor; throws the library's socket error
    /// (closing the descriptor) when the system cannot tell its peer.
    explicit ServerSocketImpl(poco_socket_t fd);

    /// The manager that admits connections; set once before listening.
    void setConnectionManager(const Poco::SharedPtr<ClientConnectionManager>& manager);

    Poco::Net::SocketImpl* acceptConnection(Poco::Net::SocketAddress& clientAddress) override;
    /// Listens and makes the wake-up that `stopAccepting` uses.
    void listen(int backlog = 64) override;
    /// A wait for a connection on the listening socket also ends when
    /// `stopAccepting` is called; from then on no connection is reported.
    bool poll(const Poco::Timespan& timeout, int mode) override;
    /// Ends the acceptor's wait for connections for good; called right
    /// before its server is stopped, so that the stop need not wait out the
    /// acceptor's poll period.
    void stopAccepting();
    void close() override;
    /// The peer address taken when the socket was made, valid after close.
    Poco::Net::SocketAddress peerAddress() override;
    bool secure() const override;

    /// Receives as the base does; a connection's socket follows what it
    /// receives for request heads.
    int receiveBytes(void* buffer, int length, int flags = 0) override;
    using Poco::Net::StreamSocketImpl::receiveBytes;

    /// For the request head that the connection's HTTP session has just
    /// parsed, leaving `readAhead` received bytes unread behind it: whether
    /// every line of it was a header field with a token for its name and it
    /// ended where the session found its end. The next head is then looked
    /// for `bodyLength` bytes behind it, or none is when `bodyLength` is
    /// empty (the connection ends, or carries no more requests). True on a
    /// socket that follows no heads (the listening socket).
    bool checkReceivedHead(std::size_t readAhead, std::optional<std::uint64_t> bodyLength);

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
    /// The listening socket's wake-up (an event descriptor), made by
    /// `listen` before the acceptor runs; -1 on connection sockets.
    int m_wakeFd = -1;
    std::atomic<bool> m_acceptStopped{false};
    /// A connection's heads; none on the listening socket.
    Poco::FastMutex m_headMutex;
    std::unique_ptr<HeadScanner> m_heads;
};

}  // namespace Net
}  // namespace Nubo
