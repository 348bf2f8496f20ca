#pragma once
// The answer to a request whose head the server does not serve: an HTTP
// version other than HTTP/1.0 and HTTP/1.1, or white space in a header name.

#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>

namespace Nubo {
namespace Net {

/// Whether the request names HTTP/1.0 or HTTP/1.1, the versions served.
bool isServedVersion(const Poco::Net::HTTPRequest& request);

/// Whether a header name holds a blank or a tab. Poco keeps the white space
/// before a colon in the name, so "Content-Length : 5" would be a header of
/// another name and the body it announces would be read as the next
/// request; a line that begins with white space right after the request
/// line shows up the same way.
bool hasBlankInHeaderName(const Poco::Net::HTTPRequest& request);

/// Answers 400 in HTTP/1.1 with "Connection: close". Poco answers in the
/// version the request named, so whatever text stood there would come back
/// in the status line; and a request line that is not what it seems (a
/// missing version takes the next line as one), or a head whose fields are
/// not what they seem, is no request to serve.
class RefusedHeadHandler : public Poco::Net::HTTPRequestHandler {
public:
    /// The handler for `request`. Poco sends "100 Continue", in the
    /// response's version, to a request that expects it while the response's
    /// status is still 200 once the handler is made: the response is set to
    /// HTTP/1.1 and 400 here, so that no body is invited.
    static Poco::Net::HTTPRequestHandler* create(const Poco::Net::HTTPServerRequest& request);

    void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override;
};

}  // namespace Net
}  // namespace Nubo
