/*
 * Drives a WebsocketServer from the test support through real client sockets and checks what its
 * connection manager does: the order of messages in and out, answers to PING and CLOSE, close
 * codes for oversized, malformed or stalled frames, ping surveillance, removal and release events,
 * and waking its reactor. The reactor and worker run on their own threads, so most tests send from
 * a client and then poll with eventually until the event log or connection count reaches the
 * expected state. receive reads the next frame the server sent back.
 */
#include <gtest/gtest.h>

#include "CaptureChannel.h"
#include "WebsocketTestSupport.h"

namespace {

using namespace net_testing;
using Poco::Net::WebSocket;

bool connectionCountIs(WebsocketServer& server, std::size_t n) {
    // Polled rather than checked once, because the reactor removes connections on its own thread
    // and a single read could still count a closing one.
    return eventually([&] { return server.manager->connectionCount() == n; });
}

// Moving a megabyte through the manager takes a few tenths of a second alone
// under the thread checker, and some seconds on a loaded machine: a bound
// against a hang only.
constexpr std::chrono::seconds MEGABYTE_BOUND{20};

/// A client that waits as long as megabytes may take.
WebSocket patientClient(WebsocketServer& server) {
    WebSocket client = server.connect();
    // Timespan here takes seconds and microseconds, 20 and 0, so a megabyte-sized exchange is not
    // cut short by the client's receive timeout.
    client.setReceiveTimeout(Poco::Timespan(MEGABYTE_BOUND.count(), 0));
    return client;
}

TEST(WebsocketConnectionManagerTest, MessagesFlowBothWaysInReadOrder) {
    WebsocketServer server;
    WebSocket a = server.connect();
    WebSocket b = server.connect();
    a.sendFrame("first", 5);
    // Each event is awaited before the other client sends; a and b are separate connections, and
    // without the wait their messages could be raised in either order.
    ASSERT_TRUE(eventually([&] { return server.events.data().size() == 1; }));
    b.sendFrame("second", 6);
    ASSERT_TRUE(eventually([&] { return server.events.data().size() == 2; }));
    // An empty message is valid and changes nothing.
    a.sendFrame("", 0);
    // A fragmented message is handed on joined.
    a.sendFrame("thi", 3, WebSocket::FRAME_OP_TEXT);
    a.sendFrame("rd", 2, WebSocket::FRAME_FLAG_FIN | WebSocket::FRAME_OP_CONT);
    // The count rises by one only: the empty frame raises no event, and the two fragments "thi"
    // and "rd" are raised once, joined.
    ASSERT_TRUE(eventually([&] { return server.events.data().size() == 3; }));
    const auto data = server.events.data();
    EXPECT_EQ(data[0].data, "first");
    EXPECT_EQ(data[1].data, "second");
    EXPECT_EQ(data[2].data, "third");
    // 129 is 0x81, FIN with the text opcode, reported for the joined message although its first
    // fragment carried no FIN.
    EXPECT_EQ(data[2].flags, 129);
    EXPECT_EQ(data[0].peer, a.address().toString());

    // proxy(1) wraps the second connection, b, so the answer is read on b.
    server.proxy(1).write("answer");
    const ClientFrame frame = receive(b);
    EXPECT_EQ(frame.flags, 129);
    EXPECT_EQ(frame.payload, "answer");
    EXPECT_EQ(server.manager->connectionCount(), 2u);
}

TEST(WebsocketConnectionManagerTest, PingIsAnsweredWithItsPayloadAndQueuedWritesKeepTheirOrder) {
    WebsocketServer server;
    WebSocket client = server.connect();
    // Each payload, the empty one and "abc", must come back unchanged in its PONG.
    for (const std::string payload : {"", "abc"}) {
        client.sendFrame(payload.data(), static_cast<int>(payload.size()),
                         WebSocket::FRAME_FLAG_FIN | WebSocket::FRAME_OP_PING);
        const ClientFrame pong = receive(client);
        EXPECT_EQ(pong.opcode(), WebSocket::FRAME_OP_PONG);
        EXPECT_EQ(pong.payload, payload);
    }
    const WebSocketProxy proxy = server.proxy(0);
    // Three writes through one proxy must reach the client in the order they were queued.
    for (const char* text : {"1", "2", "3"}) proxy.write(text);
    EXPECT_EQ(receive(client).payload, "1");
    EXPECT_EQ(receive(client).payload, "2");
    EXPECT_EQ(receive(client).payload, "3");
}

TEST(WebsocketConnectionManagerTest, FramesQueuedBeforeAClosingGoOutBeforeTheCloseFrame) {
    WebsocketServer server;
    WebSocket client = server.connect();
    ASSERT_TRUE(connectionCountIs(server, 1));
    const WebSocketProxy proxy = server.proxy(0);
    // Queued and closed at once, so the reactor has usually not written the
    // frames yet when the connection is closed.
    for (const char* text : {"1", "2", "3"}) proxy.write(text);
    // The close comes while frames may still be queued; the checks below require those frames
    // first and the close frame with 1000 after them.
    server.manager->clearConnections();
    for (const char* text : {"1", "2", "3"}) EXPECT_EQ(receive(client).payload, text);
    const ClientFrame close = receive(client);
    EXPECT_EQ(close.opcode(), WebSocket::FRAME_OP_CLOSE);
    EXPECT_EQ(close.closeCode(), 1000);
}

TEST(WebsocketConnectionManagerTest, CloseFramesAreAnsweredWithTheirCode) {
    struct Row {
        std::string payload;
        int answeredCode;
    };
    // Whatever code a close carries comes back in the answer; a close without payload carries none
    // and is answered with 1000.
    for (const Row& row : {Row{std::string("\x03\xe8", 2), 1000}, Row{std::string("\x0f\xa1" "bye", 5), 4001},
                           Row{std::string(), 1000}}) {
        // A fresh server per row, so the connection count and closed events start empty each time.
        WebsocketServer server;
        WebSocket client = server.connect();
        client.sendFrame(row.payload.data(), static_cast<int>(row.payload.size()),
                         WebSocket::FRAME_FLAG_FIN | WebSocket::FRAME_OP_CLOSE);
        const ClientFrame answer = receive(client);
        EXPECT_EQ(answer.opcode(), WebSocket::FRAME_OP_CLOSE);
        EXPECT_EQ(answer.closeCode(), row.answeredCode);
        ASSERT_TRUE(connectionCountIs(server, 0));
        // Whatever code the peer sent, the close event's reason is normal shutdown.
        EXPECT_EQ(server.events.closed(), std::vector<std::string>{"normal shutdown"});
    }
}

TEST(WebsocketConnectionManagerTest, FramesAboveTheMaximumCloseWith1009BeforeTheirPayloadArrives) {
    WebsocketServer server;
    WebSocket big = server.connect();
    // Only the header announcing 2 MiB is sent, so the 1009 must be decided from the announced
    // length alone.
    sendRaw(big, maskedHeader(0x81, 2 * 1024 * 1024));
    const ClientFrame answer = receive(big);
    EXPECT_EQ(answer.opcode(), WebSocket::FRAME_OP_CLOSE);
    EXPECT_EQ(answer.closeCode(), 1009);

    // Fragments are joined only up to the maximum as well.
    WebSocket fragmented = patientClient(server);
    // Two 600 KiB fragments join to 1.2 MiB, above the maximum although each alone is below it.
    const std::string half(600 * 1024, 'x');
    fragmented.sendFrame(half.data(), static_cast<int>(half.size()), WebSocket::FRAME_OP_TEXT);
    fragmented.sendFrame(half.data(), static_cast<int>(half.size()), WebSocket::FRAME_FLAG_FIN | WebSocket::FRAME_OP_CONT);
    EXPECT_EQ(receive(fragmented).closeCode(), 1009);

    // A frame of the maximum size passes, whatever pieces it arrives in.
    WebSocket largest = patientClient(server);
    const std::string full(1024 * 1024, 'y');
    std::string bytes = maskedHeader(0x81, full.size()) + full;
    // 100000-byte pieces: the 1 MiB payload plus its header takes 11 sends, so the server reads
    // the frame in many parts.
    for (std::size_t offset = 0; offset < bytes.size(); offset += 100000) sendRaw(largest, bytes.substr(offset, 100000));
    ASSERT_TRUE(eventually([&] { return server.events.data().size() == 1; }, MEGABYTE_BOUND));
    EXPECT_EQ(server.events.data()[0].data.size(), full.size());
}

TEST(WebsocketConnectionManagerTest, ProtocolErrorsCloseWith1002) {
    const std::vector<std::string> frames = {
        std::string("\x81\x03" "abc", 5),                           // unmasked
        maskedHeader(0x80, 1) + "x",                                 // continuation without a start
        maskedHeader(0x89 & 0x0F, 0),                                // fragmented PING
        maskedHeader(0xC1, 1) + "x",                                 // reserved bit
    };
    for (const auto& frame : frames) {
        // A fresh server per frame, as each one ends its connection with 1002 and leaves no
        // connection behind.
        WebsocketServer server;
        WebSocket client = server.connect();
        sendRaw(client, frame);
        EXPECT_EQ(receive(client).closeCode(), 1002);
        EXPECT_TRUE(connectionCountIs(server, 0));
    }
}

TEST(WebsocketConnectionManagerTest, AStalledFrameIsClosedAndDoesNotHoldUpOthers) {
    WebsocketConnectionManager::Settings settings;
    // Bounds how long a frame that has started may take to arrive completely.
    settings.frameReceiveTimeoutMs = 200;
    WebsocketServer server(settings);
    WebSocket stalled = server.connect();
    WebSocket other = server.connect();
    // The header announces 10 bytes but only 3 follow, so this frame never completes.
    sendRaw(stalled, maskedHeader(0x81, 10) + "abc");
    // The reactor still serves the other connection.
    other.sendFrame("alive", 5);
    ASSERT_TRUE(eventually([&] { return server.events.data().size() == 1; }));
    // 1008 goes to the stalled peer, and its close reason is cycle timeout.
    EXPECT_EQ(receive(stalled).closeCode(), 1008);
    ASSERT_TRUE(connectionCountIs(server, 1));
    EXPECT_EQ(server.events.closed(), std::vector<std::string>{"cycle timeout"});
}

TEST(WebsocketConnectionManagerTest, APeerThatStopsReadingIsDisconnectedWhileOthersAreServed) {
    WebsocketConnectionManager::Settings settings;
    // The test expects the connection that does not read to be closed once its queue passes this.
    settings.maxSendQueueBytes = 256 * 1024;
    WebsocketServer server(settings);
    WebSocket sleeper = server.connect();
    WebSocket reader = server.connect();
    const WebSocketProxy toSleeper = server.proxy(0);
    const WebSocketProxy toReader = server.proxy(1);
    const std::string chunk(64 * 1024, 'z');
    // Kernel buffers take a few megabytes before the queue starts to grow.
    for (int i = 0; i < 2000 && server.events.closed().empty(); ++i) {
        toSleeper.write(chunk);
        // Every 50th chunk the reader gets a tick it must receive at once, so the sleeper's
        // backlog is shown not to hold it up.
        if (i % 50 == 0) {
            const std::string text = "tick " + std::to_string(i);
            toReader.write(text);
            EXPECT_EQ(receive(reader).payload, text);
        }
    }
    ASSERT_TRUE(eventually([&] { return server.events.closed().size() == 1; }));
    toReader.write("still here");
    EXPECT_EQ(receive(reader).payload, "still here");
    EXPECT_EQ(server.manager->connectionCount(), 1u);
}

TEST(WebsocketConnectionManagerTest, ASilentPeerGetsTwoPingsAndIsClosedAnAnsweringOneStays) {
    WebsocketServer server;
    // 100 ms between pings: the silent peer gets two before it is closed for PONG timeout.
    server.pingTimeoutMs = 100;
    WebSocket silent = server.connect();
    ASSERT_TRUE(eventually([&] { return server.events.closed().size() == 1; }));
    EXPECT_EQ(server.events.closed()[0], "PONG timeout");
    int pings = 0;
    // Counts pings until the first other frame, which is the close.
    for (ClientFrame frame = receive(silent); frame.opcode() == WebSocket::FRAME_OP_PING; frame = receive(silent)) ++pings;
    EXPECT_EQ(pings, 2);

    // Its PONGs must arrive within a ping period, so the period leaves room
    // for a loaded machine.
    server.pingTimeoutMs = 400;
    WebSocket answering = server.connect();
    // Three pings answered in a row leave the connection open.
    for (int i = 0; i < 3; ++i) {
        const ClientFrame ping = receive(answering);
        ASSERT_EQ(ping.opcode(), WebSocket::FRAME_OP_PING);
        answering.sendFrame("", 0, WebSocket::FRAME_FLAG_FIN | WebSocket::FRAME_OP_PONG);
    }
    EXPECT_EQ(server.manager->connectionCount(), 1u);
}

TEST(WebsocketConnectionManagerTest, PingTimeoutsAndTheSurveillancePeriod) {
    testing_support::ScopedCapture capture(8);
    WebsocketServer server;
    // Off, so the test adds the server-side sockets itself, each with its own ping timeout.
    server.autoAdd = false;
    WebSocket a = server.connect(), b = server.connect(), c = server.connect();
    struct Row {
        long given;
        std::int64_t microseconds;
        bool warned;
    };
    // Socket 0, kept to add it a second time further on.
    auto socket = server.socket(0);
    std::size_t index = 0;
    // 0 and -5 both fall back to 60000000 µs, 60 s, without a warning; 20 gives 50000 µs, a 50 ms
    // period, and one warning naming 20.
    for (const Row& row : {Row{0, 60000000, false}, Row{-5, 60000000, false}, Row{20, 50000, true}}) {
        auto s = server.socket(index++);
        server.manager->addConnection(s, row.given);
        Poco::SharedPtr<WebsocketConnectionManager::WebsocketData> data;
        ASSERT_TRUE(server.manager->findWebsocketData(*s, data));
        EXPECT_EQ(data->pingTimeout, row.microseconds);
        EXPECT_EQ(capture->count("Websocket Ping timeout of " + std::to_string(row.given)), row.warned ? 1u : 0u);
    }
    // The short timeout re-arms the surveillance timer to 50 ms once.
    EXPECT_EQ(capture->count("Trace: TimeoutBeforePing timer updated to 50 ms"), 1u);
    // Socket 0 is already added, so adding it again is refused.
    EXPECT_THROW(server.manager->addConnection(socket, 0), Poco::Net::ConnectionRefusedException);
    Poco::SharedPtr<WebSocket> none;
    // A null socket is rejected with NullPointerException rather than added.
    EXPECT_THROW(server.manager->addConnection(none, 0), Poco::NullPointerException);

    // Back to the longest period once the short timeout has gone.
    const std::size_t rearmed = capture->count("Trace: TimeoutBeforePing timer updated to 10000 ms");
    // Socket 2 holds the only short timeout; removing it re-arms the timer to 10000 ms.
    EXPECT_TRUE(server.manager->removeConnection(*server.socket(2), 2));
    EXPECT_EQ(capture->count("Trace: TimeoutBeforePing timer updated to 10000 ms"), rearmed + 1);
    // The second removal of the same socket finds nothing and returns false.
    EXPECT_FALSE(server.manager->removeConnection(*server.socket(2), 2));
    // Only the one successful removal raised a close event, and its reason is empty.
    EXPECT_EQ(server.events.closed(), std::vector<std::string>{""});
}

TEST(WebsocketConnectionManagerTest, ClearingRaisesOneCloseEventPerConnectionBeforeUnbinding) {
    WebsocketServer server;
    WebSocket a = server.connect(), b = server.connect(), c = server.connect();
    server.manager->clearConnections();
    EXPECT_EQ(server.events.closed(), std::vector<std::string>(3, "normal shutdown"));
    // Each close event was raised while its connection was still known to the manager.
    EXPECT_EQ(server.events.closedWhileKnown(), std::vector<bool>(3, true));
    EXPECT_EQ(receive(a).opcode(), WebSocket::FRAME_OP_CLOSE);
    EXPECT_EQ(server.manager->connectionCount(), 0u);
}

TEST(WebsocketConnectionManagerTest, AThrowingSubscriberDoesNotStopTheWorker) {
    testing_support::ScopedCapture capture(3);
    WebsocketServer server;
    WebSocket client = server.connect();
    client.sendFrame("throw", 5);
    client.sendFrame("next", 4);
    ASSERT_TRUE(eventually([&] { return server.events.data().size() == 1; }));
    // As the test expects, "throw" makes a subscriber fail; the worker logs that once and still
    // raises "next".
    EXPECT_EQ(server.events.data()[0].data, "next");
    EXPECT_EQ(capture->count("Error: Caught Exception while sending DataAvailable notifications - subscriber failed"), 1u);
}

TEST(WebsocketConnectionManagerTest, ProxiesOutliveTheManagerSafely) {
    auto server = std::make_unique<WebsocketServer>();
    WebSocket client = server->connect();
    WebSocketProxy proxy = server->proxy(0);
    WebSocketProxy copy = proxy;
    EXPECT_TRUE(copy == proxy);
    // Neither proxy orders before the other, consistent with their being equal.
    EXPECT_FALSE(copy < proxy || proxy < copy);
    EXPECT_TRUE(proxy == *proxy.socket());
    WebSocketProxy other(new WebSocket(*proxy.socket()), nullptr);
    EXPECT_FALSE(other == proxy);
    // A proxy over a copied WebSocket differs from the original proxy, yet equals the socket
    // itself.
    EXPECT_TRUE(other == *proxy.socket());

    // Destroying the manager while the client is connected: the client must still get a close
    // frame.
    server->destroyManager();
    // The peer was told, and the proxy neither writes nor crashes.
    EXPECT_EQ(receive(client).opcode(), WebSocket::FRAME_OP_CLOSE);
    // Neither the write nor the shutdown acts once the manager is gone; shutdown reports false,
    // and peerAddress still answers.
    proxy.write("late");
    EXPECT_FALSE(proxy.shutdown());
    EXPECT_EQ(proxy.peerAddress(), client.address());
}

// The reactor winds down while the surveillance is stopped: a pass that is
// pinging or closing connections at that moment must neither block the end
// nor leave a peer without its close frame.
TEST(WebsocketConnectionManagerTest, AManagerEndingWhileItsSurveillancePingsClosesEveryPeer) {
    WebsocketServer server;
    // 50 ms, so every client has been pinged before the manager is destroyed.
    server.pingTimeoutMs = 50;
    std::vector<WebSocket> clients;
    for (int i = 0; i < 3; ++i) clients.push_back(server.connect());
    for (WebSocket& client : clients) ASSERT_EQ(receive(client).opcode(), WebSocket::FRAME_OP_PING);

    server.destroyManager();
    // Pings may still arrive before the close frame; they are skipped until the first other frame.
    for (WebSocket& client : clients) {
        ClientFrame frame = receive(client);
        while (frame.opcode() == WebSocket::FRAME_OP_PING) frame = receive(client);
        EXPECT_EQ(frame.opcode(), WebSocket::FRAME_OP_CLOSE);
    }
}

TEST(WebsocketConnectionManagerTest, ShutdownThroughTheProxy) {
    WebsocketServer server;
    WebSocket client = server.connect();
    WebSocketProxy proxy = server.proxy(0);
    // The first shutdown closes with 1000; the second finds the connection gone and returns false.
    EXPECT_TRUE(proxy.shutdown());
    EXPECT_EQ(receive(client).closeCode(), 1000);
    EXPECT_FALSE(proxy.shutdown());
    EXPECT_EQ(server.events.closed(), std::vector<std::string>{"normal shutdown"});
    // A proxy with no socket: shutdownConnection returns false for it, and writing through it
    // throws.
    WebSocketProxy empty(Poco::SharedPtr<WebSocket>(), server.manager.get());
    EXPECT_FALSE(server.manager->shutdownConnection(empty));
    EXPECT_THROW(empty.write("x"), Poco::NullPointerException);
}

/// Notes when the worker is done raising a message.
struct RaiseDone {
    // A reference to the server's log, so a RaiseDone must not outlive that log.
    EventLog& log;
    void onData(const Nubo::Net::WebsocketDataEventPayload& payload) { log.note("done " + payload.data); }
};

// A peer that sends and closes at once: the reactor has queued its messages
// for the worker, and removes the connection, before the worker raises them.
// Nothing is started for the connection after its removal, and its release
// comes after the message the worker was raising when it closed.
TEST(WebsocketConnectionManagerTest, MessagesOfARemovedConnectionAreDroppedAndItsReleaseComesLast) {
    WebsocketServer server;
    WorkerHold hold(*server.manager);
    RaiseDone done{server.events};
    // Subscribed after WorkerHold, so "done held" is noted only once the held message has been let
    // go.
    server.manager->socketDataAvailable += Poco::delegate(&done, &RaiseDone::onData);
    WebSocket client = server.connect();
    client.sendFrame("held", 4);
    ASSERT_TRUE(hold.reached());
    // Two messages and a close frame (0x88: FIN and close, no payload) in one send, so they are
    // read while the worker is still held.
    sendRaw(client, clientTextFrame("late 1") + clientTextFrame("late 2") + maskedHeader(0x88, 0));
    ASSERT_TRUE(eventually([&] { return server.events.closed().size() == 1; }));
    EXPECT_EQ(server.manager->connectionCount(), 0u);
    hold.release();
    // The release waits for the worker, so it can only be seen after hold.release.
    ASSERT_TRUE(eventually([&] { return server.events.released().size() == 1; }));
    // "late 1" and "late 2" never appear: they were queued before the removal and dropped with it.
    EXPECT_EQ(server.events.order(), (std::vector<std::string>{"data held", "closed normal shutdown", "done held",
                                                               "released normal shutdown"}));
    server.manager->socketDataAvailable -= Poco::delegate(&done, &RaiseDone::onData);
}

TEST(WebsocketConnectionManagerTest, EveryRemovalIsReleasedOnceWithItsReason) {
    WebsocketServer server;
    WebSocket a = server.connect(), b = server.connect(), c = server.connect();
    ASSERT_TRUE(server.proxy(0).shutdown());
    b.close();  // the end of the stream
    ASSERT_TRUE(eventually([&] { return server.events.released().size() == 2; }));
    server.manager->clearConnections();
    ASSERT_TRUE(eventually([&] { return server.events.released().size() == 3; }));
    // Released reasons match closed reasons in order, so each removal is closed and then released
    // once; b's end of stream is reported as cycle timeout.
    EXPECT_EQ(server.events.released(), server.events.closed());
    EXPECT_EQ(server.events.released(),
              (std::vector<std::string>{"normal shutdown", "cycle timeout", "normal shutdown"}));
}

/// A manager whose next wake-up token cannot be written when the test asks.
class FailingWakeManager : public WebsocketConnectionManager {
public:
    // Consumed with exchange, so one request fails exactly one token write; both fields are atomic
    // because the reactor reads them while the test thread writes.
    std::atomic<bool> failNext{false};
    std::atomic<int> failures{0};

protected:
    void writeWakeToken() override {
        if (failNext.exchange(false)) {
            ++failures;
            // Thrown before the base call, so no token is written for this wake-up.
            throw Poco::WriteFileException("anonymous pipe");
        }
        WebsocketConnectionManager::writeWakeToken();
    }
};

TEST(WebsocketConnectionManagerTest, AFailedWakeUpLeavesTheNextOneWorking) {
    testing_support::ScopedCapture capture(3);
    // The server owns the manager through the unique_ptr; the raw pointer is kept only to set
    // failNext and read failures.
    auto* manager = new FailingWakeManager();
    WebsocketServer server{std::unique_ptr<WebsocketConnectionManager>(manager)};
    WebSocket client = server.connect();
    const WebSocketProxy proxy = server.proxy(0);
    manager->failNext = true;
    // Each write wakes the reactor; the first that writes a token fails, and
    // what it queued waits for the next wake-up.
    int written = 0;
    // Writes until the failure has happened, as which write leads to a token write is not fixed;
    // written counts every write made.
    ASSERT_TRUE(eventually([&] {
        proxy.write(std::to_string(written++));
        return manager->failures == 1;
    }));
    proxy.write("after");
    // Every write arrives in order, including those queued around the failed wake-up, which a
    // later wake-up carries out.
    for (int i = 0; i < written; ++i) EXPECT_EQ(receive(client).payload, std::to_string(i));
    EXPECT_EQ(receive(client).payload, "after");
    // The failed wake-up is logged once.
    EXPECT_EQ(capture->count("Unable to wake the websocket reactor: "), 1u);
}

}  // namespace
