#pragma once
// A WebSocket subsystem over a scripted trigger, reachable by real clients
// through a loopback HTTP server that hands upgraded sockets to the
// subsystem's connection manager.

#include <Poco/Net/HTTPClientSession.h>

#include "Service/WebsocketSubsystem.h"
#include "SubscriptionTestSupport.h"

namespace service_testing {

class WebsocketService {
public:
    WebsocketService()
        : trigger(new TestTrigger(source)),
          subsystem(Nubo::Service::WebsocketSubsystem::create(trigger, nullptr)),
          m_server([this](Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) {
              Poco::SharedPtr<Poco::Net::WebSocket> socket(new Poco::Net::WebSocket(request, response));
              Poco::SharedPtr<Nubo::Net::WebsocketConnectionManager> manager;
              {
                  std::lock_guard<std::mutex> lock(m_mutex);
                  manager = m_manager;
                  if (keepSockets) m_kept.emplace_back(socket->peerAddress(), socket);
              }
              if (!manager.isNull()) manager->addConnection(socket, 0);
          }) {
        subsystem->initializeSystem();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_manager = subsystem->getConnectionManager();
    }
    ~WebsocketService() {
        subsystem->uninitializeSystem();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_manager.reset();
    }

    Poco::Net::WebSocket connect() {
        Poco::Net::HTTPClientSession session(Poco::Net::SocketAddress("::1", m_server.port()));
        Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, "/ws", Poco::Net::HTTPMessage::HTTP_1_1);
        Poco::Net::HTTPResponse response;
        Poco::Net::WebSocket client(session, request, response);
        client.setReceiveTimeout(Poco::Timespan(5, 0));
        return client;
    }
    Nubo::Service::SubscriptionManager& manager() { return *subsystem->getSubscriptionManager(); }

    /// The server side of `client`'s connection, made while `keepSockets`
    /// was set, handed over to the test, which then holds the only share the
    /// server does not; null when it did not come within 5 s. (A connection
    /// made just before may be kept as well: its handler may run late.)
    Poco::SharedPtr<Poco::Net::WebSocket> takeKeptSocket(const Poco::Net::WebSocket& client) {
        const Poco::Net::SocketAddress address = client.address();
        Poco::SharedPtr<Poco::Net::WebSocket> socket;
        eventually([&] {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (auto it = m_kept.begin(); it != m_kept.end(); ++it) {
                if (it->first != address) continue;
                socket = it->second;
                m_kept.erase(it);
                return true;
            }
            return false;
        });
        return socket;
    }
    /// True when nothing but the test's share holds the server side of a
    /// kept connection any more: its descriptor closes with that share.
    static bool releasedButForTheTest(const Poco::SharedPtr<Poco::Net::WebSocket>& socket) {
        return socket.referenceCount() == 1 && socket->impl()->referenceCount() == 1;
    }

    /// Read by the server's threads; set before the connections to keep.
    std::atomic<bool> keepSockets{false};
    FakeDataSource source;
    Poco::SharedPtr<TestTrigger> trigger;
    Poco::SharedPtr<Nubo::Service::WebsocketSubsystem> subsystem;

private:
    std::mutex m_mutex;
    Poco::SharedPtr<Nubo::Net::WebsocketConnectionManager> m_manager;
    std::vector<std::pair<Poco::Net::SocketAddress, Poco::SharedPtr<Poco::Net::WebSocket>>> m_kept;
    net_testing::LoopbackServer m_server;
};

/// The next frame the client receives as JSON; null on time-out.
inline Poco::JSON::Object::Ptr nextFrame(Poco::Net::WebSocket& client,
                                         std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    Client c{client, Nubo::Net::WebSocketProxy(Poco::SharedPtr<Poco::Net::WebSocket>(), nullptr)};
    return c.next(limit);
}

inline void sendText(Poco::Net::WebSocket& client, const std::string& text) {
    client.sendFrame(text.data(), static_cast<int>(text.size()));
}

}  // namespace service_testing
