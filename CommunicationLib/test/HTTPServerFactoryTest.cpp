/*
 * Checks HTTPServerFactory. It completes defaults in its Parameter and keeps one
 * ClientConnectionManager registered as an application service while any factory lives. It starts
 * and stops HTTP servers: startup brings up a first server on the host address. When the factory
 * is not localhost-only, startup also needs the OEM dispatcher, whose IP adapter events (501 adds
 * and 502 removes in these tests) start and stop servers per address. Results are observed through
 * serverCount, boundPort, real requests answered "ok", counted log lines and the time a stop
 * takes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <Poco/Net/ServerSocket.h>

#include "CaptureChannel.h"
#include "NetTestSupport.h"
#include "Nubo/Net/ClientConnectionManager.h"
#include "Nubo/Net/HTTPServerFactory.h"

namespace {

using Nubo::Net::ClientConnectionManager;
using Nubo::Net::HTTPServerFactory;

// Handler factory whose handler answers every request with the two-byte body "ok".
Poco::SharedPtr<Poco::Net::HTTPRequestHandlerFactory> answering() {
    return new net_testing::FunctionHandlerFactory(
        [](Poco::Net::HTTPServerRequest&, Poco::Net::HTTPServerResponse& response) {
            response.setContentLength(2);
            response.send() << "ok";
        });
}

// Binds an ephemeral port on ::1 and releases it when probe is destroyed, so that the factory can
// bind that port itself.
unsigned short freePort() {
    Poco::Net::ServerSocket probe(Poco::Net::SocketAddress("[::1]:0"));
    return probe.address().port();
}

// Fields other than name, port and localhostOnly keep their defaults.
HTTPServerFactory::Parameter parameter(const std::string& name, unsigned short port, bool localhostOnly) {
    HTTPServerFactory::Parameter p;
    p.name = name;
    p.port = port;
    p.localhostOnly = localhostOnly;
    return p;
}

// An empty Parameter is filled with defaults, and the server name is name, colon, port, giving
// "UnnamedMicroService:0". Values that are set are kept as given.
TEST(HTTPServerFactoryTest, DefaultsAreCompletedAndSetValuesKept) {
    HTTPServerFactory defaults(HTTPServerFactory::Parameter(), answering());
    const auto& p = defaults.getServerParameters();
    EXPECT_EQ(p.name, "UnnamedMicroService");
    EXPECT_EQ(p.host, "::1");
    EXPECT_EQ(p.keepAliveTimeout, 60);
    EXPECT_EQ(p.minThreads, 2);
    EXPECT_EQ(p.maxThreads, 200);
    EXPECT_EQ(defaults.getServerName(), "UnnamedMicroService:0");

    HTTPServerFactory::Parameter set = parameter("Time", 29711, true);
    set.keepAliveTimeout = 5;
    set.maxThreads = 7;
    set.host = "fd00::1";
    HTTPServerFactory time(set, answering());
    EXPECT_EQ(time.getServerName(), "Time:29711");
    EXPECT_EQ(time.getServerParameters().keepAliveTimeout, 5);
    EXPECT_EQ(time.getServerParameters().maxThreads, 7);
    EXPECT_EQ(time.getServerParameters().host, "fd00::1");
}

// The manager registered by the first factory stays registered until the last factory is
// destroyed. The test drops its own pointer first so that only the factories refer to the manager.
TEST(HTTPServerFactoryTest, FactoriesShareOneConnectionManagerAndTheLastRemovesIt) {
    auto first = std::make_unique<HTTPServerFactory>(parameter("a", 0, true), answering());
    auto registered = ApplicationServices::getService<ClientConnectionManager>();
    ASSERT_FALSE(registered.isNull());
    auto second = std::make_unique<HTTPServerFactory>(parameter("b", 0, true), answering());
    EXPECT_EQ(ApplicationServices::getService<ClientConnectionManager>().get(), registered.get());
    registered = nullptr;
    first.reset();
    EXPECT_FALSE(ApplicationServices::getService<ClientConnectionManager>().isNull());
    second.reset();
    EXPECT_TRUE(ApplicationServices::getService<ClientConnectionManager>().isNull());
}

// A localhost-only factory starts one server on ::1, logs that it skips adapter events, and can be
// started again after shutdown.
TEST(HTTPServerFactoryTest, LocalhostOnlyServesTheFirstServerWithoutEvents) {
    testing_support::ScopedCapture capture(8);
    HTTPServerFactory factory(parameter("Time", 0, true), answering());
    ASSERT_TRUE(factory.startup());
    EXPECT_EQ(factory.serverCount(), 1u);
    // Port 0 asks for any free port, so the bound port is read back from the factory.
    EXPECT_EQ(net_testing::exchange(factory.boundPort("::1"), "GET", "/", {}).body, "ok");
    EXPECT_EQ(capture->count("Notice: Server \"Time:0\" operates only on Localhost, skipped binding to "
                             "Add/RemoveIpAdapter-Event."),
              1u);
    EXPECT_EQ(capture->count("Info: Server Time:0 started successfully"), 1u);
    EXPECT_TRUE(factory.shutdown());
    EXPECT_EQ(factory.serverCount(), 0u);
    EXPECT_TRUE(factory.startup());  // starts again after a shutdown
}

// Without a dispatcher, startup returns false although its first server is already running.
TEST(HTTPServerFactoryTest, WithoutDispatcherStartupFailsWhileTheFirstServerRuns) {
    testing_support::ScopedCapture capture(8);
    HTTPServerFactory factory(parameter("Time", 0, false), answering());
    EXPECT_FALSE(factory.startup());
    EXPECT_EQ(factory.serverCount(), 1u);
    EXPECT_EQ(capture->count("Error: Can not start HTTP Server! OEM-Dispatcher is not available!"), 1u);
}

// Each row raises one adapter event and checks the server count and that its log line appeared
// exactly once more. The rows cover: a null address is ignored; ::1 already has the first server;
// plain IPv4 and unparsable text are refused; removing an unknown address only warns. Removing ::1
// stops the last server, after which the factory logs that it is shutting down and ignores new
// adapters.
TEST(HTTPServerFactoryTest, AdapterEventsStartAndStopServers) {
    net_testing::OemHost oem;
    testing_support::ScopedCapture capture(8);
    // A fixed free port lets the expected log text include it and keeps every server on the same
    // port.
    const unsigned short port = freePort();
    HTTPServerFactory factory(parameter("Time", port, false), answering());
    ASSERT_TRUE(factory.startup());

    struct Row {
        std::int32_t event;
        const char* address;
        std::size_t servers;
        std::string log;
    };
    const std::string portText = std::to_string(port);
    const std::vector<Row> rows = {
        {501, nullptr, 1, "Info: Ignoring null IP adapter."},
        {501, "::1", 1, "Trace: ---> IpAdapter ::1 already registered"},
        {501, "127.0.0.1", 1, "Notice: ---> IpAdapter 127.0.0.1 is invalid: only IPv6 supported!"},
        {501, "no-address", 1, "Warning: ---> IpAdapter no-address is invalid: Invalid address"},
        // Another text of the same address is another key; its bind fails
        // because the port is not shared.
        {501, "0:0:0:0:0:0:0:1", 1, "Critical: Unable to start server Time:" + portText},
        {502, "fd00::77", 1, "Warning: ---> Can't remove IpAdapter:fd00::77. Not registered."},
        {502, nullptr, 1, "Info: Ignoring null IP adapter."},
        {502, "::1", 0, "Info: ---> IpAdapter:::1 removed"},
        {501, "::1", 0, "Warning: HTTPServerFactory is shutting down! Ignore new ip-adapter."},
    };
    for (const auto& row : rows) {
        // Counting before and after each event lets a message that repeats across rows, such as
        // the null-adapter line, be checked per row.
        const std::size_t before = capture->count(row.log);
        oem.raiseAdapter(row.event, row.address);
        EXPECT_EQ(factory.serverCount(), row.servers) << row.log;
        EXPECT_EQ(capture->count(row.log), before + 1) << row.log;
    }
    factory.shutdown();
    // An adapter event after shutdown starts nothing.
    oem.raiseAdapter(501, "::1");
    EXPECT_EQ(factory.serverCount(), 0u);
}

TEST(HTTPServerFactoryTest, AnAnnouncedAdapterGetsItsOwnServer) {
    net_testing::OemHost oem;
    testing_support::ScopedCapture capture(8);
    const unsigned short port = freePort();
    HTTPServerFactory factory(parameter("Time", port, false), answering());
    ASSERT_TRUE(factory.startup());
    // Removing the first server's address stops it; announcing it again
    // brings a server back on the same port.
    oem.raiseAdapter(502, "::1");
    ASSERT_EQ(factory.serverCount(), 0u);
    factory.startNewServer("::1");
    oem.raiseAdapter(501, "::ffff:127.0.0.1");
    EXPECT_EQ(factory.serverCount(), 2u);
    EXPECT_EQ(capture->count("Info: ---> IpAdapter ::ffff:127.0.0.1 added for port: " + std::to_string(port)), 1u);
    EXPECT_EQ(net_testing::exchange(factory.boundPort("::1"), "GET", "/", {}).body, "ok");
}

TEST(HTTPServerFactoryTest, AServerStopsAtOnceWhereverItsAcceptorIsInItsWait) {
    // The acceptor waits for connections a quarter of a second at a time; a
    // stop right after a served request (and mostly one right after the
    // start) finds it at the beginning of such a wait.
    net_testing::OemHost oem;
    // One factory serves every round. Each way starts it, stops it in its own way, and then calls
    // shutdown, even after an adapter removal, so that the next startup begins from a shut-down
    // factory.
    HTTPServerFactory factory(parameter("Time", 0, false), answering());
    struct Way {
        const char* name;
        std::function<void()> beforeStop;
        std::function<void()> stop;
    };
    const auto serve = [&] { EXPECT_EQ(net_testing::exchange(factory.boundPort("::1"), "GET", "/", {}).body, "ok"); };
    const std::vector<Way> ways = {
        {"shutdown after the start", [] {}, [&] { factory.shutdown(); }},
        {"shutdown after a request", serve, [&] { factory.shutdown(); }},
        {"adapter removed after a request", serve, [&] { oem.raiseAdapter(502, "::1"); }},
    };
    std::vector<long> stops;
    std::string took;
    // Three rounds of three ways give nine timings.
    for (int round = 0; round < 3; ++round) {
        for (const Way& way : ways) {
            ASSERT_TRUE(factory.startup()) << way.name;
            way.beforeStop();
            const auto begin = std::chrono::steady_clock::now();
            way.stop();
            stops.push_back(static_cast<long>(
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin).count()));
            took += std::string(way.name) + ": " + std::to_string(stops.back()) + " ms\n";
            EXPECT_EQ(factory.serverCount(), 0u) << way.name;
            factory.shutdown();
        }
    }
    // Far below the acceptor's period; the median leaves room for the odd
    // stop of a loaded machine.
    std::sort(stops.begin(), stops.end());
    // The middle of the nine sorted timings must stay under 150 ms, well below the quarter-second
    // wait of the acceptor.
    EXPECT_LT(stops[stops.size() / 2], 150) << took;
}

}  // namespace
