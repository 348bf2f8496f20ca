#include "RefusedHeadHandler.h"

#include <Poco/Net/HTTPMessage.h>

#include "Nubo/Net/RequestBodyGuard.h"
#include "StatusRequestHandler.h"

namespace Nubo {
namespace Net {

bool isServedVersion(const Poco::Net::HTTPRequest& request) {
    const std::string& version = request.getVersion();
    return version == Poco::Net::HTTPMessage::HTTP_1_1 || version == Poco::Net::HTTPMessage::HTTP_1_0;
}

bool hasBlankInHeaderName(const Poco::Net::HTTPRequest& request) {
    for (const auto& field : request) {
        if (field.first.find_first_of(" \t") != std::string::npos) return true;
    }
    return false;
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
