#pragma once
// The process-wide table of client connections admitted by the NuBo servers.

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include <Poco/Mutex.h>
#include <Poco/Net/SocketAddress.h>

#include "OEMInterface/OEMTypes.h"
#include "Nubo/Net/ClientConnectionInformation.h"

namespace Nubo {
namespace Net {

/// One entry per admitted TCP connection, named by its client address and
/// its local (server) address, so that one client address connected to two
/// servers holds two entries. The total number of entries is limited.
///
/// The server sockets add an entry when they admit a connection and remove it
/// when the connection closes; the request dispatch stores the client's SWID;
/// the WebSocket layer reads the client kind. A kind or number still 0 is
/// asked of the OEM host on every read.
///
/// Thread safety: every operation may be called from any thread. The OEM
/// host is asked while the table lock is held; the host must not call back
/// into the manager.
class ClientConnectionManager {
public:
    struct ConnectionLimits {
        ConnectionLimits() : maxConnectionCountTotal(200) {}
        std::uint32_t maxConnectionCountTotal;
    };

    explicit ClientConnectionManager(const ConnectionLimits& limits = ConnectionLimits());
    virtual ~ClientConnectionManager();

    ClientConnectionManager(const ClientConnectionManager&) = delete;
    ClientConnectionManager& operator=(const ClientConnectionManager&) = delete;

    /// False until the first HTTP server has started.
    bool isReadyForConnections() const;
    void notifyServerHasBeenStarted();

    std::uint32_t getMaxConnectionCountTotal() const;
    /// The number of entries is at least the limit.
    bool isMaxConnectionCountReached() const;
    std::size_t getConnectionCount() const;

    /// Inserts the entry of `info` unless the connection is known (then true,
    /// entry unchanged); false, and nothing inserted, when the table is full.
    bool addConnection(const ClientConnectionInformation& info);
    void removeConnection(const Poco::Net::SocketAddress& client, const Poco::Net::SocketAddress& server);
    /// Replaces the entry of `info`'s connection unless it holds another SWID
    /// already: the first SWID a connection reports stays.
    bool updateClientData(const ClientConnectionInformation& info);
    /// Copies the entry of the connection into `info`; asks the OEM host for
    /// the client kind and number first when either is 0. Throws what that
    /// request throws, leaving the entry unchanged.
    bool getClientInfo(const Poco::Net::SocketAddress& client, const Poco::Net::SocketAddress& server,
                       ClientConnectionInformation& info) const;

    /// Asks the OEM host for the kind and number of a client; kind 5 and
    /// number 0 when the host gives no answer. Throws
    /// `Poco::NotFoundException` "No Access to OEM Dispatcher" without a
    /// dispatcher and `Poco::InvalidArgumentException` "unhandled client type"
    /// for a kind above 5.
    static NuBo_Ifc_ClientData_t requestClientData(unsigned short clientPort, const std::string& clientHost,
                                                   unsigned short serverPort);
    /// Asks the OEM host for the client's device identification (at most
    /// 1023 characters); empty when the host gives none.
    static std::string requestClientDeviceIdentification(unsigned short clientPort, const std::string& clientHost,
                                                         unsigned short serverPort);

private:
    using Key = std::pair<std::string, std::string>;
    static Key keyOf(const Poco::Net::SocketAddress& client, const Poco::Net::SocketAddress& server);

    std::atomic<bool> m_awaitingServerStart;
    ConnectionLimits m_limits;
    mutable Poco::Mutex m_tableMutex;
    mutable std::map<Key, ClientConnectionInformation> m_connections;
    std::atomic<std::size_t> m_count;
};

}  // namespace Net
}  // namespace Nubo
