#pragma once
// A loopback port for a server a test starts later, or for an endpoint that
// must stay dead.

#include <mutex>
#include <random>
#include <set>

#include <Poco/Exception.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>

namespace hora::testing {

/// A loopback port nothing listens on when this returns.
/// It is taken below the kernel's ephemeral range (32768 and up): a port the
/// kernel hands out for port 0 can go to another test's listener or outgoing
/// connection the moment it is free again, and then the server started later
/// fails with "Address already in use". Here only another pick of this
/// function can take it, once in 12,000 picks; never a pick of the same
/// process, which may not have bound its port yet (two ports given to one
/// child process, say).
inline unsigned short freeLoopbackPort() {
    static std::mutex mutex;
    static std::mt19937 random(std::random_device{}());
    static std::set<unsigned short> given;
    std::lock_guard<std::mutex> lock(mutex);
    std::uniform_int_distribution<int> range(20000, 31999);
    for (int attempt = 0; attempt < 50; ++attempt) {
        const auto port = static_cast<unsigned short>(range(random));
        if (!given.insert(port).second) continue;
        try {
            // Without SO_REUSEPORT, which Poco's binding constructor sets:
            // with it the bind succeeds beside a listener that set it too.
            Poco::Net::ServerSocket socket;
            socket.bind(Poco::Net::SocketAddress("::1", port), true, false);
            return port;
        } catch (const Poco::Exception&) {
        }
    }
    Poco::Net::ServerSocket socket(Poco::Net::SocketAddress("[::1]:0"));
    return socket.address().port();
}

}  // namespace hora::testing
