#pragma once
// A service registry that hangs: its port stays open, but it accepts no
// connection and reads nothing. Its listen backlog holds one connection,
// which completes and then waits to be accepted; once that place is taken,
// the kernel drops every further connect's handshake, so those connects wait.

#include <cstddef>
#include <fstream>
#include <sstream>
#include <string>

#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/StreamSocket.h>

#include "Service/ServiceRegistryAbstraction.h"

namespace service_testing {

class SilentRegistry {
public:
    SilentRegistry() : m_listener(Poco::Net::SocketAddress("::1", 0), 0) {}
    ~SilentRegistry() { endAll(); }

    Nubo::RegistryEndpoint endpoint() const {
        Nubo::RegistryEndpoint e;
        e.host = "::1";
        e.port = m_port;
        return e;
    }

    /// Takes the backlog's one place: every connect from now on waits.
    void fillBacklog() { m_filler.connect(Poco::Net::SocketAddress("::1", m_port), Poco::Timespan(5, 0)); }

    /// Connects to the registry that wait for its handshake.
    std::size_t waitingConnects() const { return connections(SYN_SENT, 0); }
    /// Connections to the registry whose sender holds at least 64 KiB that
    /// the registry has not taken, far more than a request's head: a body is
    /// being sent, and a sender that goes on waits for room.
    std::size_t stalledSends() const { return connections(ESTABLISHED, 64 * 1024); }

    /// Closes the port: the queued connection is reset, and waiting connects
    /// are refused at their next try.
    void endAll() {
        m_filler.close();
        m_listener.close();
    }

private:
    static constexpr int ESTABLISHED = 1;
    static constexpr int SYN_SENT = 2;

    /// The kernel's view of this network namespace's connections to the
    /// port in `state`, those whose send queue holds at least `queued` bytes.
    std::size_t connections(int state, unsigned long queued) const {
        std::ifstream table("/proc/net/tcp6");
        std::string line;
        std::getline(table, line);  // the column names
        std::size_t found = 0;
        while (std::getline(table, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, queues;
            int entryState = 0;
            fields >> slot >> local >> remote >> std::hex >> entryState >> queues;
            const unsigned long port = std::stoul(remote.substr(remote.find(':') + 1), nullptr, 16);
            const unsigned long sendQueue = std::stoul(queues.substr(0, queues.find(':')), nullptr, 16);
            if (port == m_port && entryState == state && sendQueue >= queued) ++found;
        }
        return found;
    }

    Poco::Net::ServerSocket m_listener;
    const Poco::UInt16 m_port = m_listener.address().port();
    Poco::Net::StreamSocket m_filler;
};

}  // namespace service_testing
