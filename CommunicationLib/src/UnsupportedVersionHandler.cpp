/*
 * Decides which HTTP versions are served and answers any other with a 400 that closes the
 * connection.
 */
#include "UnsupportedVersionHandler.h"

#include <Poco/Net/HTTPMessage.h>

#include "Nubo/Net/RequestBodyGuard.h"
#include "StatusRequestHandler.h"

namespace Nubo {
namespace Net {

// An exact string match: "HTTP/2.0" or an empty version returns false.
bool isServedVersion(const Poco::Net::HTTPRequest& request) {
    const std::string& version = request.getVersion();
    return version == Poco::Net::HTTPMessage::HTTP_1_1 || version == Poco::Net::HTTPMessage::HTTP_1_0;
}

void UnsupportedVersionHandler::handleRequest(Poco::Net::HTTPServerRequest& request,
                                              Poco::Net::HTTPServerResponse& response) {
    response.setVersion(Poco::Net::HTTPMessage::HTTP_1_1);
    response.setKeepAlive(false);
    sendStatus(response, Poco::Net::HTTPResponse::HTTP_BAD_REQUEST);
    // The answer goes out first; the body is then dropped, so its bytes are not parsed as a next
    // request.
    if (declaresBody(request)) discardRestOfBody(request, response);
}

}  // namespace Net
}  // namespace Nubo
