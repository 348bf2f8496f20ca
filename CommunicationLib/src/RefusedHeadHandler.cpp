#include "RefusedHeadHandler.h"

#include <cstdint>
#include <optional>

#include <Poco/Net/HTTPMessage.h>
#include <Poco/Net/HTTPServerRequestImpl.h>
#include <Poco/Net/HTTPServerSession.h>

#include "Http/HttpToken.h"
#include "Nubo/Net/RequestBodyGuard.h"
#include "Nubo/Net/ServerSocketImpl.h"
#include "StatusRequestHandler.h"

namespace Nubo {
namespace Net {

bool isServedVersion(const Poco::Net::HTTPRequest& request) {
    const std::string& version = request.getVersion();
    return version == Poco::Net::HTTPMessage::HTTP_1_1 || version == Poco::Net::HTTPMessage::HTTP_1_0;
}

bool hasNameThatIsNoToken(const Poco::Net::HTTPRequest& request) {
    for (const auto& field : request) {
        if (!isToken(field.first)) return true;
    }
    return false;
}

namespace {

/// What the session has received but not parsed: behind a head just parsed,
/// the start of its body or of the requests after it. Poco keeps the count
/// to the session's own class; a pointer to the member, formed through a
/// class derived from it, reads it.
int readAhead(const Poco::Net::HTTPSession& session) {
    struct Counter : Poco::Net::HTTPSession {
        static int of(const Poco::Net::HTTPSession& counted) { return (counted.*&Counter::buffered)(); }
    };
    return Counter::of(session);
}

}  // namespace

bool receivedHeadIsSound(const Poco::Net::HTTPServerRequest& request, bool upgrade) {
    // The server hands its own request over as const; its session and
    // socket are only read here.
    auto* served = dynamic_cast<Poco::Net::HTTPServerRequestImpl*>(const_cast<Poco::Net::HTTPServerRequest*>(&request));
    if (served == nullptr) return true;
    auto* connection = dynamic_cast<ServerSocketImpl*>(served->socket().impl());
    if (connection == nullptr) return true;
    std::optional<std::uint64_t> bodyLength;
    if (!upgrade && !request.getChunkedTransferEncoding() &&
        refusalByHead(request, 0) == Poco::Net::HTTPResponse::HTTP_OK) {
        bodyLength = request.hasContentLength() ? static_cast<std::uint64_t>(request.getContentLength64()) : 0;
    }
    return connection->checkReceivedHead(static_cast<std::size_t>(readAhead(served->session())), bodyLength);
}

Poco::Net::HTTPRequestHandler* RefusedHeadHandler::create(const Poco::Net::HTTPServerRequest& request) {
    Poco::Net::HTTPServerResponse& response = request.response();
    response.setVersion(Poco::Net::HTTPMessage::HTTP_1_1);
    response.setStatus(Poco::Net::HTTPResponse::HTTP_BAD_REQUEST);
    return new RefusedHeadHandler;
}

void RefusedHeadHandler::handleRequest(Poco::Net::HTTPServerRequest& request,
                                       Poco::Net::HTTPServerResponse& response) {
    response.setVersion(Poco::Net::HTTPMessage::HTTP_1_1);
    response.setKeepAlive(false);
    sendStatus(response, Poco::Net::HTTPResponse::HTTP_BAD_REQUEST);
    if (declaresBody(request)) discardRestOfBody(request, response);
}

}  // namespace Net
}  // namespace Nubo
