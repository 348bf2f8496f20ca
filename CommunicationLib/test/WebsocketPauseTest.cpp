// A peer whose messages the worker takes more slowly than it sends them: the
// server pauses reading it, and the time of that pause is the server's, not
// the peer's. It counts neither toward a stalled frame nor toward silence.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <sys/ioctl.h>

#include <Poco/Clock.h>

#include "CaptureChannel.h"
#include "WebsocketTestSupport.h"

namespace {

using namespace net_testing;
using Poco::Net::WebSocket;
using Clock = std::chrono::steady_clock;
using ConnectionData = Poco::SharedPtr<WebsocketConnectionManager::WebsocketData>;

// Messages that weigh 4 KiB each for the worker's backlog (its payload and
// 1 KiB): sixty of them stay below the backlog's bound of 256 KiB, and one
// more of 20 KiB goes above it.
constexpr std::size_t SMALL = 3 * 1024;
constexpr int SMALL_COUNT = 60;
constexpr std::size_t OVER = 20 * 1024;
constexpr std::size_t LAST = 100 * 1024;

/// True once the server has read every byte the client sent: none waits in
/// the client's send queue, then none in the server's receive queue.
bool allRead(WebSocket& client, const Poco::Net::WebSocket& serverSide) {
    int unsent = -1;
    int unread = -1;
    ::ioctl(client.impl()->sockfd(), TIOCOUTQ, &unsent);
    if (unsent != 0) return false;
    ::ioctl(serverSide.impl()->sockfd(), FIONREAD, &unread);
    return unread == 0;
}

/// Makes the server pause reading the client: the worker holds the first
/// message, the other small ones wait behind it, `over` takes the backlog
/// above its bound and `last` is read no further. The test never waits while
/// a clock the row set short runs toward the close before the pause: such a
/// wait would close the connection whenever the machine held the test back.
///
/// With `frameIncomplete`, a frame is incomplete when the server finds it
/// must pause: the small messages go first, and the test waits until they
/// are read whole (every frame complete, the peer silent: pings must be far
/// apart); then `over` and `last` go in one write, whose first read completes
/// `over` and begins `last`, and the next read pauses. Without it, everything
/// goes in one write, read without a break until the pause.
void pauseReading(WebsocketServer& server, WebSocket& client, WorkerHold& hold, bool frameIncomplete,
                  ConnectionData& data) {
    std::string smalls;
    for (int i = 0; i < SMALL_COUNT; ++i) smalls += clientTextFrame(std::string(SMALL, 's'));
    const std::string rest = clientTextFrame(std::string(OVER, 'o')) + clientTextFrame(std::string(LAST, 'l'));
    const Poco::SharedPtr<WebSocket> serverSide = server.proxy(0).socket();
    ASSERT_TRUE(server.manager->findWebsocketData(*serverSide, data));
    if (frameIncomplete) {
        sendRaw(client, smalls);
        ASSERT_TRUE(hold.reached());
        ASSERT_TRUE(eventually([&] { return allRead(client, *serverSide); }));
        sendRaw(client, rest);
    } else {
        sendRaw(client, smalls + rest);
        ASSERT_TRUE(hold.reached());
    }
    ASSERT_TRUE(eventually([&] { return data->readPaused.load(); }));
    if (frameIncomplete) {
        ASSERT_NE(data->partialSince.load(), 0);
    }
}

struct Row {
    const char* name;
    long frameReceiveTimeoutMs;
    long pingTimeoutMs;
    bool frameIncomplete;
};

TEST(WebsocketPauseTest, AConnectionPausedLongerThanItsTimeoutsStaysOpen) {
    const Row rows[] = {
        // Counted, the pause closes it as stalled within two surveillance
        // passes (one every 250 ms).
        {"frame stall", 250, 0, true},
        // Counted, the pause brings two PINGs whose PONGs cannot be read, and
        // the close within six passes (one every 125 ms).
        {"silence", 10000, 125, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        testing_support::ScopedCapture capture(8);
        WebsocketConnectionManager::Settings settings;
        settings.frameReceiveTimeoutMs = row.frameReceiveTimeoutMs;
        WebsocketServer server(settings);
        server.pingTimeoutMs = row.pingTimeoutMs;
        WorkerHold hold(*server.manager);
        WebSocket client = server.connect();
        ConnectionData data;
        pauseReading(server, client, hold, row.frameIncomplete, data);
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
        ASSERT_TRUE(eventually([&] { return !data->readPaused.load(); }));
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
    WorkerHold hold(*server.manager);
    WebSocket client = server.connect();
    ConnectionData data;
    pauseReading(server, client, hold, true, data);
    if (HasFatalFailure()) return;

    hold.release();
    ASSERT_TRUE(eventually([&] { return server.events.data().size() == SMALL_COUNT + 2; }));
    std::vector<std::size_t> sizes;
    for (const auto& message : server.events.data()) sizes.push_back(message.data.size());
    std::vector<std::size_t> expected(SMALL_COUNT, SMALL);
    expected.push_back(OVER);
    expected.push_back(LAST);
    EXPECT_EQ(sizes, expected);
    EXPECT_EQ(server.events.closed(), std::vector<std::string>{});
}

}  // namespace
