// Request bodies on kept-alive connections of the application's HTTP
// server: a body the service answered without reading, or whose length is
// not certain, is never read as the next request; well-formed requests keep
// their connection.

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/ThreadPool.h>
#include <Poco/UUIDGenerator.h>

#include "Nubo/Net/RequestBodyGuard.h"
#include "RawHttpSupport.h"
#include "ZDService/RequestHandlerFactory.h"
#include "ZDTestSupport.h"

namespace {

using namespace zd_testing;
using Nubo::Mapping::OperationResult::ObjectUpdated;
using Nubo::ZDService::ZDServiceJSONDataCache;
using namespace net_testing;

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

    unsigned short port() const { return socket.address().port(); }
    std::string target() const { return "/Alpha/items/" + uuid; }

    const std::string uuid = Poco::UUIDGenerator::defaultGenerator().createRandom().toString();
    Registered<ZDServiceJSONDataCache> registered{sharedCache};
    Poco::Net::ServerSocket socket{Poco::Net::SocketAddress("[::1]:0")};
    Poco::ThreadPool pool{1, 8};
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
// stored object (a change goes to the data handler, which records it). The
// refused request gets one answer, which says that the connection ends, the
// connection ends, and the second request never runs.
TEST_F(RefusedBodyTest, TheBodyOfARefusedRequestNeverRunsAsARequest) {
    const std::string change = "{\"count\":77}";
    const std::string smuggled =
        requestText("POST", target(), {"Content-Type: application/json", lengthField(change)}, change);
    const std::string length = lengthField(smuggled);
    const std::string size = std::to_string(smuggled.size());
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
        // Poco keeps the white space in the header's name: the request would
        // have no length, and its body would run as the next request.
        {"a blank before the colon of the length", "POST", "", {json, "Content-Length : " + size}, "", 400},
        {"a tab before the colon of the length", "POST", "", {json, "Content-Length\t: " + size}, "", 400},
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
        const Exchange seen = exchangeUntilClosed(port(), text);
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
    EXPECT_FALSE(stored(uuid).isNull());
}

struct EarlyCase {
    std::string name;
    std::string target;  ///< empty: the stored object
    std::vector<std::string> fields;
    std::string sent;  ///< of the body the client declares; it withholds the rest
    std::vector<int> statuses;
};

/// What a client that withholds its body saw, and when.
struct EarlyOutcome {
    std::vector<RawAnswer> answers;
    std::chrono::milliseconds answered{-1};  ///< when the last answer was whole
    std::chrono::milliseconds closed{-1};    ///< when the server ended the connection
};

// An answer given before the body was read whole goes out at once, says that
// the connection ends, and the server waits for the rest of the body only
// for a bounded time: a client that declares a body and withholds it holds
// a server thread no longer than that.
TEST_F(RequestBodyTest, AnEarlyAnswerGoesOutAtOnceAndTheWithheldBodyIsWaitedForBriefly) {
    using Clock = std::chrono::steady_clock;
    const std::string json = "Content-Type: application/json";
    const std::string declared = "Content-Length: 1000";
    const std::vector<EarlyCase> cases{
        {"declared far above the bound, nothing sent", "", {json, "Content-Length: 104857600"}, "", {413}},
        {"declared above the bound, some sent", "", {json, "Content-Length: 2097152"}, std::string(1000, ' '), {413}},
        // Refused for what its head says: the body is not invited.
        {"the same, the client waiting to continue", "", {json, "Content-Length: 104857600", "Expect: 100-continue"},
         "", {413}},
        // Refused only once the handler looks at the request: the body was
        // invited already.
        {"wrong URI syntax, the client waiting to continue", "/Alpha/items/%zz",
         {json, declared, "Expect: 100-continue"}, "", {100, 400}},
        {"412 for If-None-Match on a POST", "", {json, "If-None-Match: \"1\"", declared}, "{\"c", {412}},
        {"wrong URI syntax", "/Alpha/items/%zz", {json, declared}, "{\"c", {400}},
        {"cross-origin request with an empty Origin", "", {json, "Origin:", declared}, "{\"c", {400}},
        {"a content coding the service cannot read", "", {json, "Content-Encoding: br", declared}, "{\"c", {415}},
    };
    const auto run = [this](const EarlyCase& c) {
        EarlyOutcome seen;
        Poco::Net::StreamSocket client = connectRaw(port());
        const std::string text = requestText("POST", c.target.empty() ? target() : c.target, c.fields, c.sent);
        const Clock::time_point start = Clock::now();
        const auto since = [start] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        };
        client.sendBytes(text.data(), static_cast<int>(text.size()));
        std::string bytes;
        char block[4096];
        try {
            while (seen.answers.size() < c.statuses.size()) {
                seen.answers.push_back(nextAnswer(client, bytes));
                seen.answered = since();
            }
            while (client.receiveBytes(block, sizeof block) > 0) {
            }
            seen.closed = since();
        } catch (const Poco::Net::ConnectionResetException&) {
            seen.closed = since();
        } catch (const Poco::Exception&) {
        }
        return seen;
    };
    std::vector<std::future<EarlyOutcome>> outcomes;
    for (const EarlyCase& c : cases) outcomes.push_back(std::async(std::launch::async, run, c));
    const auto bound = Nubo::Net::RequestBodyGuard::DISCARD_TIME_LIMIT + std::chrono::milliseconds(1500);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const EarlyCase& c = cases[i];
        SCOPED_TRACE(c.name);
        const EarlyOutcome seen = outcomes[i].get();
        std::vector<int> statuses;
        for (const RawAnswer& answer : seen.answers) statuses.push_back(answer.status);
        EXPECT_EQ(c.statuses, statuses);
        EXPECT_GE(seen.answered.count(), 0);
        EXPECT_LT(seen.answered.count(), 1000);
        if (!seen.answers.empty()) {
            EXPECT_EQ("close", seen.answers.back().connection);
        }
        EXPECT_GE(seen.closed.count(), 0);
        EXPECT_LT(seen.closed.count(), bound.count());
    }
    EXPECT_EQ(std::vector<std::string>(), handler.calls());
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
    Poco::Net::StreamSocket client = connectRaw(port());
    client.sendBytes(text.data(), static_cast<int>(text.size()));
    std::string bytes;
    std::vector<int> statuses;
    for (const auto& request : requests) {
        const RawAnswer answer = nextAnswer(client, bytes, request.first == "HEAD");
        statuses.push_back(answer.status);
        EXPECT_NE("close", answer.connection) << request.first;
    }
    EXPECT_EQ((std::vector<int>{200, 200, 200, 200, 200, 200, 200}), statuses);
    EXPECT_EQ((std::vector<std::string>{"update " + uuid + " count", "delete " + uuid}), handler.calls());
    // The connection is still open.
    const std::string again = requestText("GET", target(), {});
    client.sendBytes(again.data(), static_cast<int>(again.size()));
    EXPECT_EQ(404, nextAnswer(client, bytes).status);
    EXPECT_TRUE(bytes.empty());
}

}  // namespace
