// A client that closes its WebSocket while the server has paused reading it
// (its messages wait for a busy worker) gives up its place among the
// service's client connections and its descriptor at once, not when the
// worker has got through the queue; its waiting messages are never served.
// A client that keeps its connection open is not taken for one that left.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <linux/sockios.h>

#include <Poco/Delegate.h>
#include <Poco/Net/HTTPServer.h>

#include "Nubo/Net/ClientConnectionManager.h"
#include "Nubo/Net/ServerSocket.h"
#include "WebsocketTestSupport.h"

namespace {

using namespace net_testing;
using Nubo::Net::ClientConnectionManager;
using Poco::Net::WebSocket;

/// What the descriptor `fd` of this process refers to ("socket:[inode]").
std::string descriptorTarget(int fd) {
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error).string();
}

bool descriptorOpen(const std::string& target) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        std::error_code unreadable;
        if (std::filesystem::read_symlink(entry.path(), unreadable).string() == target) return true;
    }
    return false;
}

/// A WebSocket server whose connections are admitted and counted by a client
/// connection table, as the service's are. It keeps no socket beyond what
/// the test asks for.
class CountedServer {
public:
    CountedServer()
        : clients(new ClientConnectionManager()),
          m_server(new FunctionHandlerFactory([this](Poco::Net::HTTPServerRequest& request,
                                                     Poco::Net::HTTPServerResponse& response) { upgrade(request, response); }),
                   m_pool, Nubo::Net::ServerSocket(clients, "::1", 0, 64), new Poco::Net::HTTPServerParams()) {
        clients->notifyServerHasBeenStarted();
        m_server.start();
    }
    ~CountedServer() {
        m_server.stopAll(true);
        m_pool.joinAll();
    }

    /// A connected client, and the server's side of it until `forget`.
    WebSocket connect() {
        Poco::Net::HTTPClientSession session(Poco::Net::SocketAddress("::1", m_server.port()));
        Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, "/ws", Poco::Net::HTTPMessage::HTTP_1_1);
        Poco::Net::HTTPResponse response;
        const std::size_t before = upgraded();
        WebSocket client(session, request, response);
        std::unique_lock<std::mutex> lock(m_mutex);
        EXPECT_TRUE(m_cv.wait_for(lock, std::chrono::seconds(5), [&] { return m_upgraded > before; }));
        return client;
    }
    Poco::SharedPtr<WebSocket> serverSide() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_serverSide;
    }
    std::string descriptor() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_descriptor;
    }
    void forget() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_serverSide = nullptr;
    }

    Poco::SharedPtr<ClientConnectionManager> clients;
    WebsocketConnectionManager websockets;

private:
    std::size_t upgraded() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_upgraded;
    }
    void upgrade(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) {
        Poco::SharedPtr<WebSocket> socket(new WebSocket(request, response));
        websockets.addConnection(socket, 0);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_serverSide = socket;
            m_descriptor = descriptorTarget(socket->impl()->sockfd());
            ++m_upgraded;
        }
        m_cv.notify_all();
    }

    std::mutex m_mutex;
    Poco::SharedPtr<WebSocket> m_serverSide;
    std::string m_descriptor;
    std::condition_variable m_cv;
    std::size_t m_upgraded = 0;
    Poco::ThreadPool m_pool{1, 4};
    Poco::Net::HTTPServer m_server;
};

/// Keeps the beginnings of the messages raised.
class Served {
public:
    void onData(const Nubo::Net::WebsocketDataEventPayload& payload) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_heads.push_back(payload.data.substr(0, HEAD));
    }
    std::size_t count(char first) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return static_cast<std::size_t>(
            std::count_if(m_heads.begin(), m_heads.end(), [&](const std::string& head) { return head[0] == first; }));
    }
    std::vector<std::string> heads() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_heads;
    }

    static constexpr std::size_t HEAD = 8;

private:
    std::mutex m_mutex;
    std::vector<std::string> m_heads;
};

// Messages that weigh 4 KiB each for the worker's backlog: eighty of them
// are more than it may hold before the server pauses reading.
constexpr std::size_t MESSAGE = 3 * 1024;
constexpr int MESSAGES_TO_PAUSE = 80;

/// The `index`th message of a client: 'm' and its number, then filler.
std::string numbered(int index) {
    std::string text = std::to_string(index);
    text = "m" + std::string(Served::HEAD - 1 - text.size(), '0') + text;
    return clientTextFrame(text + std::string(MESSAGE - text.size(), 'm'));
}

/// Sends numbered messages from `next` on without blocking until the
/// connection takes no more: the server's receive window is shut and the
/// client's send buffer full.
void sendUntilBlocked(WebSocket& client, int& next) {
    const int fd = client.impl()->sockfd();
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    bool blocked = false;
    // Bounded: far beyond what the kernel buffers of a loopback connection
    // hold.
    for (int sent = 0; sent < 100000 && !blocked; ++sent) {
        const std::string frame = numbered(next++);
        blocked = ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) < static_cast<ssize_t>(frame.size());
    }
    ::fcntl(fd, F_SETFL, flags);
    EXPECT_TRUE(blocked) << "the connection never stopped taking bytes";
    int unsent = 0;
    ::ioctl(fd, SIOCOUTQNSD, &unsent);
    EXPECT_GT(unsent, 0) << "the server's receive window is open";
}

/// Reads, without blocking, whatever the server has sent so far.
void readArrived(WebSocket& client) {
    char buffer[4096];
    while (::recv(client.impl()->sockfd(), buffer, sizeof(buffer), MSG_DONTWAIT) > 0) {
    }
}

/// A server whose one worker is held in a busy client's message, counting
/// what it serves: requests of other connections wait meanwhile.
class HeldWorker {
public:
    HeldWorker() { server.websockets.socketDataAvailable += Poco::delegate(&served, &Served::onData); }
    ~HeldWorker() {
        hold.reset();
        server.websockets.socketDataAvailable -= Poco::delegate(&served, &Served::onData);
    }
    HeldWorker(const HeldWorker&) = delete;
    HeldWorker& operator=(const HeldWorker&) = delete;

    /// Connects the busy client and sends it a message; true once the
    /// worker waits in it.
    bool holdWorker() {
        // Hooked after `served`: the busy client's message is counted first.
        hold = std::make_unique<WorkerHold>(server.websockets);
        busy.emplace(server.connect());
        server.forget();
        sendRaw(*busy, clientTextFrame("busy"));
        return hold->reached();
    }

    CountedServer server;
    Served served;
    std::unique_ptr<WorkerHold> hold;
    std::optional<WebSocket> busy;
};

TEST(WebsocketClosedWhilePausedTest, TheConnectionIsReleasedAtOnceWhileTheWorkerIsBusy) {
    struct Row {
        const char* name;
        /// Ends the client's side of the connection.
        void (*close)(WebSocket&);
    };
    const Row rows[] = {
        // Its end of stream is behind bytes the server does not read.
        {"closed", [](WebSocket& client) { client.close(); }},
        {"reset",
         [](WebSocket& client) {
             const linger abort{1, 0};
             ::setsockopt(client.impl()->sockfd(), SOL_SOCKET, SO_LINGER, &abort, sizeof(abort));
             client.close();
         }},
        // Its end of stream is behind its own bytes, which the shut receive
        // window of the server holds in the client's system; nothing of its
        // close reaches the server before the server sends it something.
        {"closed behind unsent bytes",
         [](WebSocket& client) {
             int next = MESSAGES_TO_PAUSE + 1;
             sendUntilBlocked(client, next);
             readArrived(client);
             client.close();
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        HeldWorker held;
        ASSERT_TRUE(held.holdWorker());
        CountedServer& server = held.server;
        Served& served = held.served;

        WebSocket paused = server.connect();
        const std::string descriptor = server.descriptor();
        ASSERT_NE(descriptor.find("socket:"), std::string::npos);
        {
            Poco::SharedPtr<WebsocketConnectionManager::WebsocketData> data;
            ASSERT_TRUE(server.websockets.findWebsocketData(*server.serverSide(), data));
            std::string messages;
            for (int i = 0; i < MESSAGES_TO_PAUSE; ++i) messages += clientTextFrame(std::string(MESSAGE, 'm'));
            sendRaw(paused, messages);
            ASSERT_TRUE(eventually([&] { return data->readPaused.load(); }));
            // Bytes the server leaves unread.
            sendRaw(paused, clientTextFrame(std::string(MESSAGE, 'm')));
        }
        server.forget();
        ASSERT_EQ(server.clients->getConnectionCount(), 2u);

        row.close(paused);
        EXPECT_TRUE(eventually(
            [&] { return server.clients->getConnectionCount() == 1 && !descriptorOpen(descriptor); },
            std::chrono::seconds(3)))
            << server.clients->getConnectionCount() << " connections, descriptor "
            << (descriptorOpen(descriptor) ? "open" : "closed");
        EXPECT_EQ(server.websockets.connectionCount(), 1u);

        // Once the worker goes on, the busy client is served and the closed
        // one's waiting messages are not.
        held.hold->release();
        sendRaw(*held.busy, clientTextFrame("after"));
        EXPECT_TRUE(eventually([&] { return served.count('a') == 1; }));
        EXPECT_EQ(served.count('m'), 0u);
    }
}

TEST(WebsocketClosedWhilePausedTest, AClientThatStaysIsServedInOrderOnceTheWorkerIsFree) {
    HeldWorker held;
    ASSERT_TRUE(held.holdWorker());
    CountedServer& server = held.server;
    Served& served = held.served;

    WebSocket client = server.connect();
    Poco::SharedPtr<WebsocketConnectionManager::WebsocketData> data;
    ASSERT_TRUE(server.websockets.findWebsocketData(*server.serverSide(), data));
    server.forget();
    int next = 0;
    std::string messages;
    while (next < MESSAGES_TO_PAUSE) messages += numbered(next++);
    sendRaw(client, messages);
    ASSERT_TRUE(eventually([&] { return data->readPaused.load(); }));
    // Messages the server leaves unread. (Not so many that the window
    // shuts: the client's system would then resend them after backoffs of
    // seconds.)
    messages.clear();
    while (next < MESSAGES_TO_PAUSE + 20) messages += numbered(next++);
    sendRaw(client, messages);

    // The client stays, answering nothing, while the server probes it more
    // than once.
    int pings = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (pings < 2 && std::chrono::steady_clock::now() < until) {
        pollfd readable{client.impl()->sockfd(), POLLIN, 0};
        if (::poll(&readable, 1, 100) != 1) continue;
        const ClientFrame frame = receive(client);
        ASSERT_EQ(frame.opcode(), Poco::Net::WebSocket::FRAME_OP_PING);
        EXPECT_EQ(frame.payload, "");
        ++pings;
    }
    EXPECT_EQ(pings, 2);
    EXPECT_EQ(server.clients->getConnectionCount(), 2u);
    EXPECT_EQ(server.websockets.connectionCount(), 2u);

    held.hold->release();
    ASSERT_TRUE(eventually([&] { return served.count('m') == static_cast<std::size_t>(next); },
                           std::chrono::seconds(10)))
        << served.count('m') << " of " << next << " served";
    std::vector<std::string> heads = served.heads();
    heads.erase(std::remove_if(heads.begin(), heads.end(), [](const std::string& head) { return head[0] != 'm'; }),
                heads.end());
    for (int i = 0; i < next; ++i) {
        ASSERT_EQ(heads[static_cast<std::size_t>(i)], numbered(i).substr(maskedHeader(0x81, MESSAGE).size(), Served::HEAD));
    }
    EXPECT_EQ(server.websockets.connectionCount(), 2u);
}

}  // namespace
