#pragma once
// A request handler that answers with a status and no body.

#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPResponse.h>

namespace Nubo {
namespace Net {

class StatusRequestHandler : public Poco::Net::HTTPRequestHandler {
public:
    explicit StatusRequestHandler(Poco::Net::HTTPResponse::HTTPStatus status) : m_status(status) {}
    void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override;

private:
    Poco::Net::HTTPResponse::HTTPStatus m_status;
};

}  // namespace Net
}  // namespace Nubo
