#include "Nubo/Net/WebSocketGenericRequestHandler.h"

#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/WebSocket.h>

#include "ApplicationServices.h"
#include "NetLog.h"
#include "StatusRequestHandler.h"
#include "Nubo/Net/ClientConnectionManager.h"
#include "Nubo/Net/RequestBodyGuard.h"
#include "Nubo/Net/WebsocketConnectionManager.h"

namespace Nubo {
namespace Net {

namespace {

/// Refuses the upgrade, unless an answer went out already, and ends the
/// connection: what the client sent behind the request's head was meant for
/// the WebSocket, and may have been taken for it already. A refusal is sent
/// before a body the request declares is read; the rest of the body is
/// dropped within bounds, so that none of it is read as a request.
void refuse(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response,
            Poco::Net::HTTPResponse::HTTPStatus status, const std::string& reason = std::string()) {
    if (response.sent()) return;
    response.setKeepAlive(false);
    sendStatus(response, status, reason);
    if (declaresBody(request)) discardRestOfBody(request, response);
}

}  // namespace

WebSocketGenericRequestHandler::WebSocketGenericRequestHandler(
    const Poco::SharedPtr<WebsocketConnectionManager>& manager)
    : m_manager(manager) {
    if (m_manager.isNull()) throw Poco::NullPointerException("WebsocketConnectionManager is not available!");
}

WebSocketGenericRequestHandler::~WebSocketGenericRequestHandler() = default;

void WebSocketGenericRequestHandler::handleRequest(Poco::Net::HTTPServerRequest& request,
                                                   Poco::Net::HTTPServerResponse& response) {
    registerNewConnection(request, response, m_manager.get());
}

void WebSocketGenericRequestHandler::registerNewConnection(Poco::Net::HTTPServerRequest& request,
                                                           Poco::Net::HTTPServerResponse& response,
                                                           WebsocketConnectionManager* manager) {
    const Poco::Net::SocketAddress client = request.clientAddress();
    NET_LOG(7, "Upgrading connection " + client.toString() + " to use websockets.");
    try {
        if (manager == nullptr) {
            NET_LOG(3, "WebsocketConnectionManager not available");
            refuse(request, response, Poco::Net::HTTPResponse::HTTP_INTERNAL_SERVER_ERROR);
            return;
        }
        auto clients = ApplicationServices::getService<ClientConnectionManager>();
        ClientConnectionInformation info;
        if (clients.isNull() || !clients->getClientInfo(client, request.serverAddress(), info)) {
            NET_LOG(3, "Client connection information not available");
            refuse(request, response, Poco::Net::HTTPResponse::HTTP_INTERNAL_SERVER_ERROR);
            return;
        }
        if (info.clientType >= 3 && info.clientType <= 5) {
            manager->acceptConnection(request, response, 0);
            return;
        }
        if (!manager->addLimitedConnection(info, request, response)) {
            NET_LOG(4, client.toString() + " already has an open websocket connection. Connection refused.");
            refuse(request, response, Poco::Net::HTTPResponse::HTTP_CONFLICT,
                   "Dude, the highlander principle applies.. I warned you.");
        }
    } catch (const Poco::Net::WebSocketException& e) {
        // A request that is no valid handshake is the client's fault.
        NET_LOG(4, "WebSocketGenericRequestHandler: exception " + e.displayText());
        refuse(request, response, Poco::Net::HTTPResponse::HTTP_BAD_REQUEST);
    } catch (const Poco::Exception& e) {
        NET_LOG(4, "WebSocketGenericRequestHandler: exception " + e.displayText());
        refuse(request, response, Poco::Net::HTTPResponse::HTTP_INTERNAL_SERVER_ERROR);
    } catch (const std::exception& e) {
        NET_LOG(4, std::string("WebSocketGenericRequestHandler: exception ") + e.what());
        refuse(request, response, Poco::Net::HTTPResponse::HTTP_INTERNAL_SERVER_ERROR);
    }
}

}  // namespace Net
}  // namespace Nubo
