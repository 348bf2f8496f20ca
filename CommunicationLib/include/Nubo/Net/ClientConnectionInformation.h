#pragma once
// What the NuBo servers know about one admitted client connection.

#include <cstdint>
#include <string>

#include <Poco/Net/SocketAddress.h>

namespace Nubo {
namespace Net {

/// A plain record, copied in and out of the connection table.
struct ClientConnectionInformation {
    /// The client's address and port.
    Poco::Net::SocketAddress address;
    /// The local address and port of the connection (the accepting server's
    /// address); together with `address` it names the connection.
    Poco::Net::SocketAddress serverAddress;
    /// Local port of the server that accepted the connection.
    std::uint16_t serverPort = 0;
    /// 0 unknown, 1 internal, 2 internal superuser, 3 ProxyApp,
    /// 4 ContainerApp, 5 SystemExternal.
    std::uint32_t clientType = 0;
    /// Client number reported by the OEM host; 0 = none.
    std::uint32_t clientIdValue = 0;
    /// Empty, "unidentified external client", or `clientIdValue` in decimal.
    std::string clientId;
    /// The client's SWID from its "X-SWID" header; empty until one arrives.
    std::string swid;

    /// "<address> - id <clientId>, type <clientType>, srv port <serverPort>".
    std::string toString() const;
};

}  // namespace Net
}  // namespace Nubo
