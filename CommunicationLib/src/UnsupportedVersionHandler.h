#pragma once
// The answer to a request in an HTTP version the server does not speak.

#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>

namespace Nubo {
namespace Net {

/// Whether the request names HTTP/1.0 or HTTP/1.1, the versions served.
bool isServedVersion(const Poco::Net::HTTPRequest& request);

/// Answers 400 in HTTP/1.1 with "Connection: close". Poco answers in the
/// version the request named, so whatever text stood there would come back
/// in the status line; and a request line that is not what it seems (a
/// missing version takes the next line as one) is no request to serve.
class UnsupportedVersionHandler : public Poco::Net::HTTPRequestHandler {
public:
    void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override;
};

}  // namespace Net
}  // namespace Nubo
