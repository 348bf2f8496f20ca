// Admission, removal, fan-out of changes and automatic subscription.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <Poco/Delegate.h>

#include "SubscriptionHandling/SubscriptionManager.h"
#include "SubscriptionTestSupport.h"

namespace {

using namespace service_testing;
using Nubo::Command::HttpRequest;
using Nubo::Command::RequestBase;
using Nubo::Command::UrlPath;
using Nubo::Service::SubscriptionAddedEventPayload;
using Nubo::Service::SubscriptionList;
using Nubo::Service::SubscriptionManager;
using Nubo::Service::SubscriptionRemovedEventPayload;

const std::string UUID1 = "1e4c6a80-0000-1000-8000-00aabbccdd01";
const std::string UUID2 = "1e4c6a80-0000-1000-8000-00aabbccdd02";
const std::string RESOURCE = "/S/R";
const std::string ELEMENT1 = "/S/R/" + UUID1;
const std::string ELEMENT2 = "/S/R/" + UUID2;

struct EventCounter {
    std::atomic<int> added{0};
    std::atomic<int> removed{0};
    void onAdded(SubscriptionAddedEventPayload&) { ++added; }
    void onRemoved(SubscriptionRemovedEventPayload&) { ++removed; }
};

class SubscriptionManagerTest : public ::testing::Test {
protected:
    SubscriptionManagerTest() {
        manager.subscribing += Poco::delegate(static_cast<Nubo::Service::ISubscriptionInterface*>(&source),
                                              &Nubo::Service::ISubscriptionInterface::checkNewSubscription);
        manager.added += Poco::delegate(&events, &EventCounter::onAdded);
        manager.removed += Poco::delegate(&events, &EventCounter::onRemoved);
    }
    ~SubscriptionManagerTest() override {
        manager.subscribing -= Poco::delegate(static_cast<Nubo::Service::ISubscriptionInterface*>(&source),
                                              &Nubo::Service::ISubscriptionInterface::checkNewSubscription);
        manager.added -= Poco::delegate(&events, &EventCounter::onAdded);
        manager.removed -= Poco::delegate(&events, &EventCounter::onRemoved);
    }
    /// Added, given the source and initialised as the request processor does.
    SubscriptionObjectPtr subscribe(Client& client, const std::string& event, const std::string& extra = "") {
        SubscriptionObjectPtr s = manager.addSubscription(client.proxy, subscribeFrame(event, extra));
        EXPECT_EQ(s->getError(), 0) << s->getErrorMessage();
        s->setDataSource(&source);
        s->sendInitialUpdate(s->loadNotificationData());
        return s;
    }
    void change(HttpRequest::RequestType type, const std::string& path, const char* data = nullptr) {
        Poco::JSON::Object::Ptr object = data != nullptr ? parseObject(data) : Poco::JSON::Object::Ptr();
        manager.checkSubscriptions(type, RequestBase(UrlPath(path)), object.get());
    }

    testing_support::ScopedCapture capture;
    FakeDataSource source;
    EventCounter events;
    Connections connections;
    Client a = connections.connect();
    Client b = connections.connect();
    SubscriptionManager manager;
};

TEST_F(SubscriptionManagerTest, ExpansionOnListsIsDroppedAndLimitedOnElements) {
    SubscriptionObjectPtr list = manager.addSubscription(a.proxy, subscribeFrame(RESOURCE + "?$expand=2"));
    EXPECT_EQ(list->getError(), 0);
    EXPECT_EQ(list->getExpansionLevel(), 0u);
    SubscriptionObjectPtr deep = manager.addSubscription(a.proxy, subscribeFrame(ELEMENT1 + "?$expand=3"));
    EXPECT_EQ(deep->getError(), 0);
    EXPECT_EQ(deep->getExpansionLevel(), 3u);
    EXPECT_EQ(manager.getSubscriptionCount(), 2u);
}

TEST_F(SubscriptionManagerTest, RefusalsAreNeitherStoredNorAnnounced) {
    source.refuseWith(404);
    SubscriptionObjectPtr refused = manager.addSubscription(a.proxy, subscribeFrame(ELEMENT1));
    EXPECT_EQ(refused->getError(), 404);
    source.refuseWith(0);
    SubscriptionObjectPtr negative = manager.addSubscription(a.proxy, subscribeFrame(ELEMENT1, ",\"interval\":-5"));
    EXPECT_EQ(negative->getError(), 400);
    SubscriptionObjectPtr huge =
        manager.addSubscription(a.proxy, subscribeFrame(ELEMENT1, ",\"updatelimit\":9223372036854775807"));
    EXPECT_EQ(huge->getError(), 400);
    EXPECT_EQ(huge->getErrorMessage(), "updatelimit must be between 0 and 2147483647 ms.");
    EXPECT_EQ(manager.getSubscriptionCount(), 0u);
    EXPECT_EQ(manager.updater().registeredCount(), 0u);
    EXPECT_EQ(events.added, 0);
}

TEST_F(SubscriptionManagerTest, LimitPerConnectionAndStatistics) {
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(manager.addSubscription(a.proxy, subscribeFrame(ELEMENT1))->getError(), 0) << i;
    }
    SubscriptionObjectPtr over = manager.addSubscription(a.proxy, subscribeFrame(ELEMENT1));
    EXPECT_EQ(over->getError(), 503);
    EXPECT_EQ(over->getErrorMessage(), "N_EVENT_SUB_MAX limit reached");
    EXPECT_EQ(capture->count("Subscription limit N_EVENT_SUB_MAX of 1000 for websocket connection reached!"), 1u);
    EXPECT_EQ(capture->count("successful addSubscription() calls: "), 10u);
    // Another connection still may subscribe.
    EXPECT_EQ(manager.addSubscription(b.proxy, subscribeFrame(ELEMENT1))->getError(), 0);
}

TEST(SubscriptionManagerLimits, TotalOfTheService) {
    testing_support::ScopedCapture capture;
    Connections connections;
    Client a = connections.connect();
    Client b = connections.connect();
    Nubo::Service::SubscriptionLimits limits;
    limits.total = 2;
    SubscriptionManager manager(nullptr, limits);
    EXPECT_EQ(manager.addSubscription(a.proxy, subscribeFrame(ELEMENT1))->getError(), 0);
    EXPECT_EQ(manager.addSubscription(b.proxy, subscribeFrame(ELEMENT1))->getError(), 0);
    SubscriptionObjectPtr over = manager.addSubscription(b.proxy, subscribeFrame(ELEMENT2));
    EXPECT_EQ(over->getError(), 503);
    EXPECT_EQ(over->getErrorMessage(), "N_EVENT_TOTAL_MAX limit reached");
    EXPECT_EQ(manager.removeAllSubscriptions(a.proxy), 1u);
    EXPECT_EQ(manager.addSubscription(b.proxy, subscribeFrame(ELEMENT2))->getError(), 0);
}

TEST_F(SubscriptionManagerTest, RemovalsRaiseOneEventEach) {
    EXPECT_EQ(manager.removeSubscription(a.proxy, subscribeFrame(ELEMENT1)), 0u);
    EXPECT_EQ(events.removed, 0);
    manager.addSubscription(a.proxy, subscribeFrame(ELEMENT1));
    manager.addSubscription(a.proxy, subscribeFrame(ELEMENT2));
    manager.addSubscription(a.proxy, subscribeFrame(RESOURCE));
    manager.addSubscription(b.proxy, subscribeFrame(RESOURCE));
    EXPECT_EQ(manager.removeAllSubscriptions(a.proxy), 3u);
    EXPECT_EQ(events.removed, 3);
    EXPECT_EQ(manager.updater().registeredCount(), 1u);
    EXPECT_EQ(manager.getSubscriptionCount(b.proxy), 1u);
}

TEST_F(SubscriptionManagerTest, SingleRemovalKeepsTheOthersOnThePath) {
    source.set(RESOURCE, R"([{"id":"1"}])");
    SubscriptionObjectPtr kept = subscribe(a, RESOURCE);
    SubscriptionObjectPtr failed = manager.addSubscription(a.proxy, subscribeFrame(RESOURCE + "?$offset=50&$limit=5"));
    EXPECT_TRUE(manager.removeSingleSubscription(failed));
    EXPECT_EQ(manager.getSubscriptionCount(a.proxy), 1u);
    EXPECT_EQ(events.removed, 1);
}

TEST_F(SubscriptionManagerTest, OneGroupLoadsOnceForAllMembers) {
    source.set(ELEMENT1, R"({"v":1})");
    Client c = connections.connect();
    for (Client* client : {&a, &b, &c}) {
        subscribe(*client, ELEMENT1, ",\"updatelimit\":0");
        ASSERT_FALSE(client->next().isNull());
    }
    const int before = source.fetches(ELEMENT1);
    source.set(ELEMENT1, R"({"v":2})");
    change(HttpRequest::POST, ELEMENT1, R"({"v":2})");
    EXPECT_EQ(source.fetches(ELEMENT1) - before, 1);
    for (Client* client : {&a, &b, &c}) {
        Poco::JSON::Object::Ptr frame = client->next();
        ASSERT_FALSE(frame.isNull());
        EXPECT_EQ(frame->getObject("data")->getValue<int>("v"), 2);
    }
}

TEST_F(SubscriptionManagerTest, FailingGroupDoesNotStopTheOthers) {
    source.set(ELEMENT1, R"({"v":1})");
    subscribe(a, ELEMENT1, ",\"updatelimit\":0");
    subscribe(b, ELEMENT1 + "?$fields=v", ",\"updatelimit\":0");
    ASSERT_FALSE(a.next().isNull());
    ASSERT_FALSE(b.next().isNull());
    source.setThrowing(ELEMENT1);  // the first group, in key order
    source.set(ELEMENT1, R"({"v":2})");
    change(HttpRequest::POST, ELEMENT1, R"({"v":2})");
    Poco::JSON::Object::Ptr frame = b.next();
    ASSERT_FALSE(frame.isNull());
    EXPECT_EQ(frame->getObject("data")->getValue<int>("v"), 2);
    EXPECT_GE(capture->count("fetch failed"), 1u);
}

TEST_F(SubscriptionManagerTest, ChangeThatNoGroupMatchesNotifiesNobody) {
    source.set(ELEMENT1, R"({"v":1})");
    subscribe(a, ELEMENT1 + "?$fields=v", ",\"updatelimit\":0");
    ASSERT_FALSE(a.next().isNull());
    const int before = source.fetches(ELEMENT1);
    change(HttpRequest::POST, ELEMENT1, R"({"w":2})");
    change(HttpRequest::GET, ELEMENT1, R"({"v":2})");
    EXPECT_EQ(source.fetches(ELEMENT1), before);
}

TEST_F(SubscriptionManagerTest, AutoSubscribeFollowsTheResourcesElements) {
    source.set(RESOURCE, "[{\"id\":\"1\",\"uri\":\"" + ELEMENT1 + "\"},{\"id\":\"2\",\"uri\":\"" + ELEMENT2 + "\"}]");
    source.set(ELEMENT1, R"({"v":1})");
    source.set(ELEMENT2, R"({"v":2})");
    SubscriptionObjectPtr resource = manager.addSubscription(a.proxy, subscribeFrame(RESOURCE, ",\"autosubscribe\":true"));
    resource->setDataSource(&source);
    manager.handleAutoSubscribe(*resource);
    EXPECT_EQ(frameSummaries(a, 4), (std::vector<std::string>{"subscribe " + ELEMENT1, "data " + ELEMENT1,
                                                      "subscribe " + ELEMENT2, "data " + ELEMENT2}));
    EXPECT_EQ(manager.getSubscriptionCount(a.proxy), 3u);

    // An element leaves the resource: its subscription goes, the other stays.
    source.set(RESOURCE, "[{\"id\":\"1\",\"uri\":\"" + ELEMENT1 + "\"}]");
    change(HttpRequest::DELETE, ELEMENT2, "{\"id\":\"2\"}");
    bool unsubscribed = false;
    for (const std::string& t : frameSummaries(a, 3, std::chrono::milliseconds(300))) {
        unsubscribed = unsubscribed || t == "unsubscribe " + ELEMENT2;
    }
    EXPECT_TRUE(unsubscribed);
    EXPECT_EQ(manager.getSubscriptionCount(a.proxy), 2u);

    // Unsubscribing the resource with "autosubscribe" takes its elements along.
    WebSocketRequestObject unsubscribe("{\"type\":\"unsubscribe\",\"event\":\"" + RESOURCE + "\",\"autosubscribe\":true}");
    EXPECT_EQ(manager.removeSubscription(a.proxy, unsubscribe), 1u);
    EXPECT_EQ(manager.getSubscriptionCount(a.proxy), 0u);
}

/// Closes a connection and drops its subscriptions, as its release does, the
/// first time a subscription is about to be added.
struct ReleaseOnFirstSubscribing {
    SubscriptionManager& manager;
    Nubo::Net::WebSocketProxy connection;
    bool done = false;
    void onSubscribing(Nubo::Service::SubscriptionSubscribingEventPayload&) {
        if (done) return;
        done = true;
        connection.shutdown();
        manager.removeAllSubscriptions(connection);
    }
};

TEST_F(SubscriptionManagerTest, AutoSubscribeThatTheConnectionsReleaseOvertakesKeepsNothingForIt) {
    source.set(RESOURCE, "[{\"id\":\"1\",\"uri\":\"" + ELEMENT1 + "\"}]");
    source.set(ELEMENT1, R"({"v":1})");
    SubscriptionObjectPtr resource = manager.addSubscription(a.proxy, subscribeFrame(RESOURCE, ",\"autosubscribe\":true"));
    resource->setDataSource(&source);
    // A change adds the resource's new element while the client closes: the
    // release drops the connection's subscriptions just before the add.
    ReleaseOnFirstSubscribing release{manager, a.proxy};
    manager.subscribing += Poco::delegate(&release, &ReleaseOnFirstSubscribing::onSubscribing);
    manager.handleAutoSubscribe(*resource);
    manager.subscribing -= Poco::delegate(&release, &ReleaseOnFirstSubscribing::onSubscribing);
    ASSERT_TRUE(release.done);
    EXPECT_TRUE(a.proxy.isRemoved());
    EXPECT_EQ(manager.getSubscriptionCount(a.proxy), 0u);
    EXPECT_EQ(manager.getSubscriptionCount(), 0u);
    // An open connection is not touched.
    EXPECT_FALSE(b.proxy.isRemoved());
    subscribe(b, ELEMENT1);
    EXPECT_EQ(manager.getSubscriptionCount(b.proxy), 1u);
}

/// Releases a connection on another thread, as the WebSocket worker does,
/// while one of its subscriptions is stored in the tree and not yet
/// registered with the updater; the release is given half a second to
/// finish inside that window.
class ReleaseWhileRegistering : public SubscriptionManager {
public:
    explicit ReleaseWhileRegistering(Nubo::Net::WebSocketProxy connection) : m_connection(connection) {}
    ~ReleaseWhileRegistering() override {
        if (m_release.joinable()) m_release.join();
    }
    /// Waits for the release to end.
    void join() {
        if (m_release.joinable()) m_release.join();
    }

protected:
    void registering(const Nubo::Service::SubscriptionObject&) override {
        if (m_release.joinable()) return;
        m_release = std::thread([this] {
            m_connection.shutdown();
            removeAllSubscriptions(m_connection);
            std::lock_guard<std::mutex> lock(m_mutex);
            m_released = true;
            m_done.notify_all();
        });
        std::unique_lock<std::mutex> lock(m_mutex);
        m_done.wait_for(lock, std::chrono::milliseconds(500), [this] { return m_released; });
    }

private:
    Nubo::Net::WebSocketProxy m_connection;
    std::thread m_release;
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_released = false;
};

/// The added and removed events in the order they came.
struct EventOrder {
    std::mutex mutex;
    std::vector<std::string> events;
    void onAdded(SubscriptionAddedEventPayload&) { record("added"); }
    void onRemoved(SubscriptionRemovedEventPayload&) { record("removed"); }
    void record(const std::string& event) {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(event);
    }
};

TEST_F(SubscriptionManagerTest, ASubscriptionStoredWhileItsConnectionIsReleasedIsNotKept) {
    ReleaseWhileRegistering releasing(a.proxy);
    EventOrder order;
    releasing.added += Poco::delegate(&order, &EventOrder::onAdded);
    releasing.removed += Poco::delegate(&order, &EventOrder::onRemoved);
    SubscriptionObjectPtr made = releasing.addSubscription(a.proxy, subscribeFrame(ELEMENT1));
    releasing.join();
    releasing.added -= Poco::delegate(&order, &EventOrder::onAdded);
    releasing.removed -= Poco::delegate(&order, &EventOrder::onRemoved);

    EXPECT_TRUE(a.proxy.isRemoved());
    EXPECT_EQ(releasing.getSubscriptionCount(), 0u);
    EXPECT_EQ(releasing.updater().registeredCount(), 0u);
    // Stored before the release took it away: announced first, then gone.
    EXPECT_EQ(made->getError(), 0) << made->getErrorMessage();
    EXPECT_EQ(order.events, (std::vector<std::string>{"added", "removed"}));
}

/// Reports a change on another thread, as the database worker does, while
/// a subscription is stored in the tree and not yet registered with the
/// updater.
class ChangeWhileRegistering : public SubscriptionManager {
public:
    std::function<void()> change;

protected:
    void registering(const Nubo::Service::SubscriptionObject&) override {
        if (change) std::thread(change).join();
    }
};

TEST_F(SubscriptionManagerTest, AChangeBeforeTheUpdaterKnowsASubscriptionLeavesItsLaterChangesQueued) {
    // That change finds the subscription without a scheduler: it stays
    // pending without being queued anywhere. A later change held back by
    // the limit must still reach the updater.
    source.set(ELEMENT1, R"({"v":1})");
    ChangeWhileRegistering changing;
    changing.change = [&] {
        source.set(ELEMENT1, R"({"v":2})");
        changing.checkSubscriptions(HttpRequest::POST, RequestBase(UrlPath(ELEMENT1)), nullptr);
    };
    SubscriptionObjectPtr s = changing.addSubscription(a.proxy, subscribeFrame(ELEMENT1, ",\"updatelimit\":300"));
    ASSERT_EQ(s->getError(), 0) << s->getErrorMessage();
    EXPECT_EQ(capture->count("schedule: scheduler not set, subscription object is not fully initialised"), 1u);
    s->setDataSource(&source);
    s->sendInitialUpdate(s->loadNotificationData());
    Poco::JSON::Object::Ptr first = a.next();
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(first->getObject("data")->getValue<int>("v"), 2);
    source.set(ELEMENT1, R"({"v":3})");
    changing.checkSubscriptions(HttpRequest::POST, RequestBase(UrlPath(ELEMENT1)), nullptr);
    Poco::JSON::Object::Ptr held = a.next();
    ASSERT_FALSE(held.isNull());
    EXPECT_EQ(held->getObject("data")->getValue<int>("v"), 3);
}

TEST_F(SubscriptionManagerTest, ElementEventsCarryTheFieldsReEncoded) {
    source.set(RESOURCE, "[{\"id\":\"1\",\"uri\":\"" + ELEMENT1 + "\"}]");
    source.set(ELEMENT1, R"({"v":1})");
    // A decoded "&" must not turn into a criterion of its own.
    const std::string event = RESOURCE + "?$fields=v%26$q%3Dx";
    SubscriptionObjectPtr resource = manager.addSubscription(a.proxy, subscribeFrame(event, ",\"autosubscribe\":true"));
    ASSERT_EQ(resource->getError(), 0);
    resource->setDataSource(&source);
    manager.handleAutoSubscribe(*resource);
    SubscriptionList elements;
    ASSERT_TRUE(manager.tree().getElementSubscriptionsPerWebsocket(UrlPath(RESOURCE), a.proxy, elements));
    ASSERT_EQ(elements.size(), 1u);
    EXPECT_FALSE(elements.front()->hasFreetextCriteria());
    EXPECT_TRUE(elements.front()->hasFieldsCriteria());
    EXPECT_EQ(elements.front()->getUrlPath().getQueryParameters(Nubo::Command::UrlPath::QUERY_FIELDS),
              std::vector<std::string>{"v&$q=x"});
}

TEST_F(SubscriptionManagerTest, FragmentKeepsItsElementSubscriptionOverChanges) {
    source.set(RESOURCE, "[{\"id\":\"1\",\"uri\":\"" + ELEMENT1 + "\"}]");
    source.set(ELEMENT1, R"({"v":1})");
    // The fragment as the client's event carries it, and as it reads decoded.
    const std::pair<std::string, std::string> fragments[] = {{"a&b+c?d=e#f", "a&b+c?d=e#f"},
                                                             {"x%26y%2Bz%3F", "x&y+z?"},
                                                             {"100%25%20done", "100% done"}};
    for (const auto& fragment : fragments) {
        Client client = connections.connect();
        SubscriptionObjectPtr resource = manager.addSubscription(
            client.proxy, subscribeFrame(RESOURCE + "#" + fragment.first, ",\"autosubscribe\":true"));
        ASSERT_EQ(resource->getError(), 0) << fragment.first;
        ASSERT_EQ(resource->getUri().getFragment(), fragment.second);
        resource->setDataSource(&source);
        manager.handleAutoSubscribe(*resource);
        EXPECT_EQ(frameSummaries(client, 2).size(), 2u) << fragment.first;
        SubscriptionList first;
        ASSERT_TRUE(manager.tree().getElementSubscriptionsPerWebsocket(UrlPath(RESOURCE), client.proxy, first));
        ASSERT_EQ(first.size(), 1u) << fragment.first;
        EXPECT_EQ(first.front()->getUri().getFragment(), fragment.second);
        for (int change = 2; change <= 4; ++change) {
            const std::string data = "{\"v\":" + std::to_string(change) + "}";
            source.set(ELEMENT1, data);
            this->change(HttpRequest::PUT, ELEMENT1, data.c_str());
            SubscriptionList now;
            ASSERT_TRUE(manager.tree().getElementSubscriptionsPerWebsocket(UrlPath(RESOURCE), client.proxy, now));
            ASSERT_EQ(now.size(), 1u) << fragment.first << " change " << change;
            EXPECT_EQ(now.front().get(), first.front().get()) << fragment.first << " change " << change;
        }
        // Neither subscribed again nor unsubscribed on the way.
        EXPECT_TRUE(client.silentFor(std::chrono::milliseconds(100))) << fragment.first;
    }
}

TEST_F(SubscriptionManagerTest, AutoSubscribeWithoutSourceUnsubscribesNothing) {
    SubscriptionObjectPtr resource = manager.addSubscription(a.proxy, subscribeFrame(RESOURCE, ",\"autosubscribe\":true"));
    manager.addSubscription(a.proxy, subscribeFrame(ELEMENT1));
    manager.handleAutoSubscribe(*resource);
    EXPECT_EQ(manager.getSubscriptionCount(a.proxy), 2u);
}

/// A frame as text, and its members without "timestamp" (what periodic
/// resends of the same frame share).
struct Received {
    std::string text;
    Poco::JSON::Object::Ptr frame;
    std::string withoutTimestamp() const {
        Poco::JSON::Object copy(*frame);
        copy.remove("timestamp");
        std::ostringstream out;
        copy.stringify(out);
        return out.str();
    }
    Poco::Int64 timestamp() const { return frame->getValue<Poco::Int64>("timestamp"); }
};

/// The next frame (they are small here); throws after 5 s without one.
Received receive(Client& client) {
    client.socket.setReceiveTimeout(Poco::Timespan(5, 0));
    char buffer[16 * 1024];
    int flags = 0;
    const int n = client.socket.receiveFrame(buffer, sizeof buffer, flags);
    const std::string text(buffer, static_cast<std::size_t>(n > 0 ? n : 0));
    return Received{text, parseObject(text)};
}

TEST_F(SubscriptionManagerTest, MixedGroupGetsTheFramesOfEachMembersOwnKind) {
    // One group (same path and query), in this order: an on-change member
    // with an event text of its own (a fragment), on-change members with
    // different update limits and a periodic member.
    source.set(ELEMENT1, R"({"v":1})");
    Client c = connections.connect();
    Client held = connections.connect();
    Client periodic = connections.connect();
    const std::string event = ELEMENT1 + "?$fields=v";
    SubscriptionObjectPtr sc = subscribe(c, event + "#f", ",\"updatelimit\":0");
    SubscriptionObjectPtr sa = subscribe(a, event, ",\"updatelimit\":0");
    SubscriptionObjectPtr sb = subscribe(b, event, ",\"updatelimit\":0");
    SubscriptionObjectPtr sheld = subscribe(held, event, ",\"updatelimit\":60000");
    SubscriptionObjectPtr sp = subscribe(periodic, event, ",\"interval\":300");
    for (Client* client : {&a, &b, &c, &held}) ASSERT_EQ(receive(*client).frame->getObject("data")->getValue<int>("v"), 1);
    // Members of one event hold one parse of their request.
    EXPECT_EQ(&sa->getUrlPath(), &sb->getUrlPath());
    EXPECT_EQ(&sa->getRenderCriteria(), &sp->getRenderCriteria());
    EXPECT_NE(&sc->getUrlPath(), &sa->getUrlPath());
    ASSERT_TRUE(eventually([&] { return !sp->getLastNotificationData().isNull(); }));

    source.set(ELEMENT1, R"({"v":2})");
    change(HttpRequest::POST, ELEMENT1, R"({"v":2})");

    // The data frame as loaded once for the group: type, event, data and the
    // time of the load, nothing else.
    const Received fa = receive(a);
    std::vector<std::string> names;
    fa.frame->getNames(names);
    EXPECT_EQ(names, (std::vector<std::string>{"data", "event", "timestamp", "type"}));
    EXPECT_EQ(fa.frame->getValue<std::string>("type"), "data");
    EXPECT_EQ(fa.frame->getValue<std::string>("event"), event);
    EXPECT_EQ(fa.frame->getObject("data")->getValue<int>("v"), 2);
    // The same event: byte for byte the same frame, held through one pointer.
    EXPECT_EQ(receive(b).text, fa.text);
    EXPECT_EQ(sa->getLastNotificationData().get(), sb->getLastNotificationData().get());
    // An event of its own: the same frame with that event and the same time.
    Received fc = receive(c);
    EXPECT_EQ(fc.frame->getValue<std::string>("event"), event + "#f");
    fc.frame->set("event", event);
    std::ostringstream asA;
    fc.frame->stringify(asA);
    EXPECT_EQ(asA.str(), fa.text);
    // Held back by its update limit.
    EXPECT_TRUE(held.silentFor(std::chrono::milliseconds(100)));

    // The periodic member sends the new data at its period, each time with a
    // time stamp of its own; what the others sent and hold stays as it was.
    Received first;
    ASSERT_TRUE(eventually([&] {
        first = receive(periodic);
        return first.frame->getObject("data")->getValue<int>("v") == 2;
    }));
    const Received second = receive(periodic);
    EXPECT_EQ(first.withoutTimestamp(), fa.withoutTimestamp());
    EXPECT_EQ(second.withoutTimestamp(), fa.withoutTimestamp());
    EXPECT_GE(first.timestamp(), fa.timestamp());
    EXPECT_GT(second.timestamp(), first.timestamp());
    EXPECT_EQ(sa->getLastNotificationData()->toJsonString(), fa.text);
    EXPECT_EQ(sb->getLastNotificationData()->toJsonString(), fa.text);
    EXPECT_NE(sp->getLastNotificationData().get(), sa->getLastNotificationData().get());

    // One frame per change for each on-change member that may send.
    for (Client* client : {&a, &b, &c, &held}) EXPECT_TRUE(client->silentFor(std::chrono::milliseconds(100)));
}

TEST_F(SubscriptionManagerTest, GroupFrameWithoutTimestampGetsOneForTheOthers) {
    // An error frame carries no "timestamp"; the members after the one that
    // loaded it send a copy that has one, as copies always did.
    source.set(ELEMENT1, R"({"v":1})");
    subscribe(a, ELEMENT1, ",\"updatelimit\":0");
    subscribe(b, ELEMENT1, ",\"updatelimit\":0");
    ASSERT_FALSE(a.next().isNull());
    ASSERT_FALSE(b.next().isNull());
    source.setError(ELEMENT1);
    change(HttpRequest::POST, ELEMENT1, R"({"v":2})");
    const Received fa = receive(a);
    Received fb = receive(b);
    EXPECT_EQ(fa.frame->getValue<std::string>("type"), "error");
    EXPECT_FALSE(fa.frame->has("timestamp"));
    EXPECT_TRUE(fb.frame->has("timestamp"));
    fb.frame->remove("timestamp");
    std::ostringstream withoutStamp;
    fb.frame->stringify(withoutStamp);
    EXPECT_EQ(withoutStamp.str(), fa.text);
}

TEST_F(SubscriptionManagerTest, MembersOfOneEventKeepOneBaselineThatServesEachAsItsOwn) {
    // An on-change, a second on-change and a periodic member subscribe to
    // the same data: each is sent a first frame of its own load, and keeps
    // the first member's as baseline.
    source.set(ELEMENT1, R"({"v":1})");
    Client periodic = connections.connect();
    SubscriptionObjectPtr sa = subscribe(a, ELEMENT1, ",\"updatelimit\":0");
    SubscriptionObjectPtr sb = subscribe(b, ELEMENT1, ",\"updatelimit\":0");
    const FramePtr kept = sa->getLastNotificationData();
    EXPECT_EQ(sb->getLastNotificationData().get(), kept.get());
    const Received fa = receive(a);
    const Received fb = receive(b);
    EXPECT_EQ(fb.withoutTimestamp(), fa.withoutTimestamp());
    EXPECT_EQ(kept->toJsonString(), fa.text);
    SubscriptionObjectPtr sp = subscribe(periodic, ELEMENT1, ",\"interval\":300");

    // The periodic member resends its first frame, anew stamped each time;
    // the baseline it shares stays as the first member sent it.
    const Received fp = receive(periodic);
    EXPECT_EQ(fp.withoutTimestamp(), fa.withoutTimestamp());
    const Received resent = receive(periodic);
    EXPECT_EQ(resent.withoutTimestamp(), fa.withoutTimestamp());
    EXPECT_GT(resent.timestamp(), fp.timestamp());
    EXPECT_EQ(sa->getLastNotificationData().get(), kept.get());
    EXPECT_EQ(kept->toJsonString(), fa.text);

    // A change that leaves the data as they were reaches no on-change member.
    change(HttpRequest::POST, ELEMENT1, R"({"v":1})");
    EXPECT_TRUE(a.silentFor(std::chrono::milliseconds(100)));
    EXPECT_TRUE(b.silentFor(std::chrono::milliseconds(100)));

    // The member whose frame the others keep leaves first; the others go on
    // comparing with it.
    EXPECT_EQ(manager.removeAllSubscriptions(a.proxy), 1u);
    sa.reset();
    change(HttpRequest::POST, ELEMENT1, R"({"v":1})");
    EXPECT_TRUE(b.silentFor(std::chrono::milliseconds(100)));
    source.set(ELEMENT1, R"({"v":2})");
    change(HttpRequest::POST, ELEMENT1, R"({"v":2})");
    EXPECT_EQ(receive(b).frame->getObject("data")->getValue<int>("v"), 2);
    EXPECT_TRUE(b.silentFor(std::chrono::milliseconds(100)));
    ASSERT_TRUE(eventually([&] { return receive(periodic).frame->getObject("data")->getValue<int>("v") == 2; }));
}

TEST_F(SubscriptionManagerTest, MemberWhoseFirstFrameDiffersKeepsItsOwn) {
    // The data change between two subscribes, and the change is reported
    // only afterwards: the second member's baseline is its own frame, and
    // the third, loading what the second did, keeps the second's.
    Client c = connections.connect();
    source.set(ELEMENT1, R"({"v":1})");
    SubscriptionObjectPtr sa = subscribe(a, ELEMENT1, ",\"updatelimit\":0");
    source.set(ELEMENT1, R"({"v":2})");
    SubscriptionObjectPtr sb = subscribe(b, ELEMENT1, ",\"updatelimit\":0");
    SubscriptionObjectPtr sc = subscribe(c, ELEMENT1, ",\"updatelimit\":0");
    EXPECT_NE(sb->getLastNotificationData().get(), sa->getLastNotificationData().get());
    EXPECT_EQ(sc->getLastNotificationData().get(), sb->getLastNotificationData().get());
    EXPECT_EQ(receive(a).frame->getObject("data")->getValue<int>("v"), 1);
    for (Client* client : {&b, &c}) EXPECT_EQ(receive(*client).frame->getObject("data")->getValue<int>("v"), 2);

    // Only the member that was sent the old data hears of the change.
    change(HttpRequest::POST, ELEMENT1, R"({"v":2})");
    EXPECT_EQ(receive(a).frame->getObject("data")->getValue<int>("v"), 2);
    for (Client* client : {&a, &b, &c}) EXPECT_TRUE(client->silentFor(std::chrono::milliseconds(100)));

    // A member of another event text in the same group keeps its own.
    SubscriptionObjectPtr sf = subscribe(a, ELEMENT1 + "#f", ",\"updatelimit\":0");
    EXPECT_EQ(receive(a).frame->getValue<std::string>("event"), ELEMENT1 + "#f");
    EXPECT_NE(sf->getLastNotificationData().get(), sb->getLastNotificationData().get());
    EXPECT_NE(sf->getLastNotificationData().get(), sa->getLastNotificationData().get());
}

}  // namespace
