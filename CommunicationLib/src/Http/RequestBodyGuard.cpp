#include "Nubo/Net/RequestBodyGuard.h"

#include <chrono>
#include <istream>
#include <string>

#include <Poco/Exception.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerRequestImpl.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/NumberParser.h>
#include <Poco/String.h>
#include <Poco/Timespan.h>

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

/// Holds a connection's receive timeout to what is left of a time limit,
/// and gives the connection its own timeout back at the end.
class ReceiveDeadline {
public:
    ReceiveDeadline(Poco::Net::HTTPServerRequest& request, std::chrono::milliseconds limit)
        : m_end(std::chrono::steady_clock::now() + limit) {
        auto* served = dynamic_cast<Poco::Net::HTTPServerRequestImpl*>(&request);
        if (served == nullptr) return;
        try {
            m_socket = &served->socket();
            m_saved = m_socket->getReceiveTimeout();
        } catch (const Poco::Exception&) {
            m_socket = nullptr;
        }
    }
    ~ReceiveDeadline() {
        if (m_socket == nullptr) return;
        try {
            m_socket->setReceiveTimeout(m_saved);
        } catch (const Poco::Exception&) {
            // The connection is gone; nothing reads from it any more.
        }
    }
    ReceiveDeadline(const ReceiveDeadline&) = delete;
    ReceiveDeadline& operator=(const ReceiveDeadline&) = delete;

    /// The connection's socket; null when the request has none.
    Poco::Net::StreamSocket* socket() const { return m_socket; }
    /// Lets the next read take only what has arrived already: a read that
    /// would wait fails at once (after about a millisecond).
    bool readWhatArrived() {
        if (m_socket == nullptr) return false;
        try {
            m_socket->setReceiveTimeout(Poco::Timespan(0, SHORTEST_WAIT_US));
        } catch (const Poco::Exception&) {
            return false;
        }
        return true;
    }
    /// Lets the next read wait at most what is left; false when nothing is.
    bool nextRead() {
        if (m_socket == nullptr) return false;
        const auto left =
            std::chrono::duration_cast<std::chrono::microseconds>(m_end - std::chrono::steady_clock::now());
        if (left.count() < SHORTEST_WAIT_US) return false;
        try {
            m_socket->setReceiveTimeout(Poco::Timespan(left.count()));
        } catch (const Poco::Exception&) {
            return false;
        }
        return true;
    }

private:
    /// A timeout of 0 would let a read wait without end.
    static constexpr long SHORTEST_WAIT_US = 1000;

    const std::chrono::steady_clock::time_point m_end;
    Poco::Net::StreamSocket* m_socket = nullptr;
    Poco::Timespan m_saved;
};

/// Whether the handler read the body to its end. The stream is asked again
/// only while it has not reported its end: Poco's chunked reading, asked
/// after its end, would read the next request as a chunk size, and before
/// it, would read a chunk's size line byte by byte, each byte with a wait of
/// its own; a chunked request's connection ends anyway. A body of known
/// length read to its last byte is told by its length, without reading the
/// connection; one not read whole may make this wait for the client.
bool readToItsEnd(std::istream& body, bool chunked) {
    if (body.bad()) return false;
    if (body.eof()) return true;
    if (chunked) return false;
    body.clear();
    return body.peek() == std::char_traits<char>::eof() && !body.bad();
}

/// Reads and drops, by its chunks, what has arrived of a chunked body, until
/// its end or a read that would wait; true when the body ended. A chunk's
/// size line is read byte by byte, each byte with a wait of its own: no
/// read here waits, so a client that sends such a line slowly is left to
/// `discardWhatArrives`.
bool discardArrivedChunks(std::istream& body, ReceiveDeadline& deadline, std::size_t& taken) {
    char block[8192];
    try {
        if (!deadline.readWhatArrived()) return false;
        while (taken < RequestBodyGuard::DISCARD_LIMIT) {
            body.read(block, static_cast<std::streamsize>(sizeof block));
            taken += static_cast<std::size_t>(body.gcount());
            if (!body) return body.eof() && !body.bad();
        }
    } catch (const std::exception&) {
        // Nothing more has arrived, or the client went away.
    }
    return false;
}

/// Reads and drops what the client still sends of the body on a connection
/// that ends, until its end or the limits of time and bytes. Each round
/// reads the connection at most once, so that no round waits longer than
/// what is left of the time.
/// - A body of known length is read to its end and no further.
/// - A chunked body is read by its chunks as far as they have arrived (the
///   whole body often arrives with the request's head); after that its
///   framing does not matter any more, so the connection itself is read,
///   until the client stops sending.
void discardWhatArrives(std::istream& body, bool chunked, ReceiveDeadline& deadline) {
    char block[8192];
    std::size_t taken = 0;
    if (chunked && discardArrivedChunks(body, deadline, taken)) return;
    try {
        while (taken < RequestBodyGuard::DISCARD_LIMIT && deadline.nextRead()) {
            std::streamsize got = 0;
            if (chunked) {
                got = deadline.socket()->receiveBytes(block, static_cast<int>(sizeof block));
            } else {
                if (body.peek() == std::char_traits<char>::eof()) break;
                got = body.readsome(block, static_cast<std::streamsize>(sizeof block));
            }
            if (got <= 0) break;
            taken += static_cast<std::size_t>(got);
        }
    } catch (const std::exception&) {
        // Silence within the limit, or a client that went away.
    }
}

}  // namespace

bool declaresBody(const Poco::Net::HTTPRequest& request) {
    if (request.getChunkedTransferEncoding()) return true;
    Poco::Int64 length = 0;
    return request.hasContentLength() &&
           Poco::NumberParser::tryParse64(request.get(HTTPMessage::CONTENT_LENGTH), length) && length > 0;
}

bool declaresNoBody(const Poco::Net::HTTPRequest& request) {
    // Every Transfer-Encoding either is the one "chunked", which declares a
    // body, or leaves the length not certain.
    return !declaresBody(request) && lengthCertain(request);
}

Poco::Net::HTTPResponse::HTTPStatus refusalByHead(const Poco::Net::HTTPRequest& request, std::size_t largestBody) {
    if (!lengthCertain(request)) return Poco::Net::HTTPResponse::HTTP_BAD_REQUEST;
    if (largestBody > 0 && request.hasContentLength() &&
        static_cast<Poco::UInt64>(request.getContentLength64()) > largestBody) {
        return Poco::Net::HTTPResponse::HTTP_REQUEST_ENTITY_TOO_LARGE;
    }
    return Poco::Net::HTTPResponse::HTTP_OK;
}

void closeBeforeUnreadBody(const Poco::Net::HTTPRequest& request, Poco::Net::HTTPResponse& response) {
    if (declaresBody(request) || !lengthCertain(request)) response.setKeepAlive(false);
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
    discardRestOfBody(request, response);
}

void discardRestOfBody(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) {
    std::istream& body = request.stream();
    // A reader may have left exceptions switched on.
    body.exceptions(std::ios::goodbit);
    // A body read to its end, the usual case, leaves the connection as it is.
    if (body.eof() && !body.bad()) return;
    ReceiveDeadline deadline(request, RequestBodyGuard::DISCARD_TIME_LIMIT);
    // Waiting for the rest of a body that may never come counts toward the
    // limit.
    deadline.nextRead();
    const bool chunked = request.getChunkedTransferEncoding();
    if (readToItsEnd(body, chunked)) return;
    response.setKeepAlive(false);
    if (!body.bad()) discardWhatArrives(body, chunked, deadline);
}

}  // namespace Net
}  // namespace Nubo
