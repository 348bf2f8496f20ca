/*
 * Runs a Poco HTTP server on the loopback interface for each test and drives it with
 * HTTPClientSession or a raw socket. The tests check how HttpRequest reads what arrives and how
 * HttpResponse writes what leaves. Handlers run on server threads and report into Seen or local
 * strings under a mutex. The test reads these only after the exchange returns, by which time the
 * handler has recorded and answered. Cases cover method mapping, body framing, decoding and size
 * bounds, JSON parsing and its logging, and the length, Location, encoding and repeat-send
 * behaviour of answers.
 */
#include <functional>
#include <mutex>
#include <sstream>
#include <string>

#include <Poco/DeflatingStream.h>
#include <Poco/InflatingStream.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/ThreadPool.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/StreamCopier.h>
#include <gtest/gtest.h>

#include "Compression.h"

#include "CaptureChannel.h"
#include "Nubo/Command/HttpRequest.h"
#include "Nubo/Command/HttpResponse.h"
#include "Nubo/Net/HTTPEncoderDecoder.h"

namespace {

using nubo_test::compress;

using namespace Nubo::Command;
using Nubo::Net::HTTPEncoderDecoder;
using Handler = std::function<void(Poco::Net::HTTPServerRequest&, Poco::Net::HTTPServerResponse&)>;

/// An HTTP server on 127.0.0.1 and a free port that runs `handler` for
/// every request on its own thread.
class LoopbackServer {
public:
    // Port 0 lets the system pick a free port, which port() reads back from the bound socket.
    // m_server is built from m_socket and m_pool, so both are declared before it and are
    // constructed first. The server takes the factory and params as Poco shared pointers.
    explicit LoopbackServer(Handler handler)
        : m_socket(Poco::Net::SocketAddress("127.0.0.1", 0)),
          m_server(new Factory(std::move(handler)), m_pool, m_socket, new Poco::Net::HTTPServerParams()) {
        m_server.start();
    }
    // Its own pool, joined here: a connection thread of the shared default
    // pool could still run while the program's static objects are destroyed.
    ~LoopbackServer() {
        // stopAll(true) aborts connections still open, so joinAll does not wait on a client that
        // never closes.
        m_server.stopAll(true);
        m_pool.joinAll();
    }

    Poco::UInt16 port() const { return m_socket.address().port(); }

private:
    // Made by Factory for each request. It holds a reference to the factory's handler rather than
    // a copy; that reference stays valid while the server keeps the factory.
    class Adapter : public Poco::Net::HTTPRequestHandler {
    public:
        explicit Adapter(const Handler& handler) : m_handler(handler) {}
        void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override {
            m_handler(request, response);
        }

    private:
        const Handler& m_handler;
    };
    // Owns the single Handler copy that every Adapter refers to.
    class Factory : public Poco::Net::HTTPRequestHandlerFactory {
    public:
        explicit Factory(Handler handler) : m_handler(std::move(handler)) {}
        Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest&) override {
            return new Adapter(m_handler);
        }

    private:
        Handler m_handler;
    };

    Poco::Net::ServerSocket m_socket;
    // Between one and eight threads serve connections.
    Poco::ThreadPool m_pool{1, 8};
    Poco::Net::HTTPServer m_server;
};

struct Reply {
    int status = 0;
    std::string body;
    Poco::Net::HTTPResponse response;
};

// The body goes out through the request stream exactly as given, and its framing comes only from
// headers already set on request. Callers therefore set Content-Length or chunked coding whenever
// body is not empty. The response body is read to its end before returning.
Reply exchange(Poco::UInt16 port, Poco::Net::HTTPRequest& request, const std::string& body = "") {
    Poco::Net::HTTPClientSession session("127.0.0.1", port);
    session.sendRequest(request) << body;
    Reply reply;
    std::istream& in = session.receiveResponse(reply.response);
    reply.status = reply.response.getStatus();
    Poco::StreamCopier::copyToString(in, reply.body);
    return reply;
}

/// What the server side saw, guarded for the test thread.
struct Seen {
    std::mutex mutex;
    HttpRequest::RequestType type = HttpRequest::UNKNOWN;
    std::string message;
    std::string error;
    std::string url;
};

/// Builds the request through an encoder, as the service's handler does, and
/// answers refused bodies with their status.
Handler readingHandler(Seen& seen) {
    // Seen is captured by reference, so each test declares it before the LoopbackServer that runs
    // this handler; it is then destroyed only after the server has stopped.
    return [&seen](Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) {
        HTTPEncoderDecoder coder(request, response);
        HttpResponse answer;
        try {
            // Body errors surface from this try block, either as RequestBodyException or as
            // another Poco::Exception.
            HttpRequest wrapped(request, coder);
            std::lock_guard<std::mutex> lock(seen.mutex);
            seen.type = wrapped.getType();
            seen.message = wrapped.getMessage();
            seen.url = wrapped.getUrl();
            answer = HttpResponse::createStatusOk(Poco::Net::HTTPResponse::HTTP_OK);
        } catch (const RequestBodyException& e) {
            std::lock_guard<std::mutex> lock(seen.mutex);
            seen.error = e.name();
            // The exception's code becomes the HTTP status; the tests expect 413 for oversize
            // bodies and 415 for an unknown coding.
            answer = HttpResponse::createError(static_cast<Poco::Net::HTTPResponse::HTTPStatus>(e.code()), "");
            // A client still sending a body that was being read takes it in,
            // so that the answer is not lost to a reset connection; a body
            // refused by its declared length was never sent.
            const bool declaredTooLarge =
                request.hasContentLength() && request.getContentLength64() > Poco::Int64(HttpRequest::MAX_BODY_SIZE);
            if (!declaredTooLarge) {
                std::string rest;
                Poco::StreamCopier::copyToString(request.stream(), rest);
            }
            // The connection is closed after this answer rather than kept open for another
            // request.
            response.setKeepAlive(false);
        } catch (const Poco::Exception& e) {
            std::lock_guard<std::mutex> lock(seen.mutex);
            seen.error = e.name();
            // Any other Poco exception is answered with 400.
            answer = HttpResponse::createError(Poco::Net::HTTPResponse::HTTP_BAD_REQUEST, "");
        }
        answer.send(response, coder, false);
    };
}

// The requests carry neither a length nor chunked coding: they have no body
// and must be answered at once, not after the client gives up.
TEST(HttpExchange, MethodsMapToRequestTypes) {
    Seen seen;
    LoopbackServer server(readingHandler(seen));
    struct Case {
        std::string method;
        HttpRequest::RequestType type;
    };
    // Methods are matched by exact name. Lower-case "get" and any method other than GET, HEAD,
    // POST, PUT and DELETE give UNKNOWN, and the URL keeps its query string.
    for (const Case& c : {Case{"GET", HttpRequest::GET}, Case{"HEAD", HttpRequest::HEAD}, Case{"POST", HttpRequest::POST},
                          Case{"PUT", HttpRequest::PUT}, Case{"DELETE", HttpRequest::DELETE},
                          Case{"OPTIONS", HttpRequest::UNKNOWN}, Case{"PATCH", HttpRequest::UNKNOWN},
                          Case{"get", HttpRequest::UNKNOWN}}) {
        Poco::Net::HTTPRequest request(c.method, "/Time/times?$limit=2", Poco::Net::HTTPMessage::HTTP_1_1);
        exchange(server.port(), request);
        // exchange returns only after the reply is read, and the handler records before it
        // answers, so seen already holds this request's values.
        std::lock_guard<std::mutex> lock(seen.mutex);
        EXPECT_EQ(seen.type, c.type) << c.method;
        EXPECT_EQ(seen.url, "/Time/times?$limit=2");
    }
}

struct BodyCase {
    std::string name;
    std::string coding;
    bool chunked;
    std::string body;
    int status;
    std::string message;
};

class RequestBodies : public ::testing::TestWithParam<BodyCase> {};

// One byte over and exactly at MAX_BODY_SIZE, to pin the bound from both sides.
const std::string LARGE(HttpRequest::MAX_BODY_SIZE + 1, 'x');
const std::string AT_LIMIT(HttpRequest::MAX_BODY_SIZE, 'y');

TEST_P(RequestBodies, AreReadDecodedAndBounded) {
    const BodyCase& c = GetParam();
    Seen seen;
    LoopbackServer server(readingHandler(seen));
    Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_POST, "/Time/times", Poco::Net::HTTPMessage::HTTP_1_1);
    if (!c.coding.empty()) request.set("Content-Encoding", c.coding);
    if (c.chunked) {
        request.setChunkedTransferEncoding(true);
    } else {
        request.setContentLength64(static_cast<Poco::Int64>(c.body.size()));
    }
    // A declared length above the bound is refused before the body is read:
    // the client sends only the headers, and the answer must still come.
    const bool refusedUnread = !c.chunked && c.body.size() > HttpRequest::MAX_BODY_SIZE;
    // Chunked bodies are always sent whole, so the server must refuse an oversize one while
    // reading it, as chunkedTooLarge expects.
    const Reply reply = exchange(server.port(), request, refusedUnread ? std::string() : c.body);
    EXPECT_EQ(reply.status, c.status) << c.name;
    std::lock_guard<std::mutex> lock(seen.mutex);
    EXPECT_EQ(seen.message, c.message) << c.name;
}

// decompressionBomb inflates to eight times the bound and is still expected to get 413, so the
// bound applies to the decoded size. An unknown coding gives 415, and a body that is not gzip
// gives 400.
INSTANTIATE_TEST_SUITE_P(
    Bodies, RequestBodies,
    ::testing::Values(BodyCase{"empty", "", false, "", 200, ""}, BodyCase{"plain", "", false, "{\"a\":1}", 200, "{\"a\":1}"},
                      BodyCase{"chunked", "", true, "abc", 200, "abc"},
                      BodyCase{"gzip", "gzip", false, compress("hello", Poco::DeflatingStreamBuf::STREAM_GZIP), 200,
                               "hello"},
                      BodyCase{"deflate", "deflate", true, compress("hi", Poco::DeflatingStreamBuf::STREAM_ZLIB), 200,
                               "hi"},
                      BodyCase{"atLimit", "", true, AT_LIMIT, 200, AT_LIMIT},
                      BodyCase{"declaredTooLarge", "", false, LARGE, 413, ""},
                      BodyCase{"chunkedTooLarge", "", true, LARGE, 413, ""},
                      BodyCase{"decompressionBomb", "gzip", false,
                               compress(std::string(8 * HttpRequest::MAX_BODY_SIZE, 'z'),
                                        Poco::DeflatingStreamBuf::STREAM_GZIP),
                               413, ""},
                      BodyCase{"unknownCoding", "br", false, "abc", 415, ""},
                      BodyCase{"brokenGzip", "gzip", false, "not gzip at all", 400, ""}),
    [](const ::testing::TestParamInfo<BodyCase>& info) { return info.param.name; });

// Poco's body stream ends quietly when the client shuts its side of the
// connection before the declared length: the body, plain or compressed, is
// refused instead of being taken for whole.
TEST(HttpExchange, ABodyCutShortIsRefused) {
    Seen seen;
    LoopbackServer server(readingHandler(seen));
    struct Case {
        std::string name;
        std::string coding;
        std::string body;
        std::size_t missing;  ///< of the declared length
        int status;
    };
    const std::string gzip = compress("{\"a\":1}", Poco::DeflatingStreamBuf::STREAM_GZIP);
    const Case cases[] = {
        {"one byte missing", "", "{\"a\":1}", 1, 400},
        {"a thousand missing", "", "{\"a\":1}", 1000, 400},
        {"compressed, one byte missing", "gzip", gzip, 1, 400},
        {"whole", "", "{\"a\":1}", 0, 200},
        {"compressed, whole", "gzip", gzip, 0, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard<std::mutex> lock(seen.mutex);
            // Cleared for each case, so a message left by an earlier case cannot satisfy this
            // one's check.
            seen.message.clear();
        }
        // Content-Length claims missing more bytes than are sent. Connection: close makes the
        // server end the connection after answering, which ends the read loop below.
        std::string text = "POST /S/R HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: " +
                           std::to_string(c.body.size() + c.missing) + "\r\n";
        if (!c.coding.empty()) text += "Content-Encoding: " + c.coding + "\r\n";
        text += "\r\n" + c.body;
        Poco::Net::StreamSocket client(Poco::Net::SocketAddress("127.0.0.1", server.port()));
        // Bounds the wait at five seconds if no answer comes.
        client.setReceiveTimeout(Poco::Timespan(5, 0));
        client.sendBytes(text.data(), static_cast<int>(text.size()));
        // Shutting down the send side gives the server end of stream where the missing bytes would
        // be.
        client.shutdownSend();
        std::string answer;
        char block[1024];
        for (int got; (got = client.receiveBytes(block, sizeof block)) > 0;) answer.append(block, got);
        ASSERT_GE(answer.size(), 12u);
        // The status code sits at offsets 9 to 11 of a line such as "HTTP/1.1 400 Bad Request",
        // right after the nine characters of "HTTP/1.1 ".
        EXPECT_EQ(std::to_string(c.status), answer.substr(9, 3));
        std::lock_guard<std::mutex> lock(seen.mutex);
        EXPECT_EQ(c.status == 200 ? "{\"a\":1}" : "", seen.message);
    }
}

TEST(HttpExchange, BodyAsJson) {
    std::mutex mutex;
    std::string outcome;
    testing_support::ScopedCapture capture(8);
    LoopbackServer server([&](Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) {
        // Built without an encoder, unlike in readingHandler.
        HttpRequest wrapped(request);
        std::string result;
        try {
            Poco::SharedPtr<Poco::JSON::Object> json = wrapped.asJson();
            result = json.isNull() ? "null" : "object";
        } catch (const Poco::BadCastException&) {
            result = "badcast";
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            outcome = result;
        }
        response.send();
    });
    struct Case {
        std::string body;
        std::string outcome;
    };
    // A parse failure and an empty body both give a null pointer, while valid JSON that is not an
    // object throws Poco::BadCastException.
    for (const Case& c : {Case{"{\"a\":1}", "object"}, Case{"{\"a\":", "null"}, Case{"", "null"}, Case{"[1]", "badcast"}}) {
        Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_PUT, "/S/R", Poco::Net::HTTPMessage::HTTP_1_1);
        request.setContentLength64(static_cast<Poco::Int64>(c.body.size()));
        exchange(server.port(), request, c.body);
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(outcome, c.outcome) << c.body;
    }
    // Among the four bodies, the cut-off object is the one expected to appear in this error
    // message, once.
    EXPECT_EQ(capture->count("Error: Parsing JSON obj failed: {\"a\":"), 1u);
}

TEST(HttpExchange, LoggedBodiesAreCut) {
    testing_support::ScopedCapture capture(8);
    LoopbackServer server([](Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) {
        HttpRequest wrapped(request);
        wrapped.asJson();
        response.send();
    });
    // One brace and 5000 letters make a 5001-byte body that cannot parse, so asJson logs it. The
    // log line must stay under 1200 characters yet still report the full size.
    const std::string body = "{" + std::string(5000, 'q');
    Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_PUT, "/S/R", Poco::Net::HTTPMessage::HTTP_1_1);
    request.setContentLength64(static_cast<Poco::Int64>(body.size()));
    exchange(server.port(), request, body);
    bool found = false;
    for (const std::string& text : capture->texts()) {
        if (text.find("Parsing JSON obj failed") == std::string::npos) continue;
        found = true;
        EXPECT_LT(text.size(), 1200u);
        EXPECT_NE(text.find("(5001 bytes)"), std::string::npos);
    }
    EXPECT_TRUE(found);
}

/// Sends a prepared answer through an encoder made from the request.
Handler answering(HttpResponse answer, bool headersOnly) {
    return [answer, headersOnly](Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) {
        HTTPEncoderDecoder coder(request, response);
        // A cookie set before sending lets the test check that the trace log of response headers
        // leaves it out.
        response.set("Set-Cookie", "secret-cookie");
        answer.send(response, coder, headersOnly);
        // The second send is expected to write nothing and log one warning that the response was
        // already sent.
        answer.send(response, coder, headersOnly);
    };
}

TEST(HttpExchange, SendWritesOnePieceWithLocationOnlyForCreated) {
    testing_support::ScopedCapture capture(8);
    HttpResponse created = HttpResponse::createStatusOk(Poco::Net::HTTPResponse::HTTP_CREATED);
    // m_location is set directly on the answer; it is expected in the reply only for 201.
    created.m_location = "/S/R/1";
    Reply reply;
    {
        LoopbackServer server(answering(created, false));
        Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_POST, "/S/R", Poco::Net::HTTPMessage::HTTP_1_1);
        request.set("Authorization", "Bearer secret-token");
        request.setContentLength(0);
        reply = exchange(server.port(), request);
    }  // the handler has returned: an answer on a connection that ends goes out as it is sent
    EXPECT_EQ(reply.status, 201);
    EXPECT_EQ(reply.body, R"({"status":"ok"})");
    EXPECT_EQ(reply.response.get("Location", ""), "/S/R/1");
    // 15 is the length of {"status":"ok"}, and the answer goes out with that fixed length, not
    // chunked.
    EXPECT_EQ(reply.response.getContentLength64(), 15);
    EXPECT_FALSE(reply.response.getChunkedTransferEncoding());
    EXPECT_EQ(reply.response.getContentType(), HttpResponse::CONTENT_TYPE_JSON);
    EXPECT_EQ(capture->count("Warning: HTTP response was already send!"), 1u);
    EXPECT_EQ(capture->count("Trace: HTTP Response:\t{"), 1u);
    EXPECT_EQ(capture->count("secret-cookie"), 0u);
    EXPECT_EQ(capture->count("Trace: HTTP Response-Body:\t{\"status\":\"ok\"}"), 1u);

    HttpResponse okWithLocation = HttpResponse::createStatusOk(Poco::Net::HTTPResponse::HTTP_OK);
    okWithLocation.m_location = "/S/R/1";
    LoopbackServer second(answering(okWithLocation, false));
    Poco::Net::HTTPRequest get(Poco::Net::HTTPRequest::HTTP_GET, "/S/R", Poco::Net::HTTPMessage::HTTP_1_1);
    // The same Location on a 200 answer is left out of the headers.
    EXPECT_FALSE(exchange(second.port(), get).response.has("Location"));
}

TEST(HttpExchange, HeadersOnlyAnnounceTheBodyLength) {
    HttpResponse answer = HttpResponse::createError(Poco::Net::HTTPResponse::HTTP_NOT_FOUND, "");
    LoopbackServer server(answering(answer, true));
    Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_HEAD, "/S/R", Poco::Net::HTTPMessage::HTTP_1_1);
    const Reply reply = exchange(server.port(), request);
    EXPECT_EQ(reply.status, 404);
    EXPECT_EQ(reply.body, "");
    // A HEAD answer sends no body, but its Content-Length matches the error JSON it would carry.
    // Here that is the 404 text, whose message "element not found" stands in for the empty one
    // given.
    EXPECT_EQ(reply.response.getContentLength64(),
              static_cast<Poco::Int64>(std::string(R"({"code":404,"message":"element not found","status":"error"})").size()));
}

TEST(HttpExchange, CompressedAnswersDecodeAtTheClient) {
    HttpResponse answer;
    answer.setDataFromText(std::string(3000, 'a'), "text/plain");
    LoopbackServer server(answering(answer, false));
    struct Case {
        std::string accept;
        std::string coding;
        Poco::InflatingStreamBuf::StreamType type;
    };
    // With "gzip, deflate" offered, deflate is expected to be chosen. Content-Length counts the
    // compressed bytes, and inflating with the matching stream type gives back the 3000 letters.
    for (const Case& c : {Case{"gzip", "gzip", Poco::InflatingStreamBuf::STREAM_GZIP},
                          Case{"gzip, deflate", "deflate", Poco::InflatingStreamBuf::STREAM_ZLIB}}) {
        Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, "/S/R", Poco::Net::HTTPMessage::HTTP_1_1);
        request.set("Accept-Encoding", c.accept);
        const Reply reply = exchange(server.port(), request);
        EXPECT_EQ(reply.response.get("Content-Encoding", ""), c.coding);
        EXPECT_EQ(reply.response.getContentLength64(), static_cast<Poco::Int64>(reply.body.size()));
        std::istringstream in(reply.body);
        Poco::InflatingInputStream inflater(in, c.type);
        std::string text;
        Poco::StreamCopier::copyToString(inflater, text);
        EXPECT_EQ(text, std::string(3000, 'a')) << c.accept;
    }
}

}  // namespace
