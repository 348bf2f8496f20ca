#include "Nubo/Net/RequestBodyGuard.h"

#include <istream>
#include <string>

#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/NumberParser.h>
#include <Poco/String.h>

#include "NetLog.h"
#include "StatusRequestHandler.h"

namespace Nubo {
namespace Net {

namespace {

using Poco::Net::HTTPMessage;

/// Whether the request's body length is certain: every Content-Length is the
/// same number of at least 0, and there is no Transfer-Encoding beside it;
/// without a Content-Length, at most the one "chunked" that Poco reads.
/// The numbers are read as Poco reads the one it uses.
bool lengthCertain(const Poco::Net::HTTPRequest& request) {
    bool hasLength = false;
    Poco::Int64 length = 0;
    int codings = 0;
    for (const auto& field : request) {
        if (Poco::icompare(field.first, HTTPMessage::CONTENT_LENGTH) == 0) {
            Poco::Int64 value = 0;
            if (!Poco::NumberParser::tryParse64(field.second, value) || value < 0) return false;
            if (hasLength && value != length) return false;
            hasLength = true;
            length = value;
        } else if (Poco::icompare(field.first, HTTPMessage::TRANSFER_ENCODING) == 0) {
            ++codings;
        }
    }
    if (codings == 0) return true;
    return !hasLength && codings == 1 && request.getChunkedTransferEncoding();
}

/// Whether the handler read the body to its end. The stream is asked again
/// only while it has not reported its end: Poco's chunked reading, asked
/// after its end, would read the next request as a chunk size.
bool readToItsEnd(std::istream& body) {
    if (body.bad()) return false;
    if (body.eof()) return true;
    body.clear();
    return body.peek() == std::char_traits<char>::eof() && !body.bad();
}

void discardBody(std::istream& body) {
    char block[8192];
    std::size_t taken = 0;
    try {
        while (body && taken < RequestBodyGuard::DISCARD_LIMIT) {
            body.read(block, static_cast<std::streamsize>(sizeof block));
            if (body.gcount() <= 0) break;
            taken += static_cast<std::size_t>(body.gcount());
        }
    } catch (const std::exception&) {
        // The client went away or broke the body's framing: nothing to save.
    }
}

}  // namespace

bool declaresBody(const Poco::Net::HTTPRequest& request) {
    if (request.getChunkedTransferEncoding()) return true;
    Poco::Int64 length = 0;
    return request.hasContentLength() &&
           Poco::NumberParser::tryParse64(request.get(HTTPMessage::CONTENT_LENGTH), length) && length > 0;
}

void closeBeforeUnreadBody(const Poco::Net::HTTPRequest& request, Poco::Net::HTTPResponse& response) {
    if (declaresBody(request)) response.setKeepAlive(false);
}

RequestBodyGuard::RequestBodyGuard(Poco::Net::HTTPRequestHandler* handler) : m_handler(handler) {}

RequestBodyGuard::~RequestBodyGuard() = default;

void RequestBodyGuard::handleRequest(Poco::Net::HTTPServerRequest& request,
                                     Poco::Net::HTTPServerResponse& response) {
    if (!lengthCertain(request)) {
        NET_LOG(4, "Refused a request of " + request.clientAddress().toString() +
                       " whose body length is not certain; the connection ends");
        response.setKeepAlive(false);
        sendStatus(response, Poco::Net::HTTPResponse::HTTP_BAD_REQUEST);
        return;
    }
    if (request.getChunkedTransferEncoding()) response.setKeepAlive(false);
    m_handler->handleRequest(request, response);
    if (!declaresBody(request)) return;
    std::istream& body = request.stream();
    // A reader may have left exceptions switched on.
    body.exceptions(std::ios::goodbit);
    if (readToItsEnd(body)) return;
    response.setKeepAlive(false);
    if (!body.bad()) discardBody(body);
}

}  // namespace Net
}  // namespace Nubo
