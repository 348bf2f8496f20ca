#pragma once
// A request handler that answers with a status and no body.

#include <string>

#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPServerResponse.h>

#include "Nubo/Net/ResponseSending.h"

namespace Nubo {
namespace Net {

/// Sends `status` with `reason` (the status's default when empty) and no
/// body, unless the response went out already.
inline void sendStatus(Poco::Net::HTTPServerResponse& response, Poco::Net::HTTPResponse::HTTPStatus status,
                       const std::string& reason = std::string()) {
    if (response.sent()) return;
    if (reason.empty()) {
        response.setStatusAndReason(status);
    } else {
        response.setStatusAndReason(status, reason);
    }
    response.setContentLength(0);
    sendResponse(response);
}

class StatusRequestHandler : public Poco::Net::HTTPRequestHandler {
public:
    explicit StatusRequestHandler(Poco::Net::HTTPResponse::HTTPStatus status) : m_status(status) {}
    void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override;

private:
    Poco::Net::HTTPResponse::HTTPStatus m_status;
};

}  // namespace Net
}  // namespace Nubo
