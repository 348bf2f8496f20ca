// A client that closes its WebSocket while the server has paused reading it
// (its messages wait for a busy worker) gives up its place among the
// service's client connections and its descriptor at once, not when the
// worker has got through the queue; its waiting messages are never served.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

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

/// Counts the messages raised, by their first byte.
class Served {
public:
    void onData(const Nubo::Net::WebsocketDataEventPayload& payload) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_first.push_back(payload.data.at(0));
    }
    std::size_t count(char first) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return static_cast<std::size_t>(std::count(m_first.begin(), m_first.end(), first));
    }

private:
    std::mutex m_mutex;
    std::vector<char> m_first;
};

// Messages that weigh 4 KiB each for the worker's backlog: eighty of them
// are more than it may hold before the server pauses reading.
constexpr std::size_t MESSAGE = 3 * 1024;
constexpr int MESSAGES_TO_PAUSE = 80;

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
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CountedServer server;
        Served served;
        server.websockets.socketDataAvailable += Poco::delegate(&served, &Served::onData);
        // Hooked after `served`: the worker is held in the busy client's
        // message once it has been counted.
        WorkerHold hold(server.websockets);

        WebSocket busy = server.connect();
        server.forget();
        sendRaw(busy, clientTextFrame("busy"));
        ASSERT_TRUE(hold.reached());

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
        hold.release();
        sendRaw(busy, clientTextFrame("after"));
        EXPECT_TRUE(eventually([&] { return served.count('a') == 1; }));
        EXPECT_EQ(served.count('m'), 0u);
        server.websockets.socketDataAvailable -= Poco::delegate(&served, &Served::onData);
    }
}

}  // namespace
