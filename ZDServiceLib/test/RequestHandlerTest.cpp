// NuBo requests through a real loopback HTTP server with the application's
// request handler factory: served from the data cache in the service
// locator, and refused with 500 while none is registered.

#include <gtest/gtest.h>

#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/ThreadPool.h>
#include <Poco/UUIDGenerator.h>

#include "ZDService/RequestHandlerFactory.h"
#include "ZDTestSupport.h"

namespace {

using namespace zd_testing;
using Nubo::Mapping::OperationResult::ObjectUpdated;
using Nubo::ZDService::ZDServiceJSONDataCache;
using net_testing::Registered;
using servicedb_testing::Reply;

// Without keep-alive each request uses its own connection, which the server closes after the
// answer, so one call cannot affect the next.
Poco::Net::HTTPServerParams::Ptr withoutKeepAlive() {
    Poco::Net::HTTPServerParams::Ptr params = new Poco::Net::HTTPServerParams;
    params->setKeepAlive(false);
    return params;
}

/// Alpha served on a loopback server with the factory; object `uuid` stored.
class RequestHandlerTest : public ZDCacheFixture {
protected:
    // Alpha's port is set on the worker to the server's port, and the object is stored through the
    // IPC path before the server accepts requests.
    RequestHandlerTest() {
        onWorker([this] { cache.selectService("Alpha")->setPort(socket.address().port()); });
        EXPECT_TRUE(cache.createXObjectByIPC("Alpha", "items", json("{\"id\":\"" + uuid + "\",\"count\":1}")));
        server.start();
    }
    // `stopAll(true)` also ends open connections; joining the pool makes sure no handler thread
    // outlives the fixture's members.
    ~RequestHandlerTest() override {
        server.stopAll(true);
        pool.joinAll();
    }

    Reply call(const std::string& method, const std::string& body = std::string()) {
        return servicedb_testing::request(method, socket.address().port(), "/Alpha/items/" + uuid, body);
    }

    const std::string uuid = Poco::UUIDGenerator::defaultGenerator().createRandom().toString();
    // Port 0 lets the system choose a free loopback port, which `call` reads back from the socket.
    Poco::Net::ServerSocket socket{Poco::Net::SocketAddress("[::1]:0")};
    Poco::ThreadPool pool{1, 4};
    // Declared after `socket` and `pool`, so both exist when the server is built from them.
    Poco::Net::HTTPServer server{new Nubo::ZDService::RequestHandlerFactory(sync), pool, socket, withoutKeepAlive()};
};

// No data cache is registered in this test, so every method's handler fails its look-up.
TEST_F(RequestHandlerTest, WithoutDataCacheEveryMethodAnswers500) {
    const std::pair<std::string, std::string> cases[] = {
        {"GET", "processGetRequest"},
        {"HEAD", "processHeadRequest"},
        {"POST", "processPostRequest"},
        {"DELETE", "processDeleteRequest"},
    };
    for (const auto& c : cases) {
        // Counting from a mark limits each check to log lines written during this method's
        // request; the second count shows the message was logged exactly once overall.
        const std::size_t before = mark();
        EXPECT_EQ(500, call(c.first, c.first == "POST" ? "{\"count\":5}" : "").status) << c.first;
        EXPECT_EQ(1u, countSince(before, "Fatal: " + c.second + " Unable to get ZD Service JSON datacache"))
            << c.first;
        EXPECT_EQ(1u, countSince(before, "Unable to get ZD Service JSON datacache")) << c.first;
    }
    EXPECT_TRUE(handler.calls().empty());
}

TEST_F(RequestHandlerTest, ServesEveryMethodFromTheRegisteredDataCache) {
    // The registration lasts only until the end of this test.
    Registered<ZDServiceJSONDataCache> registered(sharedCache);

    const Reply get = call("GET");
    EXPECT_EQ(200, get.status);
    EXPECT_NE(std::string::npos, get.body.find("\"count\":1")) << get.body;
    // HEAD runs the same query and sends no body.
    const Reply head = call("HEAD");
    EXPECT_EQ(200, head.status);
    EXPECT_TRUE(head.body.empty());
    EXPECT_EQ(get.etag, head.etag);

    // The handler is scripted before each write so that it answers ObjectUpdated, which the server
    // turns into 200.
    handler.script("update", {ObjectUpdated});
    EXPECT_EQ(200, call("POST", "{\"count\":5}").status);
    handler.script("delete", {ObjectUpdated});
    EXPECT_EQ(200, call("DELETE").status);
    EXPECT_EQ((std::vector<std::string>{"update " + uuid + " count", "delete " + uuid}), handler.calls());
    EXPECT_EQ(404, call("GET").status);
    EXPECT_EQ(0u, capture->count("Unable to get ZD Service JSON datacache"));
}

}  // namespace
