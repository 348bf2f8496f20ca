#pragma once
// The endpoint of the local NuBo service registry.

#include <string>

#include <Poco/Net/StreamSocket.h>
#include <Poco/SharedPtr.h>
#include <Poco/Types.h>

namespace Nubo {

/// Where the service registry listens, and a plain TCP connection to it.
/// Stateless: `connect` may run on any thread.
class ServiceRegistryConnection {
public:
    ServiceRegistryConnection() = delete;

    /// "::1": the registry runs on the same machine.
    static const std::string ADDRESS;
    static const Poco::UInt16 PORT = 80;

    /// A connected socket to `ADDRESS`, `PORT`; empty when the connection
    /// fails with a Poco error (network errors are logged as warnings,
    /// other Poco errors as errors). Other exceptions pass.
    static Poco::SharedPtr<Poco::Net::StreamSocket> connect();
    /// The same for another endpoint.
    static Poco::SharedPtr<Poco::Net::StreamSocket> connect(const std::string& host, Poco::UInt16 port);
};

}  // namespace Nubo
