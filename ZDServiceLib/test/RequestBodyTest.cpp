// Request bodies on kept-alive connections of the application's HTTP
// server: a body the service answered without reading, or whose length is
// not certain, is never read as the next request; well-formed requests keep
// their connection.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/NumberParser.h>
#include <Poco/String.h>
#include <Poco/ThreadPool.h>
#include <Poco/UUIDGenerator.h>

#include "ZDService/RequestHandlerFactory.h"
#include "ZDTestSupport.h"

namespace {

using namespace zd_testing;
using Nubo::Mapping::OperationResult::ObjectUpdated;
using Nubo::ZDService::ZDServiceJSONDataCache;
using net_testing::Registered;

/// One answer as it came over the connection.
struct RawAnswer {
    int status = 0;
    std::string connection;  ///< the "Connection" field, lower case
    std::string body;
};

/// Takes the first whole answer off `bytes`; false while it is incomplete.
/// The service's answers always carry a Content-Length; a HEAD answer has no
/// body whatever its length says.
bool takeAnswer(std::string& bytes, bool head, RawAnswer& answer) {
    const std::size_t end = bytes.find("\r\n\r\n");
    if (end == std::string::npos || bytes.compare(0, 9, "HTTP/1.1 ") != 0) return false;
    answer = RawAnswer();
    answer.status = Poco::NumberParser::parse(bytes.substr(9, 3));
    std::size_t length = 0;
    for (std::size_t line = bytes.find("\r\n") + 2; line < end;) {
        const std::size_t next = bytes.find("\r\n", line);
        const std::string field = bytes.substr(line, next - line);
        const std::size_t colon = field.find(':');
        const std::string name = Poco::toLower(field.substr(0, colon));
        const std::string value = Poco::trim(field.substr(colon + 1));
        if (name == "content-length") length = Poco::NumberParser::parseUnsigned(value);
        if (name == "connection") answer.connection = Poco::toLower(value);
        line = next + 2;
    }
    if (head) length = 0;
    if (bytes.size() < end + 4 + length) return false;
    answer.body = bytes.substr(end + 4, length);
    bytes.erase(0, end + 4 + length);
    return true;
}

/// What a client saw on one connection.
struct Exchange {
    std::vector<RawAnswer> answers;
    std::string rest;     ///< bytes that are no whole answer
    bool closed = false;  ///< the service ended the connection
};

/// The text of one request; `fields` each without the line end.
std::string requestText(const std::string& method, const std::string& target, const std::vector<std::string>& fields,
                        const std::string& body = std::string()) {
    std::string text = method + " " + target + " HTTP/1.1\r\nHost: [::1]\r\n";
    for (const std::string& field : fields) text += field + "\r\n";
    return text + "\r\n" + body;
}

std::string lengthField(const std::string& body) { return "Content-Length: " + std::to_string(body.size()); }

/// The application's factory on a loopback server with keep-alive, over a
/// registered data cache with one stored object (`count` 1).
class RequestBodyTest : public ZDCacheFixture {
protected:
    explicit RequestBodyTest(const Poco::Timespan& keepAlive = Poco::Timespan(10, 0))
        : server(factory(), pool, socket, params(keepAlive)) {
        onWorker([this] { cache.selectService("Alpha")->setPort(socket.address().port()); });
        EXPECT_TRUE(cache.createXObjectByIPC("Alpha", "items", json("{\"id\":\"" + uuid + "\",\"count\":1}")));
        handler.script("update", {ObjectUpdated});
        server.start();
    }
    ~RequestBodyTest() override {
        server.stopAll(true);
        pool.joinAll();
    }

    Poco::Net::HTTPRequestHandlerFactory::Ptr factory() { return new Nubo::ZDService::RequestHandlerFactory(sync); }
    static Poco::Net::HTTPServerParams::Ptr params(const Poco::Timespan& keepAlive) {
        Poco::Net::HTTPServerParams::Ptr result = new Poco::Net::HTTPServerParams;
        result->setKeepAliveTimeout(keepAlive);
        return result;
    }

    Poco::Net::StreamSocket connect() {
        Poco::Net::StreamSocket client(Poco::Net::SocketAddress("::1", socket.address().port()));
        client.setReceiveTimeout(Poco::Timespan(5, 0));
        return client;
    }
    /// Sends `text` on a new connection and reads until the service closes it
    /// or sends nothing more for 5 s.
    Exchange exchangeUntilClosed(const std::string& text) {
        Poco::Net::StreamSocket client = connect();
        client.sendBytes(text.data(), static_cast<int>(text.size()));
        Exchange seen;
        std::string bytes;
        char block[4096];
        try {
            for (int got; (got = client.receiveBytes(block, sizeof block)) > 0;) bytes.append(block, got);
            seen.closed = true;
        } catch (const Poco::Net::ConnectionResetException&) {
            seen.closed = true;  // closed with bytes of the request unread
        } catch (const Poco::TimeoutException&) {
        }
        for (RawAnswer answer; takeAnswer(bytes, false, answer);) seen.answers.push_back(answer);
        seen.rest = bytes;
        return seen;
    }
    std::string target() const { return "/Alpha/items/" + uuid; }

    const std::string uuid = Poco::UUIDGenerator::defaultGenerator().createRandom().toString();
    Registered<ZDServiceJSONDataCache> registered{sharedCache};
    Poco::Net::ServerSocket socket{Poco::Net::SocketAddress("[::1]:0")};
    Poco::ThreadPool pool{1, 4};
    Poco::Net::HTTPServer server;
};

/// A kept-alive connection that is idle for a second ends: a service that
/// kept the connection open after a refusal is seen within that second.
class RefusedBodyTest : public RequestBodyTest {
protected:
    RefusedBodyTest() : RequestBodyTest(Poco::Timespan(1, 0)) {}
};

struct RefusalCase {
    std::string name;
    std::string method;
    std::string target;  ///< empty: the stored object
    std::vector<std::string> fields;
    /// Sent in front of the smuggled request, which forms the rest of the
    /// body.
    std::string bodyStart;
    int status;
};

// Each request's body is a whole second request that would change the
// stored object. The refused request gets one answer, which says that the
// connection ends, the connection ends, and the second request never runs.
TEST_F(RefusedBodyTest, TheBodyOfARefusedRequestNeverRunsAsARequest) {
    const std::string change = "{\"count\":77}";
    const std::string smuggled =
        requestText("POST", target(), {"Content-Type: application/json", lengthField(change)}, change);
    const std::string length = lengthField(smuggled);
    const std::string json = "Content-Type: application/json";
    const std::vector<RefusalCase> cases{
        {"412 for If-None-Match on a POST", "POST", "", {json, "If-None-Match: \"1\"", length}, "", 412},
        {"wrong URI syntax", "POST", "/Alpha/items/%zz", {json, length}, "", 400},
        {"cross-origin request with an empty Origin", "POST", "", {json, "Origin:", length}, "", 400},
        {"preflight with a body", "OPTIONS", "",
         {"Origin: http://other", "Access-Control-Request-Method: POST", length}, "", 200},
        {"preflight for a method not allowed, with a body", "OPTIONS", "",
         {"Origin: http://other", "Access-Control-Request-Method: PUT", length}, "", 403},
        {"POST with a negative length", "POST", "", {json, "Content-Length: -1"}, "", 400},
        {"GET with a negative length", "GET", "", {"Content-Length: -1"}, "", 400},
        {"two different lengths", "POST", "", {json, "Content-Length: 0", length}, "", 400},
        {"a length and chunked coding", "POST", "", {json, length, "Transfer-Encoding: chunked"}, "0\r\n\r\n", 400},
        {"a coding other than chunked", "POST", "", {json, "Transfer-Encoding: identity"}, "", 400},
        // Poco ends the body quietly at the malformed size: the body is
        // empty, which the service refuses.
        {"chunked with a malformed chunk size", "POST", "", {json, "Transfer-Encoding: chunked"}, "Z", 400},
        // Last: run, it would delete the object.
        {"DELETE with a negative length", "DELETE", "", {"Content-Length: -1"}, "", 400},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text =
            requestText(c.method, c.target.empty() ? target() : c.target, c.fields, c.bodyStart + smuggled);
        const Exchange seen = exchangeUntilClosed(text);
        EXPECT_EQ(1u, seen.answers.size());
        if (!seen.answers.empty()) {
            EXPECT_EQ(c.status, seen.answers[0].status);
            EXPECT_EQ("close", seen.answers[0].connection);
        }
        EXPECT_TRUE(seen.rest.empty()) << seen.rest;
        EXPECT_TRUE(seen.closed);
        EXPECT_EQ(std::vector<std::string>(), handler.calls());
        handler.clearCalls();
    }
    ASSERT_FALSE(stored(uuid).isNull());
    EXPECT_EQ(1, stored(uuid)->getValue<int>("count"));
}

// Pipelined well-formed requests, bodies included, are all answered on one
// connection, which stays open for the next request.
TEST_F(RequestBodyTest, WellFormedRequestsKeepTheirConnection) {
    const std::string change = "{\"count\":5}";
    const std::string json = "Content-Type: application/json";
    const std::vector<std::pair<std::string, std::string>> requests{
        {"GET", requestText("GET", target(), {})},
        {"HEAD", requestText("HEAD", target(), {})},
        {"POST", requestText("POST", target(), {json, lengthField(change)}, change)},
        {"OPTIONS", requestText("OPTIONS", target(), {"Origin: http://other", "Access-Control-Request-Method: POST"})},
        {"GET", requestText("GET", target(), {"Content-Length: 0"})},
        {"GET", requestText("GET", target(), {"Content-Length: 0", "Content-Length: 0"})},
        {"DELETE", requestText("DELETE", target(), {})},
    };
    handler.script("delete", {ObjectUpdated});
    std::string text;
    for (const auto& request : requests) text += request.second;
    Poco::Net::StreamSocket client = connect();
    client.sendBytes(text.data(), static_cast<int>(text.size()));
    std::string bytes;
    char block[4096];
    const auto next = [&](bool head) {
        RawAnswer answer;
        while (!takeAnswer(bytes, head, answer)) {
            const int got = client.receiveBytes(block, sizeof block);
            if (got <= 0) throw Poco::Net::ConnectionResetException("closed by the service");
            bytes.append(block, got);
        }
        return answer;
    };
    std::vector<int> statuses;
    for (const auto& request : requests) {
        const RawAnswer answer = next(request.first == "HEAD");
        statuses.push_back(answer.status);
        EXPECT_NE("close", answer.connection) << request.first;
    }
    EXPECT_EQ((std::vector<int>{200, 200, 200, 200, 200, 200, 200}), statuses);
    EXPECT_EQ((std::vector<std::string>{"update " + uuid + " count", "delete " + uuid}), handler.calls());
    // The connection is still open.
    const std::string again = requestText("GET", target(), {});
    client.sendBytes(again.data(), static_cast<int>(again.size()));
    EXPECT_EQ(404, next(false).status);
    EXPECT_TRUE(bytes.empty());
}

}  // namespace
