/*
 * One class serves as both the listening socket and each accepted connection. On the listening
 * side, acceptConnection asks the ClientConnectionManager whether to take a new peer, builds a
 * connection impl, registers it and passes the manager on to it; the connection's close removes it
 * again. poll in read mode waits on the listening descriptor and on an eventfd together, so
 * stopAccepting can wake an accept loop that is blocked. Connections feed the bytes they read into
 * a HeadScanner, which checkReceivedHead queries. The manager pointer, the scanner and close are
 * each guarded by their own mutex.
 */
#include "Nubo/Net/ServerSocketImpl.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include <Poco/Exception.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/Socket.h>
#include <Poco/Timestamp.h>

#include "DebugUtils.h"
#include "Http/HeadScanner.h"
#include "Nubo/Net/ClientConnectionManager.h"
#include "Nubo/Net/SocketFunctionImpl.h"
#include "NetLog.h"

namespace Nubo {
namespace Net {

ServerSocketImpl::ServerSocketImpl() = default;

// The addresses are stored here so that peerAddress and close can use them after the descriptor is
// gone. Only connections get a HeadScanner; the listening impl has none, so receiveBytes and
// checkReceivedHead skip it.
ServerSocketImpl::ServerSocketImpl(poco_socket_t fd) : Poco::Net::StreamSocketImpl(fd), m_heads(new HeadScanner) {
    m_peer = Poco::Net::SocketImpl::peerAddress();
    m_local = Poco::Net::SocketImpl::address();
}

ServerSocketImpl::~ServerSocketImpl() {
    // The last reference may go on another thread than the one that closed
    // the socket; Poco's count is not visible to thread checkers, this lock is.
    { Poco::FastMutex::ScopedLock lock(m_closeMutex); }
    try {
        close();
    } catch (...) {
        // A destructor must not throw; the descriptor is closed by the base.
    }
    // The eventfd belongs to this class, not to the base, so it is closed here.
    if (m_wakeFd >= 0) ::close(m_wakeFd);
}

void ServerSocketImpl::setConnectionManager(const Poco::SharedPtr<ClientConnectionManager>& manager) {
    Poco::FastMutex::ScopedLock lock(m_managerMutex);
    m_connectionManager = manager;
}

void ServerSocketImpl::closeDescriptor(poco_socket_t fd) { SocketFunctionImpl::close(fd); }

// The manager is copied under its lock so that a concurrent close or setConnectionManager cannot
// change it during the call. Each refusal after a successful accept closes the new descriptor
// before error throws, so no descriptor leaks.
Poco::Net::SocketImpl* ServerSocketImpl::acceptConnection(Poco::Net::SocketAddress& clientAddress) {
    if (sockfd() == POCO_INVALID_SOCKET) throw Poco::Net::InvalidSocketException();
    const Poco::Net::SocketAddress listening = address();
    DebugUtils::setThreadName("HttpSv" + std::to_string(listening.port()), "SSLServerSocketImpl::acceptConnection");
    Poco::SharedPtr<ClientConnectionManager> manager;
    {
        Poco::FastMutex::ScopedLock lock(m_managerMutex);
        manager = m_connectionManager;
    }
    if (manager.isNull()) throw Poco::NullPointerException("ClientConnectionManager is not available!");

    sockaddr_storage buffer{};
    socklen_t length = sizeof(buffer);
    int fd;
    do {
        // accept overwrites length, so it is reset on each retry after EINTR.
        length = sizeof(buffer);
        fd = SocketFunctionImpl::accept(sockfd(), reinterpret_cast<sockaddr*>(&buffer), &length);
    } while (fd < 0 && errno == EINTR);
    // The accept result comes first: a failed accept is reported as what it
    // is, and no invalid descriptor is closed.
    if (fd < 0) error();

    if (manager->isMaxConnectionCountReached()) {
        NET_LOG(3, "Socket limit reached, no connections accepted anymore.");
        closeDescriptor(fd);
        error(ECONNREFUSED, "Socket limit reached.");
    }

    clientAddress = Poco::Net::SocketAddress(reinterpret_cast<const sockaddr*>(&buffer), length);
    NET_LOG(7, "New connection from " + clientAddress.toString() + " to " + listening.toString());

    ClientConnectionInformation info;
    info.address = clientAddress;
    info.serverPort = listening.port();
    // Only non-loopback peers get the fixed type and id here; loopback peers keep the struct's
    // defaults.
    if (!clientAddress.host().isLoopback()) {
        info.clientType = 5;
        info.clientId = "unidentified external client";
    }

    if (!manager->isReadyForConnections()) {
        closeDescriptor(fd);
        error(ECONNREFUSED, "Not ready for connections yet.");
    }

    // A constructor that throws has closed the descriptor already.
    ServerSocketImpl* connection = createConnectionSocket(fd, info);
    if (connection == nullptr) {
        closeDescriptor(fd);
        error(ECONNABORTED, "Failed to create connection socket");
    }
    // Taken from the accepted socket, whose local address can differ from the listening one.
    info.serverAddress = connection->m_local;
    // The manager is handed to the connection only after addConnection succeeds. On a denial,
    // release lets its close find no manager, so a connection that was never added is never
    // removed.
    if (!manager->addConnection(info)) {
        connection->release();
        error(ECONNREFUSED, "New connection was denied.");
    }
    connection->setConnectionManager(manager);
    return connection;
}

void ServerSocketImpl::listen(int backlog) {
    Poco::Net::StreamSocketImpl::listen(backlog);
    // Creates the eventfd only once, however often listen runs. It is non-blocking, so
    // stopAccepting's write never waits.
    if (m_wakeFd >= 0) return;
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wakeFd < 0) error();
}

bool ServerSocketImpl::poll(const Poco::Timespan& timeout, int mode) {
    // Connections have no eventfd, and other modes go to the base class unchanged.
    if (m_wakeFd < 0 || mode != Poco::Net::Socket::SELECT_READ) {
        return Poco::Net::StreamSocketImpl::poll(timeout, mode);
    }
    if (m_acceptStopped.load()) {
        // The wake-up has been seen and the server's stop follows at once:
        // a millisecond's pause keeps its accept loop from spinning until then.
        ::poll(nullptr, 0, 1);
        return false;
    }
    pollfd waits[2] = {{sockfd(), POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
    Poco::Timespan remaining(timeout);
    int ready = 0;
    do {
        const Poco::Timestamp start;
        // The wait uses what is left of the timeout: with 1000 ms and an interrupt after 300 ms,
        // the next poll waits 700 ms.
        ready = ::poll(waits, 2, static_cast<int>(remaining.totalMilliseconds()));
        if (ready < 0 && errno == EINTR) {
            const Poco::Timespan waited(start.elapsed());
            remaining = waited < remaining ? remaining - waited : Poco::Timespan(0);
        }
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) error();
    // After a stop, the wake-up wins even if a connection is waiting.
    if (m_acceptStopped.load()) return false;
    return waits[0].revents != 0;
}

void ServerSocketImpl::stopAccepting() {
    // The flag is set before the write, so the poll that wakes sees it. The counter is never read,
    // so later polls take the early return above.
    m_acceptStopped = true;
    if (m_wakeFd < 0) return;
    const std::uint64_t one = 1;
    // A full counter still wakes: the descriptor stays readable.
    [[maybe_unused]] const ssize_t written = ::write(m_wakeFd, &one, sizeof(one));
}

ServerSocketImpl* ServerSocketImpl::createConnectionSocket(poco_socket_t fd, const ClientConnectionInformation&) const {
    return new ServerSocketImpl(fd);
}

// Swapping the manager out under its lock means only the first of two concurrent closes calls
// removeConnection.
void ServerSocketImpl::close() {
    Poco::FastMutex::ScopedLock closing(m_closeMutex);
    NET_LOG(8, "close ServerSocketImpl");
    // The connection may be closed by its user and by the release of its
    // last reference on different threads; only one of them removes it.
    Poco::SharedPtr<ClientConnectionManager> manager;
    {
        Poco::FastMutex::ScopedLock lock(m_managerMutex);
        manager.swap(m_connectionManager);
    }
    if (!manager.isNull()) {
        manager->removeConnection(m_peer, m_local);
    } else {
        NET_LOG(8, "closed without connection manager");
    }
    if (sockfd() != POCO_INVALID_SOCKET) {
        try {
            shutdown();
        } catch (const Poco::Exception& e) {
            NET_LOG(6, std::string("SSLServerSocket: shutdown caught \"") + e.name() + " - " + e.message() +
                           "\" (Socket probably already invalid.)");
        }
        Poco::Net::StreamSocketImpl::close();
    }
}

int ServerSocketImpl::receiveBytes(void* buffer, int length, int flags) {
    const int received = Poco::Net::StreamSocketImpl::receiveBytes(buffer, length, flags);
    // Peeked bytes are read again later, so they are not fed to the scanner; that would count them
    // twice.
    if (received > 0 && m_heads && (flags & MSG_PEEK) == 0) {
        Poco::FastMutex::ScopedLock lock(m_headMutex);
        m_heads->received(static_cast<const char*>(buffer), static_cast<std::size_t>(received));
    }
    return received;
}

// readAhead is how many received bytes lie past the head. With 120 received and 20 read ahead, the
// head must end at byte 100. If it does and the body length is known, scanning resumes after the
// body; otherwise it stops for good.
bool ServerSocketImpl::checkReceivedHead(std::size_t readAhead, std::optional<std::uint64_t> bodyLength) {
    if (!m_heads) return true;
    Poco::FastMutex::ScopedLock lock(m_headMutex);
    const std::uint64_t received = m_heads->receivedCount();
    const bool sound = readAhead <= received && m_heads->soundHeadEndingAt(received - readAhead);
    if (sound && bodyLength) {
        m_heads->skipToNextHead(*bodyLength);
    } else {
        m_heads->stop();
    }
    return sound;
}

// Returns the stored address, which is still valid after close.
Poco::Net::SocketAddress ServerSocketImpl::peerAddress() { return m_peer; }

bool ServerSocketImpl::secure() const { return false; }

}  // namespace Net
}  // namespace Nubo
