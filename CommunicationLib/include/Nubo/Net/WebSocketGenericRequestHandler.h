#pragma once
// The HTTP handler of a request to upgrade to a WebSocket.

#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/SharedPtr.h>

namespace Nubo {
namespace Net {

class WebsocketConnectionManager;

/// Performs the upgrade and hands the socket to the connection manager.
/// ProxyApp, ContainerApp and SystemExternal clients may open any number of
/// WebSockets, others one per server port (a second gets 409). Every request
/// gets an answer: 101, 409, 400 for a failed handshake (a request that
/// declares a body is none), 500 otherwise. A refused request ends its
/// connection after the answer; nothing sent behind its head is read as a
/// request or as frames.
class WebSocketGenericRequestHandler : public Poco::Net::HTTPRequestHandler {
public:
    /// Throws `Poco::NullPointerException` "WebsocketConnectionManager is not
    /// available!" for an empty manager.
    explicit WebSocketGenericRequestHandler(const Poco::SharedPtr<WebsocketConnectionManager>& manager);
    ~WebSocketGenericRequestHandler() override;

    void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override;

    static void registerNewConnection(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response,
                                      WebsocketConnectionManager* manager);

private:
    Poco::SharedPtr<WebsocketConnectionManager> m_manager;
};

}  // namespace Net
}  // namespace Nubo
