#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <Poco/Delegate.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/NumberFormatter.h>
#include <Poco/String.h>
#include <Poco/Net/WebSocket.h>

#include "CaptureChannel.h"
#include "NetTestSupport.h"
#include "RawHttpSupport.h"
#include "WebsocketTestSupport.h"
#include "Nubo/Net/ClientConnectionManager.h"
#include "Nubo/Net/HTTPServerFactory.h"
#include "Nubo/Net/RequestHandlerFactoryBase.h"
#include "Nubo/Net/WebsocketConnectionManager.h"
#include "RawHttpSupport.h"

namespace {

using namespace net_testing;
using Nubo::Net::ClientConnectionInformation;
using Nubo::Net::ClientConnectionManager;
using Nubo::Net::HTTPServerFactory;
using Nubo::Net::WebsocketConnectionManager;

/// The targets of the ordinary requests the service ran.
class Served {
public:
    void add(const std::string& target) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_targets.push_back(target);
    }
    /// The targets since the last call.
    std::vector<std::string> take() {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::string> taken;
        taken.swap(m_targets);
        return taken;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_targets;
};

/// The service's side: every ordinary request is recorded, its body read,
/// and answered "http".
class ServiceHandlerFactory : public Nubo::Net::RequestHandlerFactoryBase {
public:
    explicit ServiceHandlerFactory(Served& served) : m_served(served) {}
    Poco::Net::HTTPRequestHandler* createHttpRequestHandler() override {
        return new FunctionHandler(
            [this](Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) {
                m_served.add(request.getURI());
                if (request.hasContentLength()) request.stream().ignore(request.getContentLength64());
                response.setContentLength(4);
                response.send() << "http";
            });
    }

private:
    Served& m_served;
};

/// One NuBo port served through the whole stack: factory, admitting server
/// sockets, dispatch, upgrade and WebSocket manager.
class Service {
public:
    explicit Service(bool withWebsocketManager = true) : m_factory(parameter(), new ServiceHandlerFactory(m_served)) {
        if (withWebsocketManager) registerWebsocketManager();
        m_factory.startup();
    }
    ~Service() {
        m_factory.shutdown();
        m_websockets.reset();
    }
    void registerWebsocketManager() {
        m_websockets.reset(new Registered<WebsocketConnectionManager>(new WebsocketConnectionManager()));
    }
    unsigned short port() const { return m_factory.boundPort("::1"); }
    /// The targets of the ordinary requests served since the last call.
    std::vector<std::string> takeServed() { return m_served.take(); }
    WebsocketConnectionManager& websockets() { return **m_websockets; }

    /// An upgrade attempt: the status the client got.
    int upgrade(std::unique_ptr<Poco::Net::WebSocket>& client, std::string* reason = nullptr) {
        Poco::Net::HTTPClientSession session(Poco::Net::SocketAddress("::1", port()));
        session.setTimeout(Poco::Timespan(5, 0));
        Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, "/", Poco::Net::HTTPMessage::HTTP_1_1);
        Poco::Net::HTTPResponse response;
        try {
            client.reset(new Poco::Net::WebSocket(session, request, response));
        } catch (const Poco::Net::WebSocketException&) {
        }
        if (reason != nullptr) *reason = response.getReason();
        return response.getStatus();
    }

private:
    static HTTPServerFactory::Parameter parameter() {
        HTTPServerFactory::Parameter p;
        p.name = "Svc";
        p.localhostOnly = true;
        return p;
    }

    Served m_served;  // outlives the servers
    HTTPServerFactory m_factory;
    std::unique_ptr<Registered<WebsocketConnectionManager>> m_websockets;
};

TEST(RequestDispatchTest, OnlyAWebsocketUpgradeGoesToTheUpgradeHandler) {
    OemHost oem;
    Service service;
    struct Row {
        const char* upgrade;
        int status;
        const char* body;
    };
    // Without a handshake key the upgrade is refused with 400, never left
    // unanswered.
    for (const Row& row : {Row{"websocket", 400, ""}, Row{"WebSocket", 400, ""}, Row{"WEBSOCKET", 400, ""},
                           Row{"websockets", 200, "http"}, Row{"h2c", 200, "http"}, Row{"", 200, "http"}}) {
        const Answer answer = exchange(service.port(), "GET", "/", {{"Upgrade", row.upgrade}});
        EXPECT_EQ(answer.status, row.status) << row.upgrade;
        EXPECT_EQ(answer.body, row.body) << row.upgrade;
    }
    EXPECT_EQ(exchange(service.port(), "OPTIONS", "/", {}).body, "http");
}

/// Everything the server sends on one connection until it closes it, or
/// nothing more comes for 5 s.
std::string rawExchange(unsigned short port, const std::string& text, bool& closed) {
    Poco::Net::StreamSocket client(Poco::Net::SocketAddress("::1", port));
    client.setReceiveTimeout(Poco::Timespan(5, 0));
    client.sendBytes(text.data(), static_cast<int>(text.size()));
    std::string bytes;
    char block[4096];
    closed = false;
    try {
        for (int got; (got = client.receiveBytes(block, sizeof block)) > 0;) bytes.append(block, got);
        closed = true;
    } catch (const Poco::Net::ConnectionResetException&) {
        closed = true;
    } catch (const Poco::TimeoutException&) {
    }
    return bytes;
}

// Poco answers in the version a request names: a request in any version
// but HTTP/1.0 and HTTP/1.1 would have its text copied into the status
// line. It is refused in HTTP/1.1 and reaches no handler.
TEST(RequestDispatchTest, OnlyHttpOneZeroAndOneOneAreServed) {
    OemHost oem;
    Service service;
    const std::string upgrade =
        "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
        "Sec-WebSocket-Version: 13\r\n";
    struct Row {
        std::string text;
        std::string statusLine;  ///< empty: refused
    };
    const Row rows[] = {
        {"GET / <script>\r\nHost: x\r\n\r\n", ""},
        {"GET / FOO/9.9\r\nHost: x\r\n\r\n", ""},
        {"GET /\r\nHost: x\r\n\r\n", ""},  // the next line would be the version
        {"GET /?a=x eq 1 HTTP/1.1\r\nHost: x\r\n\r\n", ""},
        {"GET / HTTP/2.0\r\nHost: x\r\n\r\n", ""},
        {"GET / http/1.1\r\nHost: x\r\n\r\n", ""},
        {"GET / FOO/1.1\r\nHost: x\r\n" + upgrade + "\r\n", ""},
        {"POST / FOO/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello", ""},
        {"GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", "HTTP/1.1 200 OK"},
        {"GET / HTTP/1.0\r\n\r\n", "HTTP/1.0 200 OK"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        bool closed = false;
        const std::string seen = rawExchange(service.port(), row.text, closed);
        const std::string statusLine = seen.substr(0, seen.find("\r\n"));
        if (row.statusLine.empty()) {
            EXPECT_EQ("HTTP/1.1 400 Bad Request", statusLine);
            EXPECT_NE(std::string::npos, Poco::toLower(seen).find("\r\nconnection: close\r\n")) << seen;
            EXPECT_EQ(std::string::npos, seen.find("http")) << seen;
            EXPECT_TRUE(closed);
        } else {
            EXPECT_EQ(row.statusLine, statusLine);
            EXPECT_EQ("http", seen.substr(seen.size() - 4));
        }
    }
}

TEST(RequestDispatchTest, TheFirstSwidOfAConnectionIsRecorded) {
    OemHost oem;
    oem.host.kind = 1;
    oem.host.number = 5;
    Service service;
    testing_support::ScopedCapture capture(8);
    Poco::Net::HTTPClientSession session(Poco::Net::SocketAddress("::1", service.port()));
    session.setKeepAlive(true);
    session.setTimeout(Poco::Timespan(5, 0));
    for (const char* swid : {"", "A", "A", "B"}) {
        Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, "/", Poco::Net::HTTPMessage::HTTP_1_1);
        if (*swid != '\0') request.set("X-SWID", swid);
        session.sendRequest(request);
        Poco::Net::HTTPResponse response;
        std::string body;
        session.receiveResponse(response) >> body;
        EXPECT_EQ(body, "http") << swid;
        if (*swid == '\0') {
            EXPECT_EQ(oem.host.calls.load(), 0);  // the table is not touched
        }
    }
    auto manager = ApplicationServices::getService<ClientConnectionManager>();
    ClientConnectionInformation info;
    ASSERT_TRUE(manager->getClientInfo(session.socket().address(), session.socket().peerAddress(), info));
    EXPECT_EQ(info.swid, "A");
    EXPECT_EQ(info.clientId, "5");
    EXPECT_EQ(capture->count("Error: Failed to update connection info for " + session.socket().address().toString()),
              1u);
}

TEST(RequestDispatchTest, TheHeaderTraceShowsNoCredentials) {
    Service service;
    testing_support::ScopedCapture capture(8);
    const Answer answer = exchange(service.port(), "GET", "/",
                                   {{"Authorization", "Bearer secret-token"}, {"cookie", "session=secret-cookie"},
                                    {"X-Other", "visible"}});
    EXPECT_EQ(answer.body, "http");
    EXPECT_EQ(capture->count("secret"), 0u);
    EXPECT_EQ(capture->count("Trace: Authorization: <hidden>"), 1u);
    EXPECT_EQ(capture->count("Trace: cookie: <hidden>"), 1u);
    EXPECT_EQ(capture->count("Trace: X-Other: visible"), 1u);
}

TEST(RequestDispatchTest, WithoutOemDispatcherRequestsAreStillAnswered) {
    Service service;
    testing_support::ScopedCapture capture(8);
    EXPECT_EQ(exchange(service.port(), "GET", "/", {{"X-SWID", "A"}}).body, "http");
    std::unique_ptr<Poco::Net::WebSocket> client;
    EXPECT_EQ(service.upgrade(client), 500);
}

TEST(RequestDispatchTest, AnUpgradeBeforeTheManagerExistsIsAnsweredAndTheNextOneFindsIt) {
    OemHost oem;
    Service service(false);
    std::unique_ptr<Poco::Net::WebSocket> client;
    EXPECT_EQ(service.upgrade(client), 500);
    service.registerWebsocketManager();
    EXPECT_EQ(service.upgrade(client), 101);
    EXPECT_TRUE(eventually([&] { return service.websockets().connectionCount() == 1; }));
}

/// Answers every message of a WebSocket at once with the message itself.
struct Echo {
    void onData(const Nubo::Net::WebsocketDataEventPayload& payload) { payload.proxy->write(payload.data); }
};

/// Reads the payload of the next frame the server sends, a final text frame
/// of less than 126 bytes, off `client`, keeping what follows in `bytes`.
std::string nextShortFrame(Poco::Net::StreamSocket& client, std::string& bytes) {
    char block[4096];
    while (bytes.size() < 2 || bytes.size() < 2u + (static_cast<unsigned char>(bytes[1]) & 0x7F)) {
        const int got = client.receiveBytes(block, sizeof block);
        if (got <= 0) throw Poco::Net::ConnectionResetException("closed by the server");
        bytes.append(block, got);
    }
    const std::size_t length = static_cast<unsigned char>(bytes[1]) & 0x7F;
    const std::string payload = bytes.substr(2, length);
    bytes.erase(0, 2 + length);
    return payload;
}

TEST(RequestDispatchTest, AFrameSentWithTheUpgradeRequestIsServedAtOnce) {
    OemHost oem;
    Service service;
    Echo echo;
    service.websockets().socketDataAvailable += Poco::delegate(&echo, &Echo::onData);
    const std::string upgrade =
        requestText("GET", "/", {"Upgrade: websocket", "Connection: Upgrade",
                                 "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==", "Sec-WebSocket-Version: 13"});
    const std::string message = R"({"type":"subscribe","event":"/Time/timeSettings/"})";
    const std::string frame = clientTextFrame(message);
    struct Row {
        const char* name;
        std::uint32_t kind;
        /// The frame goes in the request's write, else right after it,
        /// without waiting for the 101.
        bool oneWrite;
    };
    for (const Row& row : {Row{"any number of websockets, one write", 5, true},
                           Row{"one websocket per port, one write", 1, true},
                           Row{"any number of websockets, right after", 5, false}}) {
        SCOPED_TRACE(row.name);
        oem.host.kind = row.kind;
        Poco::Net::StreamSocket client = connectRaw(service.port());
        client.setReceiveTimeout(Poco::Timespan(2, 0));
        if (row.oneWrite) {
            const std::string both = upgrade + frame;
            client.sendBytes(both.data(), static_cast<int>(both.size()));
        } else {
            client.sendBytes(upgrade.data(), static_cast<int>(upgrade.size()));
            client.sendBytes(frame.data(), static_cast<int>(frame.size()));
        }
        std::string bytes;
        try {
            EXPECT_EQ(nextAnswer(client, bytes).status, 101);
            EXPECT_EQ(nextShortFrame(client, bytes), message);
        } catch (const Poco::Exception& e) {
            ADD_FAILURE() << "no answer: " << e.displayText();
        }
        service.websockets().clearConnections();
    }
    service.websockets().socketDataAvailable -= Poco::delegate(&echo, &Echo::onData);
}

TEST(RequestDispatchTest, LimitedClientsGetOneWebsocketPerServerPort) {
    OemHost oem;
    Service service;
    struct Row {
        std::uint32_t kind;
        int second;
    };
    for (const Row& row : {Row{4, 101}, Row{5, 101}, Row{1, 409}}) {
        oem.host.kind = row.kind;
        oem.host.number = 7;
        std::unique_ptr<Poco::Net::WebSocket> first, second;
        ASSERT_EQ(service.upgrade(first), 101) << row.kind;
        // The server registers the socket after it answered 101.
        ASSERT_TRUE(eventually([&] { return service.websockets().connectionCount() == 1; }));
        testing_support::ScopedCapture capture(8);
        std::string reason;
        EXPECT_EQ(service.upgrade(second, &reason), row.second) << row.kind;
        const std::size_t open = row.second == 101 ? 2 : 1;
        ASSERT_TRUE(eventually([&] { return service.websockets().connectionCount() == open; }));
        if (row.second == 409) {
            EXPECT_EQ(reason, "Dude, the highlander principle applies.. I warned you.");
            EXPECT_EQ(capture->count(" already has an open websocket connection. Connection refused."), 1u);
            // Another port of the same service takes it.
            Service other(false);
            std::unique_ptr<Poco::Net::WebSocket> elsewhere;
            EXPECT_EQ(other.upgrade(elsewhere), 101);
        }
        service.websockets().clearConnections();
    }
}

/// A request that is refused alone: its one answer has `status` and says
/// that the connection ends, the connection ends, and nothing of what
/// followed the refused request's head ran as a request.
void expectRefusedAlone(Service& service, const std::string& text, int status) {
    const auto start = std::chrono::steady_clock::now();
    const Exchange seen = exchangeUntilClosed(service.port(), text);
    // Whatever the request declared has arrived with it: nothing is waited
    // for (the bound for the rest of a body is 2 s).
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(std::vector<std::string>(), service.takeServed());
    EXPECT_EQ(1u, seen.answers.size());
    if (!seen.answers.empty()) {
        EXPECT_EQ(status, seen.answers[0].status);
        EXPECT_EQ("close", seen.answers[0].connection);
    }
    EXPECT_TRUE(seen.rest.empty()) << seen.rest;
    EXPECT_TRUE(seen.closed);
}

struct UpgradeRow {
    std::string name;
    std::string method;
    std::vector<std::string> fields;  ///< without the body's framing
    bool chunked;
    int status;
};

// Each refused upgrade carries a whole request as its body, sent with a
// length or chunked, or a frame: an upgrade that declares a body is refused,
// whether the handshake is whole or not, and expecting "100 Continue" or
// not. Refusals that only the upgrade handler can make (a second WebSocket
// of a limited client, 409; no client information, 500) carry the request
// right behind a head without a body. Each refusal ends the connection
// before anything behind the head is read.
TEST(RequestDispatchTest, NothingBehindTheHeadOfARefusedUpgradeIsReadAsARequestOrFrame) {
    const std::string smuggled = requestText("POST", "/smuggled", {"Content-Length: 0"});
    const std::string frame = clientTextFrame(R"({"type":"subscribe","event":"/smuggled"})");
    const std::string key = "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==";
    const std::string version = "Sec-WebSocket-Version: 13";
    const std::string expect = "Expect: 100-continue";
    const std::vector<std::string> whole{"Upgrade: websocket", "Connection: Upgrade", key, version};
    const auto with = [](std::vector<std::string> fields, const std::string& field) {
        fields.push_back(field);
        return fields;
    };
    const auto text = [&](const UpgradeRow& row, const std::string& body) {
        std::vector<std::string> fields = row.fields;
        if (row.chunked) {
            fields.push_back("Transfer-Encoding: chunked");
            const std::string chunk = Poco::NumberFormatter::formatHex(body.size()) + "\r\n" + body + "\r\n";
            return requestText(row.method, "/", fields, chunk + "0\r\n\r\n");
        }
        fields.push_back(lengthField(body));
        return requestText(row.method, "/", fields, body);
    };
    const std::vector<UpgradeRow> rows{
        {"Upgrade alone, on a POST", "POST", {"Upgrade: websocket"}, false, 400},
        {"Upgrade alone, chunked", "POST", {"Upgrade: websocket"}, true, 400},
        {"Upgrade alone, expecting 100 Continue", "POST", {"Upgrade: websocket", expect}, false, 400},
        {"no key", "GET", {"Upgrade: websocket", "Connection: Upgrade", version}, false, 400},
        {"an unsupported version", "GET",
         {"Upgrade: websocket", "Connection: Upgrade", key, "Sec-WebSocket-Version: 8"}, false, 400},
        {"upper case, on a PUT", "PUT", {"Upgrade: WEBSOCKET"}, false, 400},
        {"a whole handshake", "GET", whole, false, 400},
        {"a whole handshake, chunked", "GET", whole, true, 400},
        {"a whole handshake, expecting 100 Continue", "GET", with(whole, expect), false, 400},
    };
    {
        OemHost oem;
        oem.host.kind = 1;
        oem.host.number = 9;
        Service service;
        Echo echo;
        service.websockets().socketDataAvailable += Poco::delegate(&echo, &Echo::onData);
        for (const UpgradeRow& row : rows) {
            for (const std::string& body : {smuggled, frame}) {
                SCOPED_TRACE(row.name + (body == frame ? ", a frame" : ", a request"));
                expectRefusedAlone(service, text(row, body), row.status);
            }
        }
        {
            // A length that is not certain ends the connection too: what
            // follows the head may be anything.
            SCOPED_TRACE("a negative length");
            expectRefusedAlone(service, requestText("GET", "/", with(whole, "Content-Length: -1"), smuggled), 400);
            expectRefusedAlone(service,
                               requestText("GET", "/", with(with(whole, expect), "Content-Length: -1"), smuggled),
                               400);
        }
        {
            SCOPED_TRACE("no key, no body");
            expectRefusedAlone(service, requestText("GET", "/", {"Upgrade: websocket", expect}, smuggled),
                               400);
        }
        std::unique_ptr<Poco::Net::WebSocket> first;
        ASSERT_EQ(101, service.upgrade(first));
        ASSERT_TRUE(eventually([&] { return service.websockets().connectionCount() == 1; }));
        SCOPED_TRACE("a second WebSocket of a limited client");
        expectRefusedAlone(service, requestText("GET", "/", whole, smuggled), 409);
        expectRefusedAlone(service, requestText("GET", "/", with(whole, expect), frame), 409);
        service.websockets().socketDataAvailable -= Poco::delegate(&echo, &Echo::onData);
    }
    // Without an OEM host the client's kind is not known.
    Service service;
    SCOPED_TRACE("no client information");
    expectRefusedAlone(service, requestText("GET", "/", whole, smuggled), 500);
    expectRefusedAlone(service, requestText("GET", "/", with(whole, expect), smuggled), 500);
}

// A handshake without a body, or with "Content-Length: 0", is taken; one
// that expects "100 Continue" gets none (there is no body to invite), only
// its 101.
TEST(RequestDispatchTest, AHandshakeWithoutABodyIsTakenWithoutContinue) {
    OemHost oem;
    Service service;
    const std::vector<std::string> whole{"Upgrade: websocket", "Connection: Upgrade",
                                         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==", "Sec-WebSocket-Version: 13"};
    for (const char* extra : {"", "Content-Length: 0", "Expect: 100-continue"}) {
        SCOPED_TRACE(extra);
        std::vector<std::string> fields = whole;
        if (*extra != '\0') fields.push_back(extra);
        const std::string text = requestText("GET", "/", fields);
        Poco::Net::StreamSocket client = connectRaw(service.port());
        client.sendBytes(text.data(), static_cast<int>(text.size()));
        std::string bytes;
        EXPECT_EQ(101, nextAnswer(client, bytes).status);
        EXPECT_TRUE(eventually([&] { return service.websockets().connectionCount() == 1; }));
        service.websockets().clearConnections();
    }
}

// Poco keeps every byte but the colon and the line end in a header name,
// and drops a line without a colon unseen. So a length behind a name with
// white space or another byte that no name may hold, or on a line without a
// colon, would be a header of another name, or none: the body it announces
// would run as the next request, and one given as chunked would not be read
// as one. The request is refused and its connection ends.
TEST(RequestDispatchTest, AHeadLineThatIsNoHeaderFieldIsRefused) {
    Service service;
    const std::string smuggled = requestText("POST", "/smuggled", {"Content-Length: 0"});
    const std::string size = std::to_string(smuggled.size());
    std::vector<std::pair<std::string, std::string>> rows{
        {"a blank before the colon of a length", requestText("POST", "/", {"Content-Length : " + size}, smuggled)},
        {"a tab before the colon of a length", requestText("POST", "/", {"Content-Length\t: " + size}, smuggled)},
        {"the same on a GET", requestText("GET", "/", {"Content-Length : 5"}, "hello")},
        {"chunked coding", requestText("GET", "/", {"Transfer-Encoding : chunked"}, "0\r\n\r\n")},
        {"Host", "GET / HTTP/1.1\r\nHost : x\r\n\r\n"},
        {"a blank inside the name", requestText("GET", "/", {"X-Some Name: 1"})},
        {"a line that begins with a blank after the request line", "GET / HTTP/1.1\r\n Host: x\r\n\r\n"},
        {"an empty name", requestText("POST", "/", {": " + size}, smuggled)},
        {"an empty name on a GET", requestText("GET", "/", {": x"})},
        {"a length on a line without a colon", requestText("POST", "/", {"Content-Length " + size}, smuggled)},
        {"a line without a colon on a GET", requestText("GET", "/", {"X-Flag"})},
        {"a line without a colon before the end", "GET / HTTP/1.1\r\nHost: x\r\nX-Flag\r\n\r\n"},
        {"a bare line end in a name", requestText("GET", "/", {"X-A\nB: 1"})},
        {"the empty line not ending in a line feed", "GET / HTTP/1.1\r\nHost: x\r\n\rX\n"},
        {"bytes above 0x7F in a name on a GET", requestText("GET", "/", {"X-\xc3\xa9t\xc3\xa9: 1"})},
    };
    // After the name of a length, and alone on a GET.
    for (const char odd : {'\0', '\x0b', '\x0c', '\x7f', '\xa0', '\r', '\x80', '\xff', '"', '(', ',', '/', '@'}) {
        const std::string name = "Content-Length" + std::string(1, odd);
        const std::string shown = Poco::NumberFormatter::formatHex(static_cast<unsigned char>(odd), 2);
        rows.emplace_back("0x" + shown + " after the name of a length", requestText("POST", "/", {name + ": " + size}, smuggled));
        rows.emplace_back("0x" + shown + " in a name on a GET", requestText("GET", "/", {"X" + name + "Y: 1"}));
    }
    for (const auto& row : rows) {
        SCOPED_TRACE(row.first);
        expectRefusedAlone(service, row.second, 400);
    }
}

// The heads of one connection are each looked at, and only they: the
// bodies between them, whatever they hold, are skipped, whether the requests
// come in one write or byte by byte.
TEST(RequestDispatchTest, EveryHeadOfAConnectionIsLookedAtAndNoBody) {
    Service service;
    const std::string bodyLikeAHead = "GET /in-a-body HTTP/1.1\r\nNo colon here\r\n\x01: \r\n\r\n";
    const std::string requests = requestText("POST", "/one", {lengthField(bodyLikeAHead)}, bodyLikeAHead) +
                                 requestText("GET", "/two", {}) +
                                 requestText("PUT", "/three", {lengthField("x")}, "x") +
                                 requestText("GET", "/four", {"X-Flag"});
    for (const bool byteByByte : {false, true}) {
        SCOPED_TRACE(byteByByte ? "byte by byte" : "one write");
        Poco::Net::StreamSocket client = connectRaw(service.port());
        client.setNoDelay(true);
        if (byteByByte) {
            for (const char byte : requests) client.sendBytes(&byte, 1);
        } else {
            client.sendBytes(requests.data(), static_cast<int>(requests.size()));
        }
        std::string bytes;
        std::vector<int> statuses;
        try {
            for (;;) statuses.push_back(nextAnswer(client, bytes).status);
        } catch (const Poco::Exception&) {
            // The end of the connection.
        }
        EXPECT_EQ((std::vector<int>{200, 200, 200, 400}), statuses);
        EXPECT_EQ((std::vector<std::string>{"/one", "/two", "/three"}), service.takeServed());
    }
}

// Poco answers "100 Continue", in the version the request names, to a
// request that expects it unless its refusal is known when its handler is
// made. No text of the client's reaches a status line, and a request that
// its head refuses is not invited to send its body.
TEST(RequestDispatchTest, ARequestRefusedForItsHeadIsNotSentContinue) {
    Service service;
    const std::string expect = "\r\nHost: x\r\nExpect: 100-continue\r\n";
    struct Row {
        std::string text;
        std::vector<int> statuses;
    };
    const Row rows[] = {
        {"POST / FOO/1.1" + expect + "Content-Length: 5\r\n\r\nhello", {400}},
        {"POST / <script>" + expect + "Content-Length: 5\r\n\r\nhello", {400}},
        {"POST / HTTP/2.0" + expect + "Content-Length: 5\r\n\r\nhello", {400}},
        {"POST / http/1.1" + expect + "Content-Length: 5\r\n\r\nhello", {400}},
        {"POST / HTTP/1.1" + expect + "Content-Length : 5\r\n\r\nhello", {400}},
        {"POST / HTTP/1.1" + expect + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", {400}},
        {"POST / HTTP/1.1" + expect + "Content-Length\x0b: 5\r\n\r\nhello", {400}},
        {"POST / HTTP/1.1" + expect + "Content-Length 5\r\n\r\nhello", {400}},
        {"POST / HTTP/1.1" + expect + "Upgrade: websocket\r\nContent-Length: 10\r\n\r\nhellohello", {400}},
        {"POST / HTTP/1.1" + expect + "Upgrade: websocket\r\nContent-Length: -1\r\n\r\nhello", {400}},
        {"POST / HTTP/1.1" + expect + "Content-Length: 5\r\nConnection: close\r\n\r\nhello", {100, 200}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const Exchange seen = exchangeUntilClosed(service.port(), row.text);
        std::vector<int> statuses;
        for (const RawAnswer& answer : seen.answers) statuses.push_back(answer.status);
        EXPECT_EQ(row.statuses, statuses);
        EXPECT_TRUE(seen.rest.empty()) << seen.rest;
        EXPECT_TRUE(seen.closed);
    }
}

}  // namespace
