// Subscribe and unsubscribe frames from real clients, through the WebSocket
// subsystem, the frame splitter and the request processor.

#include <gtest/gtest.h>

#include "WebsocketServiceSupport.h"

namespace {

using namespace service_testing;

const std::string UUID1 = "1e4c6a80-0000-1000-8000-00aabbccdd01";
const std::string RESOURCE = "/S/R";
// Each test that needs RESOURCE to list this element sets the resource's data with an entry whose
// "uri" is ELEMENT1.
const std::string ELEMENT1 = "/S/R/" + UUID1;

// Builds a subscribe frame. `event` and `extra` are inserted as they are, so `extra` must begin
// with a comma and hold whole JSON members: subscribe("/S/R", ",\"autosubscribe\":true") gives
// {"type":"subscribe","event":"/S/R","autosubscribe":true}.
std::string subscribe(const std::string& event, const std::string& extra = "") {
    return "{\"type\":\"subscribe\",\"event\":\"" + event + "\"" + extra + "}";
}

// Each test gets a fresh service with one connected client. `capture` is declared first, so it is
// built before the service and destroyed after it, and it sees the records of the whole setup and
// teardown.
class WebSocketRequestProcessorTest : public ::testing::Test {
protected:
    /// "type code message" of the next frame.
    std::string nextSummary(Poco::Net::WebSocket& client, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        // A null frame means nothing arrived within `limit`. It becomes "none", so tests can
        // assert silence with a plain string comparison.
        Poco::JSON::Object::Ptr frame = nextFrame(client, limit);
        if (frame.isNull()) return "none";
        // A missing type shows as "?". The code and message are appended only when there is a
        // code, so acknowledgements read just "subscribe" and refusals read like "error 400 Bad
        // subscription.".
        std::string out = frame->optValue<std::string>("type", "?");
        if (frame->has("code")) out += " " + frame->get("code").toString() + " " + frame->optValue<std::string>("message", "");
        return out;
    }

    testing_support::ScopedCapture capture;
    WebsocketService service;
    Poco::Net::WebSocket client = service.connect();
};

TEST_F(WebSocketRequestProcessorTest, SubscribeIsAcknowledgedBeforeTheFirstData) {
    service.source.set(ELEMENT1, R"({"v":1})");
    sendText(client, subscribe(ELEMENT1));
    Poco::JSON::Object::Ptr ack = nextFrame(client);
    ASSERT_FALSE(ack.isNull());
    EXPECT_EQ(ack->getValue<std::string>("type"), "subscribe");
    EXPECT_EQ(ack->getValue<std::string>("status"), "ok");
    Poco::JSON::Object::Ptr data = nextFrame(client);
    ASSERT_FALSE(data.isNull());
    EXPECT_EQ(data->getValue<std::string>("type"), "data");
    EXPECT_EQ(data->getObject("data")->getValue<int>("v"), 1);
    EXPECT_EQ(service.manager().getSubscriptionCount(), 1u);
}

// All frames go over one connection, and none of them makes a subscription, which is why the count
// is zero at the end.
TEST_F(WebSocketRequestProcessorTest, RefusedFramesAreAnswered) {
    const std::string bad = "error 400 Bad subscription.";
    struct Case {
        std::string frame;
        std::string answer;
    } cases[] = {
        {"{\"type\":\"Subscribe\",\"event\":\"" + ELEMENT1 + "\"}", bad},
        {"{\"type\":\"error\",\"event\":\"" + ELEMENT1 + "\"}", bad},
        {"{\"type\":\"subscribe\",\"interval\":\"x\"}", bad},
        {subscribe(ELEMENT1 + "?$q=abc"), bad},
        {"{\"type\":\"data\",\"event\":\"" + ELEMENT1 + "\"}",
         "error 400 The service registry can emit 'data' events but does not receive those."},
        {subscribe(ELEMENT1, ",\"interval\":-5"), "error 400 interval must be between 0 and 2147483647 ms."},
        {"{\"type\":\"unsubscribe\",\"event\":\"" + ELEMENT1 + "\"}", "error 404 There was no subscription to unsubscribe."},
    };
    // Each answer is read before the next frame is sent, so a failed comparison names the frame
    // that caused it.
    for (const Case& c : cases) {
        sendText(client, c.frame);
        EXPECT_EQ(nextSummary(client), c.answer) << c.frame;
    }
    EXPECT_EQ(service.manager().getSubscriptionCount(), 0u);
}

// Both time fields share one range check. Negative values and every value above 2147483647 are
// refused, whatever their size, and the maximum itself is accepted.
TEST_F(WebSocketRequestProcessorTest, TimesOutsideTheirRangeAreRefusedByName) {
    service.source.set(ELEMENT1, R"({"v":1})");
    struct Case {
        std::string field;
        std::string value;
        bool accepted;
    } cases[] = {
        {"interval", "9007199254740992", false},    {"interval", "-1", false},
        {"interval", "9223372036854775807", false}, {"interval", "2147483648", false},
        {"interval", "2147483647", true},           {"updatelimit", "9007199254740992", false},
        {"updatelimit", "-1", false},               {"updatelimit", "9223372036854775807", false},
        {"updatelimit", "2147483648", false},       {"updatelimit", "2147483647", true},
    };
    // Each accepted frame is a separate subscription on ELEMENT1 from the same connection, so the
    // final count must equal this counter.
    unsigned int accepted = 0;
    for (const Case& c : cases) {
        sendText(client, subscribe(ELEMENT1, ",\"" + c.field + "\":" + c.value));
        // An accepted subscribe answers with its acknowledgement first and then the first data
        // frame.
        if (c.accepted) {
            ++accepted;
            EXPECT_EQ(nextSummary(client), "subscribe") << c.field << " " << c.value;
            EXPECT_EQ(nextSummary(client), "data") << c.field << " " << c.value;
        } else {
            EXPECT_EQ(nextSummary(client), "error 400 " + c.field + " must be between 0 and 2147483647 ms.")
                << c.field << " " << c.value;
        }
    }
    EXPECT_EQ(service.manager().getSubscriptionCount(), accepted);
    // Refused before any subscription was made: no subscription without an
    // update limit was built for the refused intervals.
    EXPECT_EQ(capture->count("New subscription without updateLimit"), 1u);
}

// The first subscription on RESOURCE loads fine. After the source is switched to an error, a
// second subscription with an offset beyond the data is refused with 404, and the first one stays.
TEST_F(WebSocketRequestProcessorTest, FailedFirstLoadRemovesOnlyThatSubscription) {
    service.source.set(RESOURCE, R"([{"id":"1"}])");
    sendText(client, subscribe(RESOURCE));
    EXPECT_EQ(nextSummary(client), "subscribe");
    EXPECT_EQ(nextSummary(client), "data");
    service.source.setError(RESOURCE);
    sendText(client, subscribe(RESOURCE + "?$offset=70&$limit=5"));
    EXPECT_EQ(nextSummary(client), "error 404 Subscriptions are not allowed with invalid offset.");
    EXPECT_EQ(service.manager().getSubscriptionCount(), 1u);
}

TEST_F(WebSocketRequestProcessorTest, UnsubscribeMatchesThePathOnly) {
    service.source.set(ELEMENT1, R"({"v":1})");
    sendText(client, subscribe(ELEMENT1 + "?$fields=v"));
    EXPECT_EQ(nextSummary(client), "subscribe");
    // The unsubscribe carries a different field list than the subscribe. It still removes the
    // subscription, and its acknowledgement echoes only the path.
    EXPECT_EQ(nextSummary(client), "data");
    sendText(client, "{\"type\":\"unsubscribe\",\"event\":\"" + ELEMENT1 + "?$fields=w\"}");
    Poco::JSON::Object::Ptr ack = nextFrame(client);
    ASSERT_FALSE(ack.isNull());
    EXPECT_EQ(ack->getValue<std::string>("type"), "unsubscribe");
    EXPECT_EQ(ack->getValue<std::string>("event"), ELEMENT1);
    EXPECT_EQ(service.manager().getSubscriptionCount(), 0u);
}

TEST_F(WebSocketRequestProcessorTest, AutoSubscribeOnAResourceSubscribesItsElements) {
    service.source.set(RESOURCE, "[{\"id\":\"1\",\"uri\":\"" + ELEMENT1 + "\"}]");
    service.source.set(ELEMENT1, R"({"v":1})");
    sendText(client, subscribe(RESOURCE, ",\"autosubscribe\":true"));
    EXPECT_EQ(nextSummary(client), "subscribe");
    // The second frame belongs to the element subscription that autosubscribe created from the
    // listed "uri". Only its event is checked, and the count of two covers the resource and the
    // element.
    Poco::JSON::Object::Ptr element = nextFrame(client);
    ASSERT_FALSE(element.isNull());
    EXPECT_EQ(element->getValue<std::string>("event"), ELEMENT1);
    EXPECT_EQ(nextSummary(client), "data");
    EXPECT_EQ(service.manager().getSubscriptionCount(), 2u);
}

TEST_F(WebSocketRequestProcessorTest, TwoAutomaticSubscriptionsOfOneConnectionKeepTheirElements) {
    service.source.set(RESOURCE, "[{\"id\":\"1\",\"uri\":\"" + ELEMENT1 + "\"}]");
    service.source.set(ELEMENT1, R"({"v":1})");
    for (const std::string field : {"f1", "f2"}) {
        // Each autosubscribe with its own field list yields its own element subscription. Its
        // event carries the list with the comma percent-encoded as %2C, giving four subscriptions
        // in all.
        sendText(client, subscribe(RESOURCE + "?$fields=v," + field, ",\"autosubscribe\":true"));
        EXPECT_EQ(nextSummary(client), "subscribe");
        for (const char* type : {"subscribe", "data"}) {
            Poco::JSON::Object::Ptr frame = nextFrame(client);
            ASSERT_FALSE(frame.isNull());
            EXPECT_EQ(frame->getValue<std::string>("type"), type);
            EXPECT_EQ(frame->getValue<std::string>("event"), ELEMENT1 + "?$fields=v%2C" + field);
        }
    }
    // Changes of a member that neither field list names.
    for (int i = 0; i < 3; ++i) {
        // This calls the manager directly rather than going through a client, three times, so that
        // a frame from any of the four subscriptions would show within the 150 ms window.
        service.manager().checkSubscriptions(Nubo::Command::HttpRequest::POST,
                                             Nubo::Command::RequestBase(Nubo::Command::UrlPath(ELEMENT1)), nullptr);
    }
    EXPECT_EQ(nextSummary(client, std::chrono::milliseconds(150)), "none");
    EXPECT_EQ(service.manager().getSubscriptionCount(), 4u);
}

TEST_F(WebSocketRequestProcessorTest, FailureOfOneFrameLeavesTheNextToBeServed) {
    service.source.set(ELEMENT1, R"({"v":1})");
    service.source.setThrowing(RESOURCE);
    // Two frames in one message: the splitter raises both.
    sendText(client, subscribe(RESOURCE) + "\n" + subscribe(ELEMENT1));
    EXPECT_EQ(nextSummary(client), "error 500 internal processing error");
    EXPECT_EQ(nextSummary(client), "subscribe");
    EXPECT_EQ(nextSummary(client), "data");
    EXPECT_GE(capture->count("Failed to handle WebSocket request: "), 1u);
    EXPECT_EQ(service.manager().getSubscriptionCount(), 1u);
}

TEST_F(WebSocketRequestProcessorTest, ClosedConnectionLosesItsSubscriptionsOnly) {
    service.source.set(ELEMENT1, R"({"v":1})");
    Poco::Net::WebSocket other = service.connect();
    for (Poco::Net::WebSocket* c : {&client, &other}) {
        sendText(*c, subscribe(ELEMENT1));
        EXPECT_EQ(nextSummary(*c), "subscribe");
        EXPECT_EQ(nextSummary(*c), "data");
    }
    // Removal follows the close asynchronously, hence the polling. Only the other connection's
    // subscription goes.
    other.shutdown();
    ASSERT_TRUE(eventually([&] { return service.manager().getSubscriptionCount() == 1u; }));
    EXPECT_GE(capture->count("Closed websocket connection:"), 1u);
}

// A page that is reloaded: its subscribes go out in one write and the
// connection closes at once. The reactor queues the frames for the worker and
// removes the connection, in whatever order the worker meets them. Held, the
// worker takes the first frame before the close and the others after it.
TEST_F(WebSocketRequestProcessorTest, AConnectionClosedRightAfterItsSubscribesKeepsNothing) {
    std::vector<std::string> frames;
    for (int i = 1; i <= 5; ++i) {
        // The loop builds five element paths ending in 1 to 5, the first of which equals ELEMENT1.
        // Each frame is encoded as a raw client frame so it can be written without the WebSocket
        // API.
        const std::string element = "/S/R/1e4c6a80-0000-1000-8000-00aabbccdd0" + std::to_string(i);
        service.source.set(element, R"({"v":1})");
        frames.push_back(net_testing::clientTextFrame(subscribe(element)));
    }
    std::string rest;
    // The other four frames are joined so they go out in one write.
    for (std::size_t i = 1; i < frames.size(); ++i) rest += frames[i];
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held ? "worker held" : "worker free");
        // `capture` accumulates over both runs, so the close record is counted against this
        // baseline.
        const std::size_t closedBefore = capture->count("Closed websocket connection:");
        // keepSockets is on only around this connect, so only the page's server-side socket is
        // kept. The test can then watch that socket's release.
        service.keepSockets = true;
        Poco::Net::WebSocket page = service.connect();
        const Poco::SharedPtr<Poco::Net::WebSocket> serverSide = service.takeKeptSocket(page);
        service.keepSockets = false;
        ASSERT_FALSE(serverSide.isNull());
        if (held) {
            // The hold ends with this block, after the close has been logged. So the four later
            // frames reach the worker only after the connection was removed.
            net_testing::WorkerHold hold(*service.subsystem->getConnectionManager());
            net_testing::sendRaw(page, frames[0]);
            ASSERT_TRUE(hold.reached());
            net_testing::sendRaw(page, rest);
            page.close();
            ASSERT_TRUE(eventually([&] { return capture->count("Closed websocket connection:") > closedBefore; }));
        } else {
            net_testing::sendRaw(page, frames[0] + rest);
            page.close();
        }
        // On failure, the message reports how many references to the server-side socket remain.
        EXPECT_TRUE(eventually([&] { return WebsocketService::releasedButForTheTest(serverSide); }))
            << "the server side is still held " << serverSide.referenceCount() << " times";
        // Frames that the worker meets after the close make no subscription, and each run logs
        // exactly one close.
        EXPECT_EQ(service.manager().getSubscriptionCount(), 0u);
        EXPECT_EQ(capture->count("Closed websocket connection:"), closedBefore + 1);
    }
    // The fixture's own connection is served as before.
    sendText(client, subscribe("/S/R/1e4c6a80-0000-1000-8000-00aabbccdd01"));
    EXPECT_EQ(nextSummary(client), "subscribe");
}

TEST_F(WebSocketRequestProcessorTest, ServiceLimitReachesTheClientAsErrorFrame) {
    // The source's refusal status reaches the client as the error code together with the source's
    // message.
    service.source.refuseWith(503);
    sendText(client, subscribe(ELEMENT1));
    EXPECT_EQ(nextSummary(client), "error 503 refused by source");
}

// The "Authorization" member of a request is in no log record, at any level:
// not of a subscription, of a frame that is no request or no JSON at all, of
// several requests in one message, nor in any letter case or value kind.
TEST_F(WebSocketRequestProcessorTest, AuthorizationValuesAreInNoLogRecord) {
    // This marker is searched for in every captured text at the end; it must never appear.
    const std::string secret = "s3cr3t-t0k3n";
    const std::string unsubscribe = "{\"type\":\"unsubscribe\",\"event\":\"" + ELEMENT1 + "\"";
    service.source.set(ELEMENT1, R"({"v":1})");
    sendText(client, subscribe(ELEMENT1, ",\"Authorization\":\"Bearer " + secret + "\""));
    EXPECT_EQ(nextSummary(client), "subscribe");
    EXPECT_EQ(nextSummary(client), "data");
    // The frame is cut off after "event":, so it is not valid JSON, and the value must be hidden
    // even in the record of bad data.
    sendText(client, "{\"type\":\"subscribe\",\"authorization\":\"" + secret + "\",\"event\":");
    EXPECT_EQ(nextSummary(client), "error 400 Bad subscription.");
    sendText(client, "{\"type\":\"error\",\"event\":\"" + ELEMENT1 + "\",\"AUTHORIZATION\":\"" + secret + "\"}");
    EXPECT_EQ(nextSummary(client), "error 400 Bad subscription.");
    // Two unsubscribes go out in one message with array and object values. The first removes the
    // subscription, and the second finds none and is refused with 404.
    sendText(client, unsubscribe + ",\"Authorization\":[\"" + secret + "\"]}\n" + unsubscribe +
                         ",\"Authorization\":{\"token\":\"" + secret + "\"}}");
    EXPECT_EQ(nextSummary(client), "unsubscribe");
    EXPECT_EQ(nextSummary(client), "error 404 There was no subscription to unsubscribe.");
    service.source.refuseWith(503);
    sendText(client, subscribe(ELEMENT1, ",\"Authorization\":\"" + secret + "\""));
    EXPECT_EQ(nextSummary(client), "error 503 refused by source");

    // Every record that shows a request text was written, with the value
    // hidden.
    for (const char* record : {"Websocket notify about new data: ", "New subscription: ", "Bad data received: ",
                               "Subscription removed: ", "Unable to remove subscription (not found): ",
                               "Unable to add subscription: "}) {
        // Each kind of record must have been written at least once, so the search for the secret
        // below really covers it.
        EXPECT_GE(capture->count(record), 1u) << record;
    }
    // The member appears in several requests and records, so the hidden marker must show up at
    // least ten times.
    EXPECT_GE(capture->count("\"<hidden>\""), 10u);
    for (const std::string& text : capture->texts()) EXPECT_EQ(text.find(secret), std::string::npos) << text;
}

}  // namespace
