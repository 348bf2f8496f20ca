// A peer whose messages the worker takes more slowly than it sends them: the
// server pauses reading it, and the time of that pause is the server's, not
// the peer's. It counts neither toward a stalled frame nor toward silence.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <sys/ioctl.h>
#include <sys/socket.h>

#include <Poco/Clock.h>

#include "CaptureChannel.h"
#include "WebsocketTestSupport.h"

namespace {

using namespace net_testing;
using Poco::Net::WebSocket;
using Clock = std::chrono::steady_clock;
using ConnectionData = Poco::SharedPtr<WebsocketConnectionManager::WebsocketData>;

// Three hundred messages of one byte weigh 300 KiB for the worker's backlog
// (each its payload and 1 KiB), above the backlog's bound of 256 KiB. The
// last message is longer than what the server reads at a time (32 KiB).
constexpr int TINY_COUNT = 300;
constexpr std::size_t LAST = 40 * 1024;

// A bound against a hang only: the worker raises the three hundred messages
// in a fraction of a second, but slowly under a sanitizer on a loaded machine.
constexpr std::chrono::seconds WORKER_CATCHES_UP{20};

/// Adds the client's connection to the manager once everything the client
/// sends has arrived: the server's first read takes the tiny messages and
/// the beginning of the last one, so the backlog is above its bound with a
/// frame incomplete, and its next read pauses. The clocks a row sets short
/// start with the connection, and from there up to the pause nothing waits
/// for the test. The worker holds the first message.
void addPausedConnection(WebsocketServer& server, WebSocket& client, long pingTimeoutMs, WorkerHold& hold,
                         ConnectionData& data) {
    std::string bytes;
    for (int i = 0; i < TINY_COUNT; ++i) bytes += clientTextFrame("t");
    bytes += clientTextFrame(std::string(LAST, 'l'));
    // Far less than the kernel holds for a connection nobody reads yet.
    ASSERT_EQ(::send(client.impl()->sockfd(), bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
    ASSERT_TRUE(eventually([&] {
        int unacknowledged = -1;
        ::ioctl(client.impl()->sockfd(), TIOCOUTQ, &unacknowledged);
        return unacknowledged == 0;
    }));
    Poco::SharedPtr<WebSocket> serverSide = server.socket(0);
    server.manager->addConnection(serverSide, pingTimeoutMs);
    ASSERT_TRUE(server.manager->findWebsocketData(*serverSide, data));
    ASSERT_TRUE(hold.reached());
    ASSERT_TRUE(eventually([&] { return data->readPaused.load(); }));
    ASSERT_NE(data->partialSince.load(), 0);
}

struct Row {
    const char* name;
    long frameReceiveTimeoutMs;
    long pingTimeoutMs;
};

TEST(WebsocketPauseTest, AConnectionPausedLongerThanItsTimeoutsStaysOpen) {
    const Row rows[] = {
        // Counted, the pause closes it as stalled within two surveillance
        // passes (one every 250 ms).
        {"frame stall", 250, 0},
        // Counted, the pause brings two PINGs whose PONGs cannot be read, and
        // the close within six passes (one every 125 ms).
        {"silence", 10000, 125},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        testing_support::ScopedCapture capture(8);
        WebsocketConnectionManager::Settings settings;
        settings.frameReceiveTimeoutMs = row.frameReceiveTimeoutMs;
        WebsocketServer server(settings);
        server.autoAdd = false;
        WorkerHold hold(*server.manager);
        WebSocket client = server.connect();
        ConnectionData data;
        addPausedConnection(server, client, row.pingTimeoutMs, hold, data);
        if (HasFatalFailure()) return;

        // Paused well beyond the row's timeouts, over several surveillance
        // passes (or until the connection is closed).
        const auto pausedAt = Clock::now();
        const std::size_t passesBefore = capture->count("Websocket Surveillance timer called");
        ASSERT_TRUE(eventually(
            [&] {
                return (Clock::now() - pausedAt >= std::chrono::milliseconds(1000) &&
                        capture->count("Websocket Surveillance timer called") >= passesBefore + 4) ||
                       !server.events.closed().empty();
            },
            std::chrono::seconds(10)));
        EXPECT_TRUE(data->readPaused.load());
        EXPECT_EQ(server.events.closed(), std::vector<std::string>{});
        EXPECT_EQ(server.manager->connectionCount(), 1u);
        if (!server.events.closed().empty()) continue;

        // Once the worker has caught up, the pause ends and both clocks start
        // again. From there the row's timeouts hold as for any connection:
        // this peer never answers a PING, and its frame must be complete
        // within the row's time, so it may be closed before the worker has
        // raised what it read; whether it is depends on the machine's load.
        // What reading on brings is checked under the service's limits below.
        const std::int64_t releasedAt = Poco::Clock().raw();
        hold.release();
        ASSERT_TRUE(eventually([&] { return !data->readPaused.load(); }, WORKER_CATCHES_UP));
        EXPECT_GE(data->lastAction.load(), releasedAt);
        const std::int64_t stalledSince = data->partialSince.load();
        EXPECT_TRUE(stalledSince == 0 || stalledSince >= releasedAt)
            << "frame incomplete since " << releasedAt - stalledSince << " us before the worker was let go";
    }
}

// Reading goes on where it paused: the frame that was incomplete then is
// completed, and every message is raised, in order. Under the service's
// limits, which no wait here comes near.
TEST(WebsocketPauseTest, ReadingResumesWhereItPaused) {
    WebsocketServer server;
    server.autoAdd = false;
    WorkerHold hold(*server.manager);
    WebSocket client = server.connect();
    ConnectionData data;
    addPausedConnection(server, client, 0, hold, data);
    if (HasFatalFailure()) return;

    hold.release();
    ASSERT_TRUE(eventually([&] { return server.events.data().size() == TINY_COUNT + 1; }, WORKER_CATCHES_UP));
    std::vector<std::size_t> sizes;
    for (const auto& message : server.events.data()) sizes.push_back(message.data.size());
    std::vector<std::size_t> expected(TINY_COUNT, 1);
    expected.push_back(LAST);
    EXPECT_EQ(sizes, expected);
    EXPECT_EQ(server.events.closed(), std::vector<std::string>{});
}

}  // namespace
