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

    FakeDataSource source;
    Poco::SharedPtr<TestTrigger> trigger;
    Poco::SharedPtr<Nubo::Service::WebsocketSubsystem> subsystem;

private:
    std::mutex m_mutex;
    Poco::SharedPtr<Nubo::Net::WebsocketConnectionManager> m_manager;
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
