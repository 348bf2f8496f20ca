#pragma once
// Keeps the bytes of a request's body from ever being read as the next
// request on a kept-alive connection.

#include <chrono>
#include <cstddef>
#include <memory>

#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>

namespace Nubo {
namespace Net {

/// Whether the request has a body to read: a positive Content-Length, or
/// chunked coding.
bool declaresBody(const Poco::Net::HTTPRequest& request);

/// Whether the request's head says that no body follows it: no positive
/// Content-Length and no Transfer-Encoding, its length certain.
bool declaresNoBody(const Poco::Net::HTTPRequest& request);

/// The refusal that the request's head decides before its body is read: 400
/// for a body length that is not certain (see `RequestBodyGuard`), 413 for a
/// declared length above `largestBody` (0: no bound), else 200.
Poco::Net::HTTPResponse::HTTPStatus refusalByHead(const Poco::Net::HTTPRequest& request, std::size_t largestBody);

/// For an answer sent before the request's body is read: when the request
/// has one, or its body length is not certain, the answer says
/// "Connection: close" and the connection ends after it. Call it before the
/// answer is sent.
void closeBeforeUnreadBody(const Poco::Net::HTTPRequest& request, Poco::Net::HTTPResponse& response);

/// After an answer to a request that declares a body: when the body was not
/// read to its end, the connection ends after the answer, and what the
/// client still sends is read and dropped, for at most
/// `RequestBodyGuard::DISCARD_TIME_LIMIT` in all (waiting for the body's
/// end included) and `RequestBodyGuard::DISCARD_LIMIT` bytes (closed with
/// unread data, the connection would be reset, and a client still sending
/// the body would lose the answer with it). Send the answer first: it is on
/// the wire before anything is dropped.
void discardRestOfBody(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response);

/// Runs the handler of one ordinary (not upgrade) request so that the
/// connection goes on only where the next request starts for certain:
/// - a request whose body length is not certain (a Content-Length that is
///   negative, given twice with different values or together with
///   Transfer-Encoding; a Transfer-Encoding other than a single "chunked")
///   is answered 400 with "Connection: close", and the handler does not run;
/// - a chunked request is answered with "Connection: close": Poco's reading
///   of the chunk sizes ends the body quietly at a malformed size, so where
///   such a body ends is never certain;
/// - when the handler returns with the body not read to its end, the
///   connection ends, and what the client still sends is dropped within
///   bounds (`discardRestOfBody`).
class RequestBodyGuard : public Poco::Net::HTTPRequestHandler {
public:
    /// Takes `handler` over.
    explicit RequestBodyGuard(Poco::Net::HTTPRequestHandler* handler);
    ~RequestBodyGuard() override;

    void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override;

    /// What is read and dropped of an unread body at most: sixteen times the
    /// largest body a NuBo request may have.
    static constexpr std::size_t DISCARD_LIMIT = 16 * 1024 * 1024;
    /// How long the rest of a body is waited for and dropped at most: a
    /// client that withholds it holds a server thread no longer.
    static constexpr std::chrono::milliseconds DISCARD_TIME_LIMIT{2000};

private:
    std::unique_ptr<Poco::Net::HTTPRequestHandler> m_handler;
};

}  // namespace Net
}  // namespace Nubo
