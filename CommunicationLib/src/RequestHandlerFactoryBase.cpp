#include "Nubo/Net/RequestHandlerFactoryBase.h"

#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/String.h>

#include "ApplicationServices.h"
#include "DebugUtils.h"
#include "NetLog.h"
#include "Nubo/Net/HttpLogText.h"
#include "Nubo/Net/ClientConnectionManager.h"
#include "Nubo/Net/RequestBodyGuard.h"
#include "Nubo/Net/WebSocketGenericRequestHandler.h"
#include "Nubo/Net/WebsocketConnectionManager.h"
#include "RefusedHeadHandler.h"
#include "StatusRequestHandler.h"

namespace Nubo {
namespace Net {

void StatusRequestHandler::handleRequest(Poco::Net::HTTPServerRequest& request,
                                         Poco::Net::HTTPServerResponse& response) {
    closeBeforeUnreadBody(request, response);
    sendStatus(response, m_status);
}

RequestHandlerFactoryBase::RequestHandlerFactoryBase(std::size_t largestBody) : m_largestBody(largestBody) {}
RequestHandlerFactoryBase::~RequestHandlerFactoryBase() = default;

Poco::Net::HTTPRequestHandler* RequestHandlerFactoryBase::createRequestHandler(
    const Poco::Net::HTTPServerRequest& request) {
    const Poco::Net::SocketAddress client = request.clientAddress();
    DebugUtils::setThreadName("SvDisp" + std::to_string(client.port()), "RequestHandlerFactory::createRequestHandler");
    NET_LOG(6, "HTTP Request " + client.toString() + " > " + request.serverAddress().toString() + ": " +
                   request.getMethod() + " " + request.getURI() + " " + request.getVersion());
    if (Logging::Log::IsLogLevelActive(8)) {
        for (const auto& header : request) {
            NET_LOG(8, header.first + ": " + headerValueForLog(header.first, header.second));
        }
    }
    if (request.has("X-SWID")) recordSwid(request);

    if (!isServedVersion(request)) {
        NET_LOG(4, "Refused a request of " + client.toString() + " in an HTTP version not served; the connection ends");
        return RefusedHeadHandler::create(request);
    }
    if (hasNameThatIsNoToken(request)) {
        NET_LOG(4, "Refused a request of " + client.toString() +
                       " with a header name that is no token; the connection ends");
        return RefusedHeadHandler::create(request);
    }
    const bool upgrade = request.has("Upgrade") && Poco::icompare(request.get("Upgrade"), "websocket") == 0;
    if (!receivedHeadIsSound(request, upgrade)) {
        NET_LOG(4, "Refused a request of " + client.toString() +
                       " with a head line that is no header field; the connection ends");
        return RefusedHeadHandler::create(request);
    }
    try {
        if (upgrade) {
            // What follows an upgrade's head is the WebSocket's: a body
            // would be read as frames, or be taken from the connection
            // before the handshake is checked.
            if (!declaresNoBody(request)) {
                NET_LOG(4, "Refused a WebSocket upgrade of " + client.toString() +
                               " that declares a body; the connection ends");
                return RefusedHeadHandler::create(request);
            }
            Poco::Net::HTTPRequestHandler* handler = createWebsocketRequestHandler();
            // With no body to invite, "100 Continue" would only go out
            // before the upgrade handler has decided: a status other than
            // 200 keeps it back, and the handler sets its own.
            if (request.getExpectContinue()) {
                request.response().setStatus(Poco::Net::HTTPResponse::HTTP_SWITCHING_PROTOCOLS);
            }
            return handler;
        }
        Poco::Net::HTTPRequestHandler* handler = createHttpRequestHandler();
        if (handler == nullptr) return nullptr;
        // Poco sends "100 Continue" to a request that expects it while the
        // response's status is still 200 once the handler is made: a body
        // that its head already refuses is not invited. The handler sets the
        // status of its answer itself.
        if (request.getExpectContinue()) {
            const Poco::Net::HTTPResponse::HTTPStatus refusal = refusalByHead(request, m_largestBody);
            if (refusal != Poco::Net::HTTPResponse::HTTP_OK) request.response().setStatus(refusal);
        }
        return new RequestBodyGuard(handler);
    } catch (const Poco::Exception& e) {
        NET_LOG(3, "Unable to create a request handler: " + e.displayText());
    } catch (const std::exception& e) {
        NET_LOG(3, std::string("Unable to create a request handler: ") + e.what());
    }
    // The answer is decided: no "100 Continue" invites a body. A refused
    // upgrade ends its connection.
    request.response().setStatus(Poco::Net::HTTPResponse::HTTP_INTERNAL_SERVER_ERROR);
    if (upgrade) request.response().setKeepAlive(false);
    return new RequestBodyGuard(new StatusRequestHandler(Poco::Net::HTTPResponse::HTTP_INTERNAL_SERVER_ERROR));
}

void RequestHandlerFactoryBase::recordSwid(const Poco::Net::HTTPServerRequest& request) {
    const Poco::Net::SocketAddress client = request.clientAddress();
    const std::string& swid = request.get("X-SWID");
    NET_LOG(6, "Received X-SWID header for connection " + client.toString() + ": " + swid);
    auto manager = ApplicationServices::getService<ClientConnectionManager>();
    if (manager.isNull()) {
        NET_LOG(3, "Unable to access ClientConnectionManager! Can not update connection infos!");
        return;
    }
    // The SWID never changes the choice of handler, so a failure to record
    // it is logged and the request goes on.
    try {
        ClientConnectionInformation info;
        if (!manager->getClientInfo(client, request.serverAddress(), info)) {
            NET_LOG(3, "Connection info was not found for " + client.toString());
            return;
        }
        info.swid = swid;
        if (!manager->updateClientData(info)) NET_LOG(3, "Failed to update connection info for " + client.toString());
    } catch (const Poco::Exception& e) {
        NET_LOG(3, "Failed to update connection info for " + client.toString() + ": " + e.displayText());
    }
}

Poco::Net::HTTPRequestHandler* RequestHandlerFactoryBase::createWebsocketRequestHandler() {
    loadPrerequisite();
    Poco::SharedPtr<WebsocketConnectionManager> manager;
    {
        Poco::FastMutex::ScopedLock lock(m_mutex);
        manager = websocketConnectionManager;
    }
    return new WebSocketGenericRequestHandler(manager);
}

void RequestHandlerFactoryBase::loadPrerequisite() {
    Poco::FastMutex::ScopedLock lock(m_mutex);
    if (!websocketConnectionManager.isNull()) return;
    websocketConnectionManager = ApplicationServices::getService<WebsocketConnectionManager>();
}

}  // namespace Net
}  // namespace Nubo
