/*
 * Opens a TCP connection to the service registry, by default at the IPv6 loopback address and the
 * class's port. Failures come back as a null pointer rather than an exception, so callers must
 * check isNull.
 */
#include "Nubo/ServiceRegistryConnection.h"

#include <Poco/Exception.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/SocketAddress.h>

#include "LibraryLog.h"

namespace Nubo {
namespace {

const char* const kSource = "NuboLib/src/ServiceRegistryConnection";

std::string failureText(const Poco::Exception& e) { return std::string("caught exception in connect: ") + e.what(); }

}  // namespace

const std::string ServiceRegistryConnection::ADDRESS = "::1";
// The definition of the constant, whose value the class declaration supplies.
const Poco::UInt16 ServiceRegistryConnection::PORT;

Poco::SharedPtr<Poco::Net::StreamSocket> ServiceRegistryConnection::connect() { return connect(ADDRESS, PORT); }

Poco::SharedPtr<Poco::Net::StreamSocket> ServiceRegistryConnection::connect(const std::string& host,
                                                                            Poco::UInt16 port) {
    try {
        const Poco::Net::SocketAddress address(host, port);
        NUBOLIB_LOG(7, kSource, "Connecting to ServiceRegistry: " + address.toString());
        return Poco::SharedPtr<Poco::Net::StreamSocket>(new Poco::Net::StreamSocket(address));
    } catch (const Poco::Net::NetException& e) {
        NUBOLIB_LOG(4, kSource, failureText(e));
    } catch (const Poco::Exception& e) {
        NUBOLIB_LOG(3, kSource, failureText(e));
    }
    return Poco::SharedPtr<Poco::Net::StreamSocket>();
}

}  // namespace Nubo
