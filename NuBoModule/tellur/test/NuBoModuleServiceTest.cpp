// The NuBo module on its real services, in-process: what is published is
// served over HTTP on loopback, and what clients post reaches the core.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <typeinfo>
#include <vector>

#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/NumberFormatter.h>

#include "ApplicationServices.h"
#include "NetTestSupport.h"
#include "Nubo/Net/HTTPCacheHandler.h"
#include "NuBoModuleFakes.h"
#include "NuBoServiceTestSupport.h"
#include "RawHttpSupport.h"
#include "RecordingLogger.h"
#include "TestService.h"
#include "TestTimes.h"
#include "WebsocketTestSupport.h"
#include "hora/CommonDefinitions.h"
#include "hora/NuBoServiceRuntime.h"

namespace hora::test {
namespace {

using Level = zd::log::LogLevel;
using net_testing::eventually;

HORA_DT_time_struct timeOf(TimeType type, int32_t hour) {
    HORA_DT_time_struct t = makeTime(2026, 3, 9, hour, 0, 0, 0, type);
    t.unixSeconds = 1773057600;
    return t;
}

HORA_DT_timeSettings_struct settingsWithOffset(int32_t offset) {
    return {TIME_SETTINGS_ID, TimeSettingsMode::Manual, true, false, offset};
}

class NuBoModuleServiceTest : public ::testing::Test {
protected:
    NuBoModuleServiceTest() {
        registry.putAnswer(201, "/20000000-0000-4000-8000-000000000001");
        registry.putAnswer(201, "/20000000-0000-4000-8000-000000000002");
        core->appliedSettings = settingsWithOffset(60);
    }
    ~NuBoModuleServiceTest() override {
        if (module) module->stop();
        module.reset();
    }

    void makeModule() {
        module = std::make_shared<TestableNuBoModule>(makeNuBoServiceRuntimeFactory(settings));
        module->setLogger(logger);
        module->setTimeInInterface(core);
        module->setResettableServiceInterface(core);
    }

    HttpAnswer get(const std::string& uri) { return httpRequest(settings.servicePort, "GET", uri); }

    /// Waits until the resource serves `count` objects; its answer.
    HttpAnswer awaitObjects(const std::string& uri, std::size_t count) {
        HttpAnswer answer;
        eventually([&] {
            answer = get(uri);
            return answer.status == 200 && answer.data() && answer.data()->size() == count;
        });
        return answer;
    }

    /// Waits until the time-settings object shows that offset.
    bool awaitOffset(int offset) {
        return eventually([&] {
            const HttpAnswer answer = get("/Time/timeSettings/");
            return answer.data() && answer.data()->size() == 1 &&
                   answer.data()->getObject(0)->getValue<int>("timeZoneOffset") == offset;
        });
    }

    service_testing::FakeRegistry registry;
    HORAservicenubo::HORANuboServiceBootstrap::Settings settings = loopbackSettings(registry);
    std::shared_ptr<RecordingLogger> logger = std::make_shared<RecordingLogger>();
    std::shared_ptr<FakeCore> core = std::make_shared<FakeCore>();
    std::shared_ptr<TestableNuBoModule> module;
};

TEST_F(NuBoModuleServiceTest, PublishedTimesAreServedAndPostsReachTheCore) {
    makeModule();
    ASSERT_TRUE(module->initialize());
    ASSERT_TRUE(module->start());
    module->publishTimes({timeOf(TimeType::CustomerTime, 13), timeOf(TimeType::UTC, 12)}, {10}, {8});
    module->publishTimeSettings(settingsWithOffset(0));

    const HttpAnswer times = awaitObjects("/Time/times/", 2);
    ASSERT_TRUE(times.data()) << times.status << " " << times.body;
    ASSERT_EQ(2u, times.data()->size());
    for (std::size_t i = 0; i < 2; ++i) {
        const auto object = times.data()->getObject(static_cast<unsigned>(i));
        const std::string id = object->getValue<std::string>("id");
        if (id == UTC_TIME_ID) {
            EXPECT_EQ("12:00:00.000+00:00", object->getValue<std::string>("time"));
        } else {
            EXPECT_EQ(CUSTOMER_TIME_ID, id);
            EXPECT_EQ("CustomerTime", object->getValue<std::string>("type"));
        }
        EXPECT_EQ("2026-03-09", object->getValue<std::string>("date"));
    }
    ASSERT_TRUE(awaitOffset(0));

    // A client's new offset goes to the core; the object shows what the
    // core applied.
    const HttpAnswer posted = httpRequest(settings.servicePort, "POST", "/Time/timeSettings/" + TIME_SETTINGS_ID,
                                          R"({"timeZoneOffset":60})");
    EXPECT_EQ(200, posted.status) << posted.body;
    {
        std::lock_guard<std::mutex> lock(core->mutex);
        ASSERT_EQ(1u, core->settingsRequests.size());
        EXPECT_EQ(60, core->settingsRequests.front().timeZoneOffset);
        EXPECT_EQ(InputInterfaceType::NUBO, core->sources.front());
    }
    EXPECT_TRUE(awaitOffset(60));

    // A customer time to the time object reaches the core as one.
    const HttpAnswer customer = httpRequest(settings.servicePort, "POST", "/Time/times/" + CUSTOMER_TIME_ID,
                                            R"({"date":"2024-03-01","time":"12:00:00.000+01:00"})");
    EXPECT_EQ(200, customer.status) << customer.body;
    {
        std::lock_guard<std::mutex> lock(core->mutex);
        ASSERT_EQ(1u, core->timeRequests.size());
        EXPECT_EQ(TimeType::CustomerTime, core->timeRequests.front().type);
        EXPECT_EQ("2024-03-01", core->timeRequests.front().date.value_or(""));
    }

    // The schema allows no deletion.
    EXPECT_NE(200, httpRequest(settings.servicePort, "DELETE", "/Time/times/" + UTC_TIME_ID).status);
    EXPECT_EQ(2u, awaitObjects("/Time/times/", 2).data()->size());
}

// Time-settings answers differ in a few digits of the offset only: each
// must have its own tag, or a client that holds the tag of an earlier offset
// is told 304 and keeps that offset.
TEST_F(NuBoModuleServiceTest, ChangedOffsetIsAnsweredInFullToAClientWithTheOldTag) {
    using servicedb_testing::Reply;
    makeModule();
    ASSERT_TRUE(module->initialize());
    ASSERT_TRUE(module->start());
    module->publishTimeSettings(settingsWithOffset(-719));
    ASSERT_TRUE(awaitOffset(-719));
    const Reply before = servicedb_testing::request("GET", settings.servicePort, "/Time/timeSettings/");
    ASSERT_EQ(200, before.status) << before.body;
    ASSERT_FALSE(before.etag.empty());

    module->publishTimeSettings(settingsWithOffset(-638));
    ASSERT_TRUE(awaitOffset(-638));
    const Reply after = servicedb_testing::request("GET", settings.servicePort, "/Time/timeSettings/", "",
                                                   {{"If-None-Match", before.etag}});
    ASSERT_EQ(200, after.status) << before.etag;
    ASSERT_TRUE(after.json());
    EXPECT_EQ(-638, after.json()->getArray("data")->getObject(0)->getValue<int>("timeZoneOffset"));
    EXPECT_EQ(304, servicedb_testing::request("GET", settings.servicePort, "/Time/timeSettings/", "",
                                              {{"If-None-Match", after.etag}})
                       .status);

    // The served answer with every offset from -720 to 720 in turn.
    const Poco::JSON::Object::Ptr answer = after.json();
    Poco::JSON::Object::Ptr object = answer->getArray("data")->getObject(0);
    const auto tagAt = [&](int offset) {
        object->set("timeZoneOffset", offset);
        Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, "/Time/timeSettings/");
        Poco::Net::HTTPResponse response;
        Nubo::Net::NuboHttpCacheHandler::handleRequest(request, response, answer);
        return response.get("ETag", "");
    };
    ASSERT_EQ(after.etag, tagAt(-638));  // the copy is tagged as the service tags it
    std::set<std::string> tags;
    for (int offset = -720; offset <= 720; ++offset) tags.insert(tagAt(offset));
    EXPECT_EQ(1441u, tags.size());
}

// A posted text of a boolean member means what the database made of it when
// it checked the post: "no" and "off" are false, so they never reset the
// vehicle, nor turn daylight saving on.
TEST_F(NuBoModuleServiceTest, PostedTextsOfBooleansMeanWhatTheDatabaseChecked) {
    makeModule();
    ASSERT_TRUE(module->initialize());
    ASSERT_TRUE(module->start());
    const auto awaitFlag = [&](const std::string& uri, const std::string& member, bool value) {
        return eventually([&] {
            const HttpAnswer answer = get(uri);
            return answer.data() && answer.data()->size() == 1 &&
                   answer.data()->getObject(0)->getValue<bool>(member) == value;
        });
    };

    struct ResetCase {
        bool stored;  // isFactoryDefault as published before the post
        const char* body;
        int status;
        int resets;
    };
    const ResetCase resets[] = {
        {true, R"({"isFactoryDefault":"no"})", 400, 0},    {true, R"({"isFactoryDefault":"off"})", 400, 0},
        {true, R"({"isFactoryDefault":"No"})", 400, 0},    {true, R"({"isFactoryDefault":"OFF"})", 400, 0},
        {true, R"({"isFactoryDefault":false})", 400, 0},   {true, R"({"isFactoryDefault":"false"})", 400, 0},
        {true, R"({"isFactoryDefault":"0"})", 400, 0},     {false, R"({"isFactoryDefault":true})", 202, 1},
        {false, R"({"isFactoryDefault":"yes"})", 202, 1},  {false, R"({"isFactoryDefault":"On"})", 202, 1},
        {false, R"({"isFactoryDefault":"true"})", 202, 1}, {false, R"({"isFactoryDefault":1})", 202, 1},
        // After a reset the object says true: asking again still resets.
        {true, R"({"isFactoryDefault":true})", 202, 1},
    };
    for (const ResetCase& c : resets) {
        SCOPED_TRACE(std::string(c.body) + (c.stored ? " on true" : " on false"));
        module->publishFactoryReset({FACTORY_RESET_ID, c.stored, 0, "car", ""});
        ASSERT_TRUE(awaitFlag("/FactoryReset/resets/", "isFactoryDefault", c.stored));
        const int before = [&] {
            std::lock_guard<std::mutex> lock(core->mutex);
            return core->factoryResets;
        }();
        const HttpAnswer posted =
            httpRequest(settings.servicePort, "POST", "/FactoryReset/resets/" + FACTORY_RESET_ID, c.body);
        EXPECT_EQ(c.status, posted.status) << posted.body;
        std::lock_guard<std::mutex> lock(core->mutex);
        EXPECT_EQ(c.resets, core->factoryResets - before);
    }

    struct DstCase {
        const char* body;
        bool dst;  // what the core is asked for; the object shows the opposite before
    };
    const DstCase dsts[] = {
        {R"({"dstActive":"no"})", false},  {R"({"dstActive":"off"})", false}, {R"({"dstActive":"Off"})", false},
        {R"({"dstActive":"false"})", false}, {R"({"dstActive":"0"})", false},  {R"({"dstActive":0})", false},
        {R"({"dstActive":false})", false},  {R"({"dstActive":"yes"})", true},  {R"({"dstActive":"on"})", true},
        {R"({"dstActive":"true"})", true},  {R"({"dstActive":"1"})", true},    {R"({"dstActive":1})", true},
        {R"({"dstActive":true})", true},
    };
    for (const DstCase& c : dsts) {
        SCOPED_TRACE(c.body);
        HORA_DT_timeSettings_struct shown = settingsWithOffset(60);
        shown.dstActive = !c.dst;
        module->publishTimeSettings(shown);
        ASSERT_TRUE(awaitFlag("/Time/timeSettings/", "dstActive", !c.dst));
        {
            std::lock_guard<std::mutex> lock(core->mutex);
            core->settingsRequests.clear();
            core->appliedSettings = shown;
            core->appliedSettings.dstActive = c.dst;
        }
        const HttpAnswer posted =
            httpRequest(settings.servicePort, "POST", "/Time/timeSettings/" + TIME_SETTINGS_ID, c.body);
        EXPECT_EQ(200, posted.status) << posted.body;
        std::lock_guard<std::mutex> lock(core->mutex);
        ASSERT_EQ(1u, core->settingsRequests.size());
        EXPECT_EQ(c.dst, core->settingsRequests.front().dstActive);
    }
}

// A posted text of an integer member means what the database made of it
// when it checked the range: reading stops at the first character that is
// no digit, so "8,40" is 8, not the 840 that a reading with "," as a
// thousands separator gives. Numbers that are no texts keep their value.
TEST_F(NuBoModuleServiceTest, PostedTextsOfIntegersMeanWhatTheDatabaseChecked) {
    makeModule();
    ASSERT_TRUE(module->initialize());
    ASSERT_TRUE(module->start());
    module->publishTimeSettings(settingsWithOffset(60));
    ASSERT_TRUE(awaitOffset(60));

    struct OffsetCase {
        const char* offset;  // the member's JSON value
        int status;
        int requested;  // the offset the core is asked for when the post is taken
    };
    const OffsetCase cases[] = {
        {R"("8,40")", 200, 8},    {R"("-7,20")", 200, -7},  {R"("1,2,0")", 200, 1}, {R"("6,00")", 200, 6},
        {R"("9,99")", 200, 9},    {R"("84,1")", 200, 84},   {R"("12abc")", 200, 12}, {R"(" -90")", 200, -90},
        {R"("+5")", 200, 5},      {R"("1e3")", 200, 1},     {R"("840")", 200, 840}, {R"("-720")", 200, -720},
        {R"("841")", 400, 0},     {R"("-721")", 400, 0},    {R"("abc")", 400, 0},   {R"(",840")", 400, 0},
        {"8", 200, 8},            {"-720", 200, -720},      {"840", 200, 840},      {"841", 400, 0},
        {"-721", 400, 0},         {"8.4", 400, 0},
    };
    for (const OffsetCase& c : cases) {
        SCOPED_TRACE(c.offset);
        {
            std::lock_guard<std::mutex> lock(core->mutex);
            core->settingsRequests.clear();
        }
        const HttpAnswer posted = httpRequest(settings.servicePort, "POST", "/Time/timeSettings/" + TIME_SETTINGS_ID,
                                              std::string(R"({"timeZoneOffset":)") + c.offset + "}");
        EXPECT_EQ(c.status, posted.status) << posted.body;
        std::lock_guard<std::mutex> lock(core->mutex);
        if (c.status != 200) {
            EXPECT_TRUE(core->settingsRequests.empty());
            continue;
        }
        ASSERT_EQ(1u, core->settingsRequests.size());
        EXPECT_EQ(std::optional<int32_t>(c.requested), core->settingsRequests.front().timeZoneOffset);
    }
}

// Poco's parser takes some integers past the 64-bit range as 0, which
// passes the offset's range: such a number is refused, whatever it is.
TEST_F(NuBoModuleServiceTest, IntegersPastTheSixtyFourBitRangeAreRefused) {
    makeModule();
    ASSERT_TRUE(module->initialize());
    ASSERT_TRUE(module->start());
    module->publishTimeSettings(settingsWithOffset(60));
    ASSERT_TRUE(awaitOffset(60));
    for (const char* number : {"18446744073709551616", "184467440737095516160", "36893488147419103232",
                               "-9223372036854775809", "99999999999999999999999999999"}) {
        SCOPED_TRACE(number);
        const HttpAnswer posted = httpRequest(settings.servicePort, "POST", "/Time/timeSettings/" + TIME_SETTINGS_ID,
                                              std::string(R"({"timeZoneOffset":)") + number + "}");
        EXPECT_EQ(400, posted.status) << posted.body;
    }
    {
        std::lock_guard<std::mutex> lock(core->mutex);
        EXPECT_TRUE(core->settingsRequests.empty());
    }
    EXPECT_TRUE(awaitOffset(60));
}

struct FramingCase {
    std::string name;
    std::string text;
    bool halfClose;  ///< the client shuts its side after sending
};

// Requests whose framing is not what it seems, each carrying a new offset
// for the time settings: as the body of an upgrade (expecting
// "100 Continue" or not), behind a header name that is no token or on a
// line without a colon, or in a body that ends before its length. Each is
// refused alone with 400 and no "100 Continue", its connection ends at once
// (what it declared has arrived), and no offset reaches the core; a
// subscription as the body of an upgrade is never served.
TEST_F(NuBoModuleServiceTest, NoSettingsPostBehindAFramingFaultReachesTheCore) {
    makeModule();
    ASSERT_TRUE(module->initialize());
    ASSERT_TRUE(module->start());
    module->publishTimeSettings(settingsWithOffset(60));
    ASSERT_TRUE(awaitOffset(60));
    using net_testing::requestText;
    const std::string target = "/Time/timeSettings/" + TIME_SETTINGS_ID;
    const std::string json = "Content-Type: application/json";
    const std::string offset = R"({"timeZoneOffset":777})";
    const std::string post = requestText("POST", target, {json, net_testing::lengthField(offset)}, offset);
    const std::string length = net_testing::lengthField(post);
    const std::string size = std::to_string(post.size());
    const std::string chunked = Poco::NumberFormatter::formatHex(post.size()) + "\r\n" + post + "\r\n0\r\n\r\n";
    const std::string key = "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==";
    const auto declaring = [&](std::size_t extra) {
        return requestText("POST", target, {json, "Content-Length: " + std::to_string(offset.size() + extra)}, offset);
    };
    const std::string upgrade = "Upgrade: websocket";
    const std::string connection = "Connection: Upgrade";
    const std::string version = "Sec-WebSocket-Version: 13";
    const std::string expect = "Expect: 100-continue";
    const std::string subscribe =
        net_testing::clientTextFrame(R"({"type":"subscribe","event":"/Time/timeSettings/"})");
    std::vector<FramingCase> cases{
        {"upgrade of a POST", requestText("POST", "/Time/times/", {upgrade, length}, post), false},
        {"upgrade without a key",
         requestText("GET", "/Time/times/", {upgrade, connection, "Sec-WebSocket-Version: 13", length}, post), false},
        {"upgrade in an unsupported version",
         requestText("GET", "/Time/times/", {upgrade, connection, key, "Sec-WebSocket-Version: 8", length}, post),
         false},
        {"upgrade of a PUT", requestText("PUT", "/Time/times/", {"Upgrade: WEBSOCKET", length}, post), false},
        {"upgrade with a chunked body",
         requestText("POST", "/Time/times/", {upgrade, "Transfer-Encoding: chunked"}, chunked), false},
        {"a blank before the colon of the length",
         requestText("POST", target, {json, "Content-Length : " + size}, post), false},
        {"a tab before the colon of the length",
         requestText("POST", target, {json, "Content-Length\t: " + size}, post), false},
        {"a body one byte short", declaring(1), true},
        {"a body a thousand bytes short", declaring(1000), true},
        {"an empty name", requestText("POST", target, {json, ": " + size}, post), false},
        {"a length on a line without a colon", requestText("POST", target, {json, "Content-Length " + size}, post),
         false},
        {"a whole handshake", requestText("GET", "/Time/times/", {upgrade, connection, key, version, length}, post),
         false},
        {"a whole handshake expecting 100 Continue",
         requestText("GET", "/Time/times/", {upgrade, connection, key, version, expect, length}, post), false},
        {"a whole handshake with a subscription",
         requestText("GET", "/", {upgrade, connection, key, version, net_testing::lengthField(subscribe)}, subscribe),
         false},
        {"upgrade of a POST expecting 100 Continue",
         requestText("POST", "/Time/times/", {upgrade, expect, length}, post), false},
        {"upgrade of a POST expecting 100 Continue, a negative length",
         requestText("POST", "/Time/times/", {upgrade, expect, "Content-Length: -1"}, post), false},
    };
    for (const char odd : {'\0', '\x0b', '\x0c', '\x7f', '\xa0', '\r'}) {
        cases.push_back({"byte 0x" + Poco::NumberFormatter::formatHex(static_cast<unsigned char>(odd), 2) +
                             " after the name of the length",
                         requestText("POST", target, {json, "Content-Length" + std::string(1, odd) + ": " + size}, post),
                         false});
    }
    for (const FramingCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto start = std::chrono::steady_clock::now();
        const net_testing::Exchange seen = net_testing::exchangeUntilClosed(settings.servicePort, c.text, c.halfClose);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
        EXPECT_EQ(1u, seen.answers.size());
        EXPECT_TRUE(seen.rest.empty()) << seen.rest;
        if (!seen.answers.empty()) {
            EXPECT_EQ(400, seen.answers[0].status);
            EXPECT_EQ("close", seen.answers[0].connection);
        }
        EXPECT_TRUE(seen.closed);
    }
    {
        std::lock_guard<std::mutex> lock(core->mutex);
        EXPECT_TRUE(core->settingsRequests.empty());
    }
    EXPECT_TRUE(awaitOffset(60));
}

TEST_F(NuBoModuleServiceTest, SuspendAndResumeKeepServingAndShowWhatWasPublishedMeanwhile) {
    makeModule();
    ASSERT_TRUE(module->initialize());
    ASSERT_TRUE(module->start());
    module->publishTimeSettings(settingsWithOffset(0));
    ASSERT_TRUE(awaitOffset(0));

    ASSERT_TRUE(module->stop());
    EXPECT_EQ(0, get("/Time/timeSettings/").status);
    module->publishTimeSettings(settingsWithOffset(120));
    ASSERT_TRUE(module->reinitialize());
    ASSERT_TRUE(module->start());
    EXPECT_TRUE(awaitOffset(120));
    module->publishTimes({timeOf(TimeType::UTC, 12)}, {10}, {8});
    EXPECT_EQ(1u, awaitObjects("/Time/times/", 1).data()->size());
}

// A stop while a client's customer time holds the worker in the core: the
// module thread, whose write waits behind it, and the server thread of the
// request are released at once, so the stop does not wait for the core.
// After a resume the module serves and publishes again.
TEST_F(NuBoModuleServiceTest, StopDoesNotWaitForAWorkerHeldByTheCore) {
    net_testing::Latch coreEntered;
    net_testing::Latch coreAnswers;
    core->failure = [&] {
        coreEntered.open();
        coreAnswers.wait(std::chrono::seconds(10));
    };
    makeModule();
    ASSERT_TRUE(module->initialize());
    ASSERT_TRUE(module->start());
    module->publishTimes({timeOf(TimeType::CustomerTime, 13), timeOf(TimeType::UTC, 12)}, {10}, {8});
    ASSERT_EQ(2u, awaitObjects("/Time/times/", 2).data()->size());
    auto blocked = std::async(std::launch::async, [this] {
        return httpRequest(settings.servicePort, "POST", "/Time/times/" + CUSTOMER_TIME_ID,
                           R"({"date":"2026-03-10","time":"11:30:00.000+00:00"})")
            .status;
    });
    ASSERT_TRUE(coreEntered.wait());
    module->publishTimes({timeOf(TimeType::UTC, 14)}, {10}, {8});
    // Logged on the module thread right before its write.
    ASSERT_TRUE(eventually([this] { return logger->count(Level::DEBUG, "Publish resource times") == 2; }));

    auto stop = std::async(std::launch::async, [this] { return module->stop(); });
    // Far below the 30 s wait limit of the request threads, with room for a
    // busy machine.
    const bool inTime = stop.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
    coreAnswers.open();  // a stop that waits for the core ends now
    EXPECT_TRUE(stop.get());
    EXPECT_TRUE(inTime);
    EXPECT_EQ(0, blocked.get());

    ASSERT_TRUE(module->reinitialize());
    ASSERT_TRUE(module->start());
    module->publishTimes({timeOf(TimeType::UTC, 15)}, {10}, {8});
    EXPECT_TRUE(eventually([this] {
        const HttpAnswer answer = get("/Time/times/" + UTC_TIME_ID);
        return answer.status == 200 && answer.body.find("15:00:00.000") != std::string::npos;
    }));
}

TEST_F(NuBoModuleServiceTest, TakenPortFailsTheStartWithItsReason) {
    Poco::Net::ServerSocket taken(Poco::Net::SocketAddress("[::1]:0"));
    settings.servicePort = taken.address().port();
    makeModule();
    ASSERT_TRUE(module->initialize());
    EXPECT_FALSE(module->start());
    EXPECT_EQ(1u, logger->count(Level::ERROR, "Service FactoryReset cannot listen on [::1]:" +
                                                  std::to_string(settings.servicePort) + ": "));
    EXPECT_EQ(1u, logger->count(Level::ERROR, "Starting NuBo services failed"));
    EXPECT_EQ(zd::BasicModule::Status::INITIALIZED, module->getStatus());
}

TEST_F(NuBoModuleServiceTest, MissingDataCacheFailsTheStartWithItsReason) {
    makeModule();
    ASSERT_TRUE(module->initialize());
    ApplicationServices::getLocator()->erase(&typeid(Nubo::ZDService::ZDServiceJSONDataCache));
    EXPECT_FALSE(module->start());
    EXPECT_EQ(1u, logger->count(Level::ERROR,
                                "Starting NuBo services failed: mandatory dependency to JSONDataCache is null"));
}

}  // namespace
}  // namespace hora::test
