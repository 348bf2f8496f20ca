// On-change subscriptions whose change the update limit held back: the
// updater hands the load at the end of the limit to where the data live
// and goes on; the change is sent there, tried again when the load threw,
// and ended when the load can never run.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "CountedLoads.h"
#include "SubscriptionHandling/SubscriptionManager.h"
#include "SubscriptionHandling/SubscriptionSurveillance.h"
#include "SubscriptionTestSupport.h"

namespace {

using namespace service_testing;
using Nubo::Service::SubscriptionManager;

const std::string ELEMENT = "/S/R/1e4c6a80-0000-1000-8000-00aabbccdd02";
const std::string EVENT = ELEMENT + "?$fields=v";
const int LIMIT_MS = 150;


/// Held-back subscriptions of one manager, with nothing else that brings
/// the updater's passes.
class HeldBackFixture : public ::testing::Test {
protected:
    HeldBackFixture() { source.set(ELEMENT, R"({"v":1})"); }

    /// Held back for `LIMIT_MS` after each send, sent its first frame (which
    /// the client has received), loading where the data live from then on.
    SubscriptionObjectPtr heldBack(Client& client) {
        SubscriptionObjectPtr s =
            manager.addSubscription(client.proxy, subscribeFrame(EVENT, ",\"updatelimit\":" + std::to_string(LIMIT_MS)));
        EXPECT_EQ(s->getError(), 0) << s->getErrorMessage();
        s->setDataSource(&source);
        s->sendInitialUpdate(s->loadNotificationData());
        EXPECT_FALSE(client.next().isNull());
        s->setDataSource(&handed);
        return s;
    }
    /// The element's data become {"v": value}, and the change is reported.
    void change(int value) { changeValue(manager, source, ELEMENT, value); }

    testing_support::ScopedCapture capture;
    FakeDataSource source;
    HandedOverLoads handed{source};
    Connections connections;
    Client client = connections.connect();
    Client pacerClient = connections.connect();
    SubscriptionManager manager;
};

class HeldBackSubscriptionTest : public HeldBackFixture {
protected:
    HeldBackSubscriptionTest() {
        // Keeps the updater's passes coming: a retry waits for the next one.
        SubscriptionObjectPtr pacer =
            manager.addSubscription(pacerClient.proxy, subscribeFrame(ELEMENT + "?$fields=id", ",\"interval\":20"));
        pacer->setDataSource(&source);
    }
};

using HeldBackAloneTest = HeldBackFixture;

TEST_F(HeldBackSubscriptionTest, HeldBackChangeIsSentWhereItsDataAreLoaded) {
    SubscriptionObjectPtr s = heldBack(client);
    change(2);
    // The limit has passed: the load waits where the data live; the updater
    // goes on and hands over nothing more meanwhile.
    ASSERT_TRUE(handed.handedOver(1));
    EXPECT_TRUE(client.silentFor(std::chrono::milliseconds(3 * LIMIT_MS)));
    EXPECT_EQ(handed.handedOverSoFar(), 1);
    EXPECT_TRUE(sentWhileRunning(handed, *s));
    Poco::JSON::Object::Ptr frame = client.next();
    ASSERT_FALSE(frame.isNull());
    EXPECT_EQ(valueOf(frame), 2);
    // The change is done: nothing more is handed over, and the updater has
    // nothing left to warn about.
    EXPECT_TRUE(client.silentFor(std::chrono::milliseconds(3 * LIMIT_MS)));
    EXPECT_EQ(handed.handedOverSoFar(), 1);
    EXPECT_EQ(capture->count("no change pending"), 0u);
}

TEST_F(HeldBackSubscriptionTest, LoadThatThrowsIsTriedAgainOneThatCannotRunEndsTheChange) {
    struct Case {
        const char* name;
        bool runs;
        bool throws;
        bool sent;
    } cases[] = {{"throws", true, true, true}, {"dropped", false, false, false}};
    int value = 1;
    for (const Case& c : cases) {
        Client own = connections.connect();
        SubscriptionObjectPtr s = heldBack(own);
        const int before = handed.handedOverSoFar();
        change(++value);
        ASSERT_TRUE(handed.handedOver(before + 1)) << c.name;
        handed.throwing(c.throws);
        EXPECT_FALSE(sentWhileRunning(handed, *s, c.runs)) << c.name;
        handed.throwing(false);
        if (c.sent) {
            // Queued again for the next pass, which hands the load over anew.
            ASSERT_TRUE(handed.handedOver(before + 2)) << c.name;
            EXPECT_TRUE(sentWhileRunning(handed, *s)) << c.name;
            Poco::JSON::Object::Ptr frame = own.next();
            ASSERT_FALSE(frame.isNull()) << c.name;
            EXPECT_EQ(valueOf(frame), value) << c.name;
        } else {
            // Ended like a failed load: nothing is sent or handed over.
            EXPECT_TRUE(own.silentFor(std::chrono::milliseconds(3 * LIMIT_MS))) << c.name;
            EXPECT_EQ(handed.handedOverSoFar(), before + 1) << c.name;
        }
        EXPECT_EQ(manager.removeAllSubscriptions(own.proxy), 1u);
    }
    EXPECT_EQ(capture->count("tryToSendUpdate: loading of"), 1u);
}

TEST_F(HeldBackSubscriptionTest, RemovedWhileItsLoadWaitsSendsNothing) {
    SubscriptionObjectPtr s = heldBack(client);
    change(2);
    ASSERT_TRUE(handed.handedOver(1));
    const WebSocketRequestObject unsubscribe("{\"type\":\"unsubscribe\",\"event\":\"" + ELEMENT + "\"}");
    EXPECT_EQ(manager.removeSubscription(client.proxy, unsubscribe), 1u);
    EXPECT_FALSE(sentWhileRunning(handed, *s));
    EXPECT_TRUE(client.silentFor(std::chrono::milliseconds(3 * LIMIT_MS)));
}

TEST_F(HeldBackSubscriptionTest, AnUpdateThatThrowsBeyondItsLoadIsTriedAgainAtTheNextPass) {
    // The compare of a list throws for an entry that is no object: the
    // loaded frame cannot be sent, and the change stays pending.
    const std::string resource = "/S/R";
    source.set(resource, R"([{"id":"1"}])");
    SubscriptionObjectPtr s =
        manager.addSubscription(client.proxy, subscribeFrame(resource, ",\"updatelimit\":" + std::to_string(LIMIT_MS)));
    ASSERT_EQ(s->getError(), 0) << s->getErrorMessage();
    s->setDataSource(&source);
    s->sendInitialUpdate(s->loadNotificationData());
    ASSERT_FALSE(client.next().isNull());
    s->setDataSource(&handed);
    source.set(resource, R"([1])");
    manager.checkSubscriptions(Nubo::Command::HttpRequest::POST,
                               Nubo::Command::RequestBase(Nubo::Command::UrlPath(resource)), nullptr);
    ASSERT_TRUE(handed.handedOver(1));
    EXPECT_FALSE(sentWhileRunning(handed, *s));
    EXPECT_EQ(capture->count("tryToSendUpdate: the update of " + resource), 1u);
    // Tried again at the next pass, with what the data are then.
    source.set(resource, R"([{"id":"2"}])");
    ASSERT_TRUE(handed.handedOver(2));
    EXPECT_TRUE(sentWhileRunning(handed, *s));
    Poco::JSON::Object::Ptr frame = client.next();
    ASSERT_FALSE(frame.isNull());
    EXPECT_EQ(frame->getArray("data")->getObject(0)->getValue<std::string>("id"), "2");
}

TEST_F(HeldBackAloneTest, ALoadThatThrewWaitsForTheNextPassWithoutBringingOne) {
    // Nothing else is due: the next pass comes only with the next schedule
    // (or the updater's longest sleep), so a load that always throws cannot
    // make the updater spin.
    SubscriptionObjectPtr s = heldBack(client);
    change(2);
    ASSERT_TRUE(handed.handedOver(1));
    handed.throwing(true);
    EXPECT_FALSE(sentWhileRunning(handed, *s));
    handed.throwing(false);
    EXPECT_TRUE(client.silentFor(std::chrono::milliseconds(3 * LIMIT_MS)));
    EXPECT_EQ(handed.handedOverSoFar(), 1);
    // Another subscription added brings one pass: the load is handed over
    // once more, and the change goes out.
    Client other = connections.connect();
    SubscriptionObjectPtr periodic =
        manager.addSubscription(other.proxy, subscribeFrame(ELEMENT + "?$fields=id", ",\"interval\":60000"));
    ASSERT_EQ(periodic->getError(), 0);
    ASSERT_TRUE(handed.handedOver(2));
    EXPECT_TRUE(sentWhileRunning(handed, *s));
    Poco::JSON::Object::Ptr frame = client.next();
    ASSERT_FALSE(frame.isNull());
    EXPECT_EQ(valueOf(frame), 2);
    EXPECT_TRUE(client.silentFor(std::chrono::milliseconds(3 * LIMIT_MS)));
    EXPECT_EQ(handed.handedOverSoFar(), 2);
}

TEST_F(HeldBackAloneTest, ASubscriptionWhoseConnectionClosedOutlivesItsWaitingLoad) {
    // Nothing but the waiting load holds it once its connection is dropped:
    // the surveillance that watches it sees it go only after the load ran.
    auto surveillance = std::make_shared<Nubo::Service::SubscriptionSurveillance>();
    SubscriptionManager watched(surveillance);
    source.set(ELEMENT, R"({"v":1})");
    {
        SubscriptionObjectPtr s =
            watched.addSubscription(client.proxy, subscribeFrame(EVENT, ",\"updatelimit\":" + std::to_string(LIMIT_MS)));
        ASSERT_EQ(s->getError(), 0) << s->getErrorMessage();
        s->setDataSource(&source);
        s->sendInitialUpdate(s->loadNotificationData());
        ASSERT_FALSE(client.next().isNull());
        s->setDataSource(&handed);
        changeValue(watched, source, ELEMENT, 2);
        ASSERT_TRUE(handed.handedOver(1));
    }
    EXPECT_EQ(watched.removeAllSubscriptions(client.proxy), 1u);
    EXPECT_EQ(surveillance->watchedCount(), 1u) << "gone while its load waits";
    ASSERT_TRUE(handed.runNext());
    // The updater's attempt that handed the load over may still hold its
    // share for a moment.
    EXPECT_TRUE(eventually([&] { return surveillance->watchedCount() == 0; }));
    EXPECT_TRUE(client.silentFor(std::chrono::milliseconds(3 * LIMIT_MS)));
}

}  // namespace
