/*
 * Tests ServiceRegistryConnection::connect against a local HTTP server. LoopbackRegistry runs a
 * Poco HTTPServer on a port of ::1 chosen by the system, and its handler answers every request
 * with an empty JSON array. closedPort yields a port that was bound and then released. The tests
 * check the fixed address and port constants, that connecting to the server gives a usable socket
 * and one Debug line, and that a refused connect gives a null pointer and one Warning.
 */
#include <string>

#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketStream.h>
#include <gtest/gtest.h>

#include <Poco/ThreadPool.h>

#include "CaptureChannel.h"
#include "Nubo/ServiceRegistryConnection.h"

namespace {

using Nubo::ServiceRegistryConnection;
using testing_support::ScopedCapture;

class RegistryHandler : public Poco::Net::HTTPRequestHandler {
public:
    void handleRequest(Poco::Net::HTTPServerRequest&, Poco::Net::HTTPServerResponse& response) override {
        response.setContentType("application/json");
        // The body is the two bytes of an empty JSON array.
        response.sendBuffer("[]", 2);
    }
};

class RegistryHandlerFactory : public Poco::Net::HTTPRequestHandlerFactory {
public:
    Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest&) override {
        // The server takes ownership of each handler and deletes it after the request.
        return new RegistryHandler();
    }
};

/// A registry stand-in: an HTTP server on a free port of the IPv6 loopback.
class LoopbackRegistry {
public:
    // Binding port 0 lets the system choose a free port, which port() then reports. m_pool is
    // declared before m_server, so it is built first and destroyed after the server that uses it.
    LoopbackRegistry()
        : m_server(new RegistryHandlerFactory(), m_pool, Poco::Net::ServerSocket(Poco::Net::SocketAddress("::1", 0)),
                   new Poco::Net::HTTPServerParams()) {
        m_server.start();
    }
    // Its own pool, joined here: a connection thread of the shared default
    // pool could still run while the program's static objects are destroyed.
    ~LoopbackRegistry() {
        // stopAll(true) also aborts open connections, so joinAll does not wait on a client.
        m_server.stopAll(true);
        m_pool.joinAll();
    }
    Poco::UInt16 port() const { return m_server.port(); }

private:
    // The pool has at least one and at most four threads for connections.
    Poco::ThreadPool m_pool{1, 4};
    Poco::Net::HTTPServer m_server;
};

/// A loopback port on which nothing listens any more.
Poco::UInt16 closedPort() {
    Poco::Net::ServerSocket socket(Poco::Net::SocketAddress("::1", 0));
    const Poco::UInt16 port = socket.address().port();
    // After close, nothing listens on the port, so a connect is refused.
    socket.close();
    return port;
}

TEST(ServiceRegistryConnectionTest, TheRegistryListensOnTheLocalIpv6LoopbackPort80) {
    EXPECT_EQ(ServiceRegistryConnection::ADDRESS, "::1");
    EXPECT_EQ(ServiceRegistryConnection::PORT, 80);
}

TEST(ServiceRegistryConnectionTest, ConnectsToAListeningRegistry) {
    ScopedCapture capture(7);
    LoopbackRegistry registry;
    const Poco::SharedPtr<Poco::Net::StreamSocket> socket =
        ServiceRegistryConnection::connect(ServiceRegistryConnection::ADDRESS, registry.port());
    ASSERT_FALSE(socket.isNull());
    Poco::Net::SocketStream stream(*socket);
    // An HTTP/1.0 request with no headers, so the server answers once and may close.
    stream << "GET / HTTP/1.0\r\n\r\n" << std::flush;
    std::string statusLine;
    std::getline(stream, statusLine);
    // rfind at position 0 tests that the status line starts with "HTTP/1.0 200".
    EXPECT_EQ(statusLine.rfind("HTTP/1.0 200", 0), 0u) << statusLine;
    // The logged address carries brackets around the IPv6 literal, followed by the port.
    EXPECT_EQ(capture->count("Debug: Connecting to ServiceRegistry: [::1]:" + std::to_string(registry.port())), 1u);
}

TEST(ServiceRegistryConnectionTest, SuccessWritesNothingBelowDebugLevel) {
    ScopedCapture capture(6);
    LoopbackRegistry registry;
    EXPECT_FALSE(ServiceRegistryConnection::connect("::1", registry.port()).isNull());
    // At this capture level, a successful connect logs no line that mentions ServiceRegistry.
    EXPECT_EQ(capture->count("ServiceRegistry"), 0u);
}

TEST(ServiceRegistryConnectionTest, RefusedConnectionIsAWarningAndAnEmptyPointer) {
    ScopedCapture capture(6);
    EXPECT_TRUE(ServiceRegistryConnection::connect("::1", closedPort()).isNull());
    EXPECT_EQ(capture->count("Warning: caught exception in connect: Connection refused"), 1u);
}

}  // namespace
