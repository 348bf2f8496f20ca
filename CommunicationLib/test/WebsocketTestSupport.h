#pragma once
// A WebSocket connection manager behind a loopback HTTP server, and Poco
// WebSocket clients for it.

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <sys/socket.h>

#include <Poco/Buffer.h>
#include <Poco/Delegate.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Net/WebSocket.h>

#include "NetTestSupport.h"
#include "Nubo/Net/WebsocketConnectionManager.h"

namespace net_testing {

using Nubo::Net::WebSocketProxy;
using Nubo::Net::WebsocketConnectionManager;

/// What the manager's events delivered.
class EventLog {
public:
    struct Data {
        std::string peer;
        std::string data;
        int flags;
    };

    void onData(const Nubo::Net::WebsocketDataEventPayload& payload) {
        if (payload.data == "throw") throw std::runtime_error("subscriber failed");
        std::lock_guard<std::mutex> lock(m_mutex);
        m_data.push_back(Data{payload.proxy->peerAddress().toString(), payload.data, payload.flags});
        m_order.push_back("data " + payload.data.substr(0, 16));
    }
    void onClosed(const Nubo::Net::WebsocketEventPayload& payload) {
        bool stillKnown = false;
        if (manager != nullptr) {
            Poco::SharedPtr<WebsocketConnectionManager::WebsocketData> data;
            stillKnown = manager->findWebsocketData(*payload.proxy->socket(), data);
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closed.push_back(payload.reason);
        m_closedWhileKnown.push_back(stillKnown);
        m_order.push_back("closed " + payload.reason);
    }
    void onReleased(const Nubo::Net::WebsocketEventPayload& payload) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_released.push_back(payload.reason);
        m_order.push_back("released " + payload.reason);
    }
    std::vector<Data> data() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_data;
    }
    std::vector<std::string> closed() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_closed;
    }
    std::vector<bool> closedWhileKnown() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_closedWhileKnown;
    }
    /// Adds a line of the test's own to `order`.
    void note(const std::string& text) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_order.push_back(text);
    }
    std::vector<std::string> released() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_released;
    }
    /// Every event in the order it came ("data <first 16 bytes>", "closed
    /// <reason>", "released <reason>").
    std::vector<std::string> order() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_order;
    }

    WebsocketConnectionManager* manager = nullptr;

private:
    std::mutex m_mutex;
    std::vector<Data> m_data;
    std::vector<std::string> m_closed;
    std::vector<bool> m_closedWhileKnown;
    std::vector<std::string> m_released;
    std::vector<std::string> m_order;
};

/// Holds the manager's worker in the first message it raises, behind the
/// subscribers hooked before it, until the test lets it go (at the latest
/// when the hold ends): messages received meanwhile wait in the worker's
/// queue.
class WorkerHold {
public:
    explicit WorkerHold(WebsocketConnectionManager& manager) : m_manager(manager) {
        m_manager.socketDataAvailable += Poco::delegate(this, &WorkerHold::onData);
    }
    ~WorkerHold() {
        release();
        m_manager.socketDataAvailable -= Poco::delegate(this, &WorkerHold::onData);
    }
    WorkerHold(const WorkerHold&) = delete;
    WorkerHold& operator=(const WorkerHold&) = delete;

    /// True once the worker waits in the hold.
    bool reached() { return m_reached.wait(); }
    void release() { m_released.open(); }

private:
    void onData(const Nubo::Net::WebsocketDataEventPayload&) {
        if (!m_first.exchange(false)) return;
        m_reached.open();
        m_released.wait();
    }

    WebsocketConnectionManager& m_manager;
    std::atomic<bool> m_first{true};
    Latch m_reached;
    Latch m_released;
};

/// Upgrades every request and hands the socket to the manager (or, with
/// `autoAdd` false, only keeps it).
class WebsocketServer {
public:
    /// `sendBufferBytes`: the kernel's send buffer of the server's sockets; 0
    /// keeps the system's.
    explicit WebsocketServer(const WebsocketConnectionManager::Settings& settings = WebsocketConnectionManager::Settings(),
                             int sendBufferBytes = 0)
        : WebsocketServer(std::unique_ptr<WebsocketConnectionManager>(new WebsocketConnectionManager(settings)),
                          sendBufferBytes) {}
    /// Serves with a manager of the test's own kind.
    explicit WebsocketServer(std::unique_ptr<WebsocketConnectionManager> custom, int sendBufferBytes = 0)
        : manager(std::move(custom)),
          m_sendBufferBytes(sendBufferBytes),
          m_server([this](Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) {
              Poco::SharedPtr<Poco::Net::WebSocket> socket(new Poco::Net::WebSocket(request, response));
              if (m_sendBufferBytes > 0) socket->setSendBufferSize(m_sendBufferBytes);
              std::lock_guard<std::mutex> lock(m_mutex);
              if (autoAdd) {
                  proxies.push_back(manager->addConnection(socket, pingTimeoutMs));
              } else {
                  sockets.push_back(socket);
              }
              m_cv.notify_all();
          }) {
        events.manager = manager.get();
        manager->socketDataAvailable += Poco::delegate(&events, &EventLog::onData);
        manager->socketClosed += Poco::delegate(&events, &EventLog::onClosed);
        manager->socketReleased += Poco::delegate(&events, &EventLog::onReleased);
    }
    ~WebsocketServer() { destroyManager(); }

    void destroyManager() {
        if (!manager) return;
        manager->socketDataAvailable -= Poco::delegate(&events, &EventLog::onData);
        manager->socketClosed -= Poco::delegate(&events, &EventLog::onClosed);
        manager->socketReleased -= Poco::delegate(&events, &EventLog::onReleased);
        events.manager = nullptr;
        manager.reset();
    }

    /// A connected client; waits until the server side has taken it.
    /// `receiveBufferBytes`: the kernel's receive buffer of the client, set
    /// before it connects, so that the window it offers is that small from
    /// the start; 0 keeps the system's.
    Poco::Net::WebSocket connect(int receiveBufferBytes = 0) {
        const std::size_t before = taken();
        const Poco::Net::SocketAddress address("::1", m_server.port());
        Poco::Net::StreamSocket socket(address.family());
        if (receiveBufferBytes > 0) socket.setReceiveBufferSize(receiveBufferBytes);
        socket.connect(address);
        Poco::Net::HTTPClientSession session(socket);
        Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, "/ws", Poco::Net::HTTPMessage::HTTP_1_1);
        request.setHost(address.host().toString(), address.port());
        Poco::Net::HTTPResponse response;
        Poco::Net::WebSocket client(session, request, response);
        client.setReceiveTimeout(Poco::Timespan(5, 0));
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait_for(lock, std::chrono::seconds(5), [&] { return proxies.size() + sockets.size() > before; });
        return client;
    }
    std::size_t taken() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return proxies.size() + sockets.size();
    }
    WebSocketProxy proxy(std::size_t index) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return proxies.at(index);
    }
    Poco::SharedPtr<Poco::Net::WebSocket> socket(std::size_t index) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return sockets.at(index);
    }

    std::unique_ptr<WebsocketConnectionManager> manager;
    EventLog events;
    long pingTimeoutMs = 0;
    bool autoAdd = true;

private:
    const int m_sendBufferBytes;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<WebSocketProxy> proxies;
    std::vector<Poco::SharedPtr<Poco::Net::WebSocket>> sockets;
    LoopbackServer m_server;
};

/// One frame as the client received it.
struct ClientFrame {
    int flags = 0;
    std::string payload;
    int opcode() const { return flags & 0x0F; }
    /// The status code of a close frame; 0 without one.
    int closeCode() const {
        if (payload.size() < 2) return 0;
        return (static_cast<unsigned char>(payload[0]) << 8) | static_cast<unsigned char>(payload[1]);
    }
};

/// Reads into a buffer of the frame's own size: a buffer of the largest size
/// would be cleared for every frame, which under a sanitizer can take longer
/// than the server needs for its next frame.
inline ClientFrame receive(Poco::Net::WebSocket& client) {
    Poco::Buffer<char> buffer(0);
    ClientFrame frame;
    const int n = client.receiveFrame(buffer, frame.flags);
    if (n > 0) frame.payload.assign(buffer.begin(), static_cast<std::size_t>(n));
    return frame;
}

/// Writes bytes as they stand, bypassing the client's framing.
inline void sendRaw(Poco::Net::WebSocket& client, const std::string& bytes) {
    ::send(client.impl()->sockfd(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

/// The header of a masked client frame declaring `length` payload bytes,
/// with a zero mask.
inline std::string maskedHeader(int flags, std::uint64_t length) {
    std::string out(1, static_cast<char>(flags));
    if (length < 126) {
        out.push_back(static_cast<char>(0x80 | length));
    } else if (length <= 0xFFFF) {
        out.push_back(static_cast<char>(0x80 | 126));
        out.push_back(static_cast<char>(length >> 8));
        out.push_back(static_cast<char>(length & 0xFF));
    } else {
        out.push_back(static_cast<char>(0x80 | 127));
        for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<char>((length >> shift) & 0xFF));
    }
    out.append(4, '\0');
    return out;
}

/// A final text frame as a client sends it (masked with a zero mask).
inline std::string clientTextFrame(const std::string& text) { return maskedHeader(0x81, text.size()) + text; }

}  // namespace net_testing
