// A peer whose messages the worker takes more slowly than it sends them: the
// server pauses reading it, and the time of that pause is the server's, not
// the peer's. It counts neither toward a stalled frame nor toward silence.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include <sys/ioctl.h>

#include "CaptureChannel.h"
#include "WebsocketTestSupport.h"

namespace {

using namespace net_testing;
using Poco::Net::WebSocket;
using Clock = std::chrono::steady_clock;

// Messages that weigh 4 KiB each for the worker's backlog (its payload and
// 1 KiB): sixty of them stay below the backlog's bound of 256 KiB, and one
// more of 20 KiB goes above it.
constexpr std::size_t SMALL = 3 * 1024;
constexpr int SMALL_COUNT = 60;
constexpr std::size_t OVER = 20 * 1024;
constexpr std::size_t LAST = 100 * 1024;
constexpr std::size_t LAST_BEGUN = 1000;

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
        server.pingTimeoutMs = row.pingTimeoutMs;
        WorkerHold hold(*server.manager);
        WebSocket client = server.connect();
        const Poco::SharedPtr<WebSocket> serverSide = server.proxy(0).socket();
        Poco::SharedPtr<WebsocketConnectionManager::WebsocketData> data;
        ASSERT_TRUE(server.manager->findWebsocketData(*serverSide, data));

        // The worker holds the first message; the others wait for it. The
        // message that takes the backlog above its bound is completed in the
        // read that also begins the last one, so that a frame is incomplete
        // when the server finds it must pause.
        std::string messages;
        for (int i = 0; i < SMALL_COUNT; ++i) messages += clientTextFrame(std::string(SMALL, 's'));
        const std::string over = clientTextFrame(std::string(OVER, 'o'));
        const std::string last = clientTextFrame(std::string(LAST, 'l'));
        sendRaw(client, messages + over.substr(0, over.size() - 1));
        ASSERT_TRUE(hold.reached());
        ASSERT_TRUE(eventually([&] { return allRead(client, *serverSide); }));
        sendRaw(client, over.substr(over.size() - 1) + last.substr(0, LAST_BEGUN));
        ASSERT_TRUE(eventually([&] { return allRead(client, *serverSide) && data->partialSince != 0; }));
        sendRaw(client, last.substr(LAST_BEGUN));
        ASSERT_TRUE(eventually([&] { return data->readPaused.load(); }));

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

        // Reading resumes where it paused.
        hold.release();
        ASSERT_TRUE(eventually([&] { return server.events.data().size() == SMALL_COUNT + 2; }));
        EXPECT_EQ(server.events.data().back().data.size(), LAST);
    }
}

}  // namespace
