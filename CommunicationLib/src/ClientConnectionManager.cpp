/*
 * Keeps a table of client connections keyed by the text of the client and server addresses,
 * guarded by one mutex. The table's size is mirrored in an atomic counter, so the limit check and
 * the count can be read without the lock. Connections are added up to a total limit, removed and
 * updated, and an update may never replace a SWID once one is set. Reading a connection's
 * information fills in a missing client type or id on first access by calling requestClientData
 * and storing the answer in the table. A separate flag stays set until the server reports that it
 * has started.
 */
#include "Nubo/Net/ClientConnectionManager.h"

#include "NetLog.h"

namespace Nubo {
namespace Net {

std::string ClientConnectionInformation::toString() const {
    return address.toString() + " - id " + clientId + ", type " + std::to_string(clientType) + ", srv port " +
           std::to_string(serverPort);
}

ClientConnectionManager::ClientConnectionManager(const ConnectionLimits& limits)
    : m_awaitingServerStart(true), m_limits(limits), m_count(0) {}

ClientConnectionManager::~ClientConnectionManager() {
    Poco::Mutex::ScopedLock lock(m_tableMutex);
    m_connections.clear();
    m_count = 0;
}

bool ClientConnectionManager::isReadyForConnections() const { return !m_awaitingServerStart.load(); }

void ClientConnectionManager::notifyServerHasBeenStarted() { m_awaitingServerStart = false; }

std::uint32_t ClientConnectionManager::getMaxConnectionCountTotal() const { return m_limits.maxConnectionCountTotal; }

// Reads the atomic mirror without the lock, so the answer may not yet reflect an add or remove
// running at the same moment; addConnection checks the table itself under the lock.
bool ClientConnectionManager::isMaxConnectionCountReached() const {
    return m_count.load() >= m_limits.maxConnectionCountTotal;
}

std::size_t ClientConnectionManager::getConnectionCount() const { return m_count.load(); }

// Both addresses go into the key, so one client address connected to two server addresses makes
// two entries, for example ("[::1]:5000", "[::1]:8080") and ("[::1]:5000", "[::1]:9090").
ClientConnectionManager::Key ClientConnectionManager::keyOf(const Poco::Net::SocketAddress& client,
                                                            const Poco::Net::SocketAddress& server) {
    return Key(client.toString(), server.toString());
}

bool ClientConnectionManager::addConnection(const ClientConnectionInformation& info) {
    NET_LOG(8, "ClientConnectionManager::addConnection");
    Poco::Mutex::ScopedLock lock(m_tableMutex);
    const Key key = keyOf(info.address, info.serverAddress);
    // A key already present counts as success and leaves the stored information as it was.
    if (m_connections.count(key) != 0) return true;
    if (m_connections.size() >= m_limits.maxConnectionCountTotal) {
        NET_LOG(4, "ClientConnectionManager.addClient: reached maximum number of total connections");
        return false;
    }
    m_connections.emplace(key, info);
    // The counter is set from the table size rather than incremented, so it cannot drift from the
    // table.
    m_count = m_connections.size();
    return true;
}

void ClientConnectionManager::removeConnection(const Poco::Net::SocketAddress& client,
                                               const Poco::Net::SocketAddress& server) {
    NET_LOG(8, "ClientConnectionManager::removeConnection");
    Poco::Mutex::ScopedLock lock(m_tableMutex);
    if (m_connections.erase(keyOf(client, server)) == 0) {
        NET_LOG(7, "No connection information found.");
        return;
    }
    m_count = m_connections.size();
}

bool ClientConnectionManager::updateClientData(const ClientConnectionInformation& info) {
    NET_LOG(8, "ClientConnectionManager::updateClientData");
    Poco::Mutex::ScopedLock lock(m_tableMutex);
    auto it = m_connections.find(keyOf(info.address, info.serverAddress));
    if (it == m_connections.end()) {
        NET_LOG(7, "No connection information found.");
        return false;
    }
    // An empty stored SWID accepts any new one; once a SWID is set, only an update carrying the
    // same SWID is taken, and then the whole entry is replaced.
    if (!it->second.swid.empty() && it->second.swid != info.swid) {
        NET_LOG(3, "Unable to overwrite SWID! Deny update of connection info for " + info.address.toString());
        return false;
    }
    it->second = info;
    return true;
}

bool ClientConnectionManager::getClientInfo(const Poco::Net::SocketAddress& client,
                                            const Poco::Net::SocketAddress& server,
                                            ClientConnectionInformation& info) const {
    NET_LOG(8, "ClientConnectionManager::getClientInfo");
    Poco::Mutex::ScopedLock lock(m_tableMutex);
    auto it = m_connections.find(keyOf(client, server));
    if (it == m_connections.end()) {
        NET_LOG(3, "ClientConnectionManager.getClientInfo: client connection not found");
        return false;
    }
    ClientConnectionInformation& entry = it->second;
    // The cached entry is used only when both type and id are non-zero. Otherwise the client data
    // is requested with the client's port and host and the server port, then written into the
    // table, so later calls take the cached branch unless the answer was zero again.
    if (entry.clientType != 0 && entry.clientIdValue != 0) {
        NET_LOG(8, "Client info: " + entry.toString());
    } else {
        const NuBo_Ifc_ClientData_t data =
            requestClientData(entry.address.port(), entry.address.host().toString(), entry.serverPort);
        entry.clientType = data.clientKind;
        entry.clientIdValue = data.clientNumber;
        entry.clientId = std::to_string(data.clientNumber);
        NET_LOG(6, "ClientConnectionManager.getClientInfo: Received client info - " + entry.toString());
    }
    // The caller gets a copy of the entry; info is left untouched whenever false is returned.
    info = entry;
    return true;
}

}  // namespace Net
}  // namespace Nubo
