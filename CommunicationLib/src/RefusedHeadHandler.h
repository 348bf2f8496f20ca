#pragma once
// The answer to a request whose head the server does not serve: an HTTP
// version other than HTTP/1.0 and HTTP/1.1, a header name that is no token,
// a head line that is no header field, or an upgrade that declares a body.

#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>

namespace Nubo {
namespace Net {

/// Whether the request names HTTP/1.0 or HTTP/1.1, the versions served.
bool isServedVersion(const Poco::Net::HTTPRequest& request);

/// Whether a header name is no token (empty, or with a byte other than a
/// letter, a digit or one of !#$%&'*+-.^_`|~). Poco keeps every byte but the
/// colon and the line end in a name, so "Content-Length : 5", or a NUL, VT,
/// CR or 0xA0 right after the name, would make a header of another name, and
/// the body it announces would be read as the next request; a line that
/// begins with white space right after the request line shows up the same
/// way.
bool hasNameThatIsNoToken(const Poco::Net::HTTPRequest& request);

/// Whether the request's head, as its connection received it, was what Poco
/// made of it: each line after the request line a header field with a token
/// for its name, ending where Poco found its end. Poco drops a line without
/// a colon unseen ("Content-Length 5" just vanishes), so only the received
/// bytes show it. Tells the connection where the next head begins: behind
/// the body this one declares, or nowhere for an `upgrade`, a chunked body
/// or one of no certain length. True for a request whose connection does
/// not follow its heads (not a `ServerSocketImpl`).
bool receivedHeadIsSound(const Poco::Net::HTTPServerRequest& request, bool upgrade);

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
