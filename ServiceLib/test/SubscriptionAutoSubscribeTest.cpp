// Automatic subscription: which element subscriptions a resource subscription
// with "autosubscribe" makes, keeps and removes, and how often it loads its
// element list.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "SubscriptionHandling/ConcurrentDelegate.h"
#include "SubscriptionHandling/RunGate.h"
#include "SubscriptionHandling/SubscriptionManager.h"
#include "SubscriptionTestSupport.h"

namespace {

using namespace service_testing;
using Nubo::Command::HttpRequest;
using Nubo::Command::RequestBase;
using Nubo::Command::UrlPath;
using Nubo::Service::concurrentDelegate;
using Nubo::Service::SubscriptionList;
using Nubo::Service::SubscriptionManager;
using Strings = std::vector<std::string>;

const std::string RESOURCE = "/Time/timeSettings";
const std::string FIELDS_F1 = "?$fields=id%2CtimeZoneOffset%2Cf1";
const std::string FIELDS_V = "?$fields=v";

std::string element(int i) { return RESOURCE + "/1e4c6a80-0000-1000-8000-00aabbccdd0" + std::to_string(i); }

/// A resource list naming these elements.
std::string listOf(const std::vector<int>& ids) {
    std::string out = "[";
    for (int i : ids) {
        if (out.size() > 1) out += ",";
        out += "{\"id\":\"" + std::to_string(i) + "\",\"uri\":\"" + element(i) + "\"}";
    }
    return out + "]";
}

/// What a client receives when an element subscription is made for it.
Strings subscribed(const Strings& events) {
    Strings out;
    for (const std::string& event : events) {
        out.push_back("subscribe " + event);
        out.push_back("data " + event);
    }
    return out;
}

/// The element texts with "$fields=v" of these elements.
Strings withFieldV(const std::vector<int>& ids) {
    Strings out;
    for (int i : ids) out.push_back(element(i) + FIELDS_V);
    return out;
}

/// An element text without its query: what an "unsubscribe" of the path
/// (with the fragment) covers.
std::string pathOf(const std::string& text) {
    const std::string::size_type query = text.find('?');
    if (query == std::string::npos) return text;
    const std::string::size_type fragment = text.find('#', query);
    return text.substr(0, query) + (fragment == std::string::npos ? "" : text.substr(fragment));
}

/// Follows frame summaries as a client would: returns the element texts
/// subscribed at the end, and puts into `misfits` each frame that does not
/// fit ("subscribe" of a text subscribed already, "unsubscribe" or data of
/// one that is not). An "unsubscribe" without query ends every text of its
/// path. The resource's own acknowledgements are passed over.
Strings follow(const Strings& frames, Strings& misfits) {
    std::set<std::string> held;
    for (const std::string& frame : frames) {
        const std::string::size_type space = frame.find(' ');
        const std::string type = frame.substr(0, space);
        const std::string event = frame.substr(space + 1);
        if (event.compare(0, RESOURCE.size() + 1, RESOURCE + "/") != 0) continue;
        bool fits = false;
        if (type == "subscribe") {
            fits = held.insert(event).second;
        } else if (type == "unsubscribe") {
            for (auto it = held.begin(); it != held.end();) {
                const bool ends = *it == event || (pathOf(event) == event && pathOf(*it) == event);
                fits = fits || ends;
                it = ends ? held.erase(it) : std::next(it);
            }
        } else {
            fits = held.count(event) == 1;
        }
        if (!fits) misfits.push_back(frame);
    }
    return Strings(held.begin(), held.end());
}

const std::chrono::milliseconds QUIET(150);

class AutoSubscribeTest : public ::testing::Test {
protected:
    AutoSubscribeTest() {
        for (int i = 1; i <= 4; ++i) source.set(element(i), "{\"id\":\"" + std::to_string(i) + "\",\"v\":1}");
        source.set(RESOURCE, listOf({1, 2}));
    }
    /// Stored, given its source and run as the request processor does (but
    /// for the acknowledgement of the resource subscription itself).
    SubscriptionObjectPtr autoSubscribe(Client& client, const std::string& event) {
        SubscriptionObjectPtr s = storeAutomatic(client, event);
        manager.handleAutoSubscribe(*s);
        return s;
    }
    /// Stored and given its source; its first run is the caller's.
    SubscriptionObjectPtr storeAutomatic(Client& client, const std::string& event) {
        SubscriptionObjectPtr s = manager.addSubscription(client.proxy, subscribeFrame(event, ",\"autosubscribe\":true"));
        EXPECT_EQ(s->getError(), 0) << event;
        s->setDataSource(dataSource);
        return s;
    }
    /// Subscribed by the client itself, with its first data.
    SubscriptionObjectPtr subscribeByHand(Client& client, const std::string& event) {
        SubscriptionObjectPtr s = manager.addSubscription(client.proxy, subscribeFrame(event));
        EXPECT_EQ(s->getError(), 0) << event;
        s->setDataSource(&source);
        s->sendInitialUpdate(s->loadNotificationData());
        return s;
    }
    void change(HttpRequest::RequestType type, const std::string& path) {
        manager.checkSubscriptions(type, RequestBase(UrlPath(path)), nullptr);
    }
    /// A change of an element's member that no field list names (reported
    /// without data, so every automatic subscription looks at its list),
    /// as often as `times`; each reloads the resource list.
    void touchElement(int times = 3) {
        for (int i = 0; i < times; ++i) {
            const int before = source.fetches(RESOURCE);
            change(HttpRequest::POST, element(1));
            EXPECT_GT(source.fetches(RESOURCE), before) << "no automatic subscription looked at the change";
        }
    }
    /// The element subscriptions that the client holds under the resource.
    SubscriptionList elementsOf(Client& client) {
        SubscriptionList out;
        manager.tree().getElementSubscriptionsPerWebsocket(UrlPath(RESOURCE), client.proxy, out);
        return out;
    }
    Strings eventsOf(const SubscriptionList& subscriptions) {
        Strings out;
        for (const auto& s : subscriptions) out.push_back(s->getUri().toString());
        std::sort(out.begin(), out.end());
        return out;
    }

    testing_support::ScopedCapture capture;
    FakeDataSource source;
    /// What automatic subscriptions, and the element subscriptions they
    /// make, load from.
    Nubo::Service::ISubscriptionInterface* dataSource = &source;
    Connections connections;
    Client a = connections.connect();
    Client b = connections.connect();
    SubscriptionManager manager;
};

TEST_F(AutoSubscribeTest, AutomaticSubscriptionsOfOneConnectionKeepTheirElementSubscriptionsSideBySide) {
    struct Case {
        std::string name;
        std::string first;
        std::string second;
        /// Lists of pages, by path and query.
        std::map<std::string, std::vector<int>> pages;
        Strings madeByFirst;
        Strings madeBySecond;
    } cases[] = {
        {"field lists", RESOURCE + "?$fields=id,timeZoneOffset,f1", RESOURCE + "?$fields=id,timeZoneOffset,f2", {},
         {element(1) + FIELDS_F1, element(2) + FIELDS_F1},
         {element(1) + "?$fields=id%2CtimeZoneOffset%2Cf2", element(2) + "?$fields=id%2CtimeZoneOffset%2Cf2"}},
        {"pages",
         RESOURCE + "?$limit=2",
         RESOURCE + "?$offset=2&$limit=2",
         {{RESOURCE + "?$limit=2", {1, 2}}, {RESOURCE + "?$offset=2&$limit=2", {3, 4}}},
         {element(1), element(2)},
         {element(3), element(4)}},
        // The element both pages name is subscribed once, and kept by both.
        {"overlapping pages",
         RESOURCE + "?$limit=2",
         RESOURCE + "?$offset=1&$limit=2",
         {{RESOURCE + "?$limit=2", {1, 2}}, {RESOURCE + "?$offset=1&$limit=2", {2, 3}}},
         {element(1), element(2)},
         {element(3)}},
        {"expansion", RESOURCE, RESOURCE + "?$expand=1", {}, {element(1), element(2)},
         {element(1) + "?$expand=1", element(2) + "?$expand=1"}},
        // Values that carry what separates criteria, re-encoded into the
        // element texts.
        {"encoded criteria", RESOURCE + "?$fields=v%26$q%3Dx&$expand=1", RESOURCE + "?$expand=1&$fields=w%23",
         {}, {element(1) + "?$fields=v%26%24q%3Dx&$expand=1", element(2) + "?$fields=v%26%24q%3Dx&$expand=1"},
         {element(1) + "?$expand=1&$fields=w%23", element(2) + "?$expand=1&$fields=w%23"}},
        {"fragments", RESOURCE + "#one", RESOURCE + "#two", {}, {element(1) + "#one", element(2) + "#one"},
         {element(1) + "#two", element(2) + "#two"}},
        {"the same request twice", RESOURCE + "?$fields=v", RESOURCE + "?$fields=v", {},
         {element(1) + "?$fields=v", element(2) + "?$fields=v"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& page : c.pages) source.set(page.first, listOf(page.second));
        Client client = connections.connect();
        autoSubscribe(client, c.first);
        EXPECT_EQ(frameSummaries(client, 2 * c.madeByFirst.size()), subscribed(c.madeByFirst));
        autoSubscribe(client, c.second);
        EXPECT_EQ(frameSummaries(client, 2 * c.madeBySecond.size()), subscribed(c.madeBySecond));
        EXPECT_TRUE(client.silentFor(QUIET)) << "something was unsubscribed";
        const SubscriptionList made = elementsOf(client);
        Strings all = c.madeByFirst;
        all.insert(all.end(), c.madeBySecond.begin(), c.madeBySecond.end());
        std::sort(all.begin(), all.end());
        EXPECT_EQ(eventsOf(made), all);

        // Neither unsubscribed nor made again by the changes.
        touchElement();
        EXPECT_EQ(elementsOf(client), made);
        EXPECT_TRUE(client.silentFor(QUIET));
        manager.removeAllSubscriptions(client.proxy);
    }
}

TEST_F(AutoSubscribeTest, ElementSubscriptionsTheClientMadeStayItsOwn) {
    struct Case {
        std::string name;
        std::string byHand;
        bool byHandFirst;
        Strings made;
        Strings unsubscribed;
    } cases[] = {
        {"another field list", element(1) + "?$fields=id", true, {element(1) + FIELDS_F1}, {element(1) + FIELDS_F1}},
        // Taken as subscribed, so not made twice; still not removed when the
        // element leaves the list.
        {"the listed text", element(1) + FIELDS_F1, true, {}, {}},
        // Subscribed twice then; what the automatic subscription made goes
        // without a word, since the text stays subscribed.
        {"the listed text, after the automatic subscription made it", element(1) + FIELDS_F1, false,
         {element(1) + FIELDS_F1}, {}},
    };
    source.set(RESOURCE, listOf({1}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Client client = connections.connect();
        SubscriptionObjectPtr own;
        auto byHand = [&] {
            own = subscribeByHand(client, c.byHand);
            EXPECT_EQ(frameSummaries(client, 1), Strings{"data " + c.byHand});
        };
        if (c.byHandFirst) byHand();
        autoSubscribe(client, RESOURCE + "?$fields=id,timeZoneOffset,f1");
        EXPECT_EQ(frameSummaries(client, 2 * c.made.size()), subscribed(c.made));
        if (!c.byHandFirst) byHand();
        EXPECT_TRUE(client.silentFor(QUIET));
        touchElement();
        EXPECT_TRUE(client.silentFor(QUIET));
        const SubscriptionList held = elementsOf(client);
        EXPECT_EQ(held.size(), 1 + c.made.size());
        EXPECT_NE(std::find(held.begin(), held.end(), own), held.end());

        // The element leaves the list: only what the automatic subscription
        // made goes.
        source.set(RESOURCE, listOf({}));
        change(HttpRequest::POST, RESOURCE);
        Strings unsubscribed;
        for (const std::string& event : c.unsubscribed) unsubscribed.push_back("unsubscribe " + event);
        EXPECT_EQ(frameSummaries(client, c.unsubscribed.size()), unsubscribed);
        EXPECT_TRUE(client.silentFor(QUIET));
        EXPECT_EQ(elementsOf(client), SubscriptionList{own});
        manager.removeAllSubscriptions(client.proxy);
        source.set(RESOURCE, listOf({1}));
    }
}

TEST_F(AutoSubscribeTest, ElementSubscriptionsOfARemovedAutomaticSubscriptionAreTakenOverByTheNextThatListsThem) {
    SubscriptionObjectPtr first = autoSubscribe(a, RESOURCE + "?$fields=v");
    const Strings events{element(1) + "?$fields=v", element(2) + "?$fields=v"};
    EXPECT_EQ(frameSummaries(a, 4), subscribed(events));
    // Unsubscribed without "autosubscribe": its element subscriptions stay.
    EXPECT_EQ(manager.removeSubscription(a.proxy, WebSocketRequestObject("{\"type\":\"unsubscribe\",\"event\":\"" +
                                                                         RESOURCE + "\"}")),
              1u);
    const SubscriptionList left = elementsOf(a);
    EXPECT_EQ(eventsOf(left), events);
    // A run of it that was under way (a change on another thread) changes
    // nothing any more, although its list no longer names them.
    source.set(RESOURCE, listOf({}));
    manager.handleAutoSubscribe(*first);
    EXPECT_EQ(elementsOf(a), left);
    EXPECT_TRUE(a.silentFor(QUIET));

    // Another automatic subscription whose page lists the first element
    // takes it over instead of making it again, and leaves the other alone.
    const std::string page = RESOURCE + "?$fields=v&$limit=1";
    source.set(page, listOf({1}));
    autoSubscribe(a, page);
    EXPECT_TRUE(a.silentFor(QUIET));
    EXPECT_EQ(elementsOf(a), left);
    // When its page no longer lists it, it removes what it took over.
    source.set(page, listOf({3}));
    change(HttpRequest::POST, RESOURCE);
    EXPECT_EQ(frameSummaries(a, 3), (Strings{"subscribe " + element(3) + "?$fields=v",
                                            "data " + element(3) + "?$fields=v", "unsubscribe " + events[0]}));
    EXPECT_TRUE(a.silentFor(QUIET));
    EXPECT_EQ(eventsOf(elementsOf(a)), (Strings{events[1], element(3) + "?$fields=v"}));
}

TEST_F(AutoSubscribeTest, ElementSubscriptionsFollowTheElementsTheListNames) {
    source.set(RESOURCE, listOf({1, 2, 3}));
    const std::string query = "?$fields=v&$expand=1";
    autoSubscribe(a, RESOURCE + query);
    EXPECT_EQ(frameSummaries(a, 6), subscribed({element(1) + query, element(2) + query, element(3) + query}));
    EXPECT_TRUE(a.silentFor(QUIET));

    // Deleted: its subscription goes, acknowledged; nothing else is made.
    source.set(RESOURCE, listOf({1, 3}));
    change(HttpRequest::DELETE, element(2));
    EXPECT_EQ(frameSummaries(a, 1), Strings{"unsubscribe " + element(2) + query});
    EXPECT_TRUE(a.silentFor(QUIET));

    // Created within the page: subscribed the same way.
    source.set(RESOURCE, listOf({1, 3, 4}));
    change(HttpRequest::POST, RESOURCE);
    EXPECT_EQ(frameSummaries(a, 2), subscribed({element(4) + query}));
    EXPECT_TRUE(a.silentFor(QUIET));

    // A change that leaves the list as it was.
    change(HttpRequest::POST, RESOURCE);
    touchElement();
    EXPECT_TRUE(a.silentFor(QUIET));
    EXPECT_EQ(eventsOf(elementsOf(a)), (Strings{element(1) + query, element(3) + query, element(4) + query}));
}

TEST_F(AutoSubscribeTest, OneGroupLoadsItsListOncePerChange) {
    // One group (same path and query) across connections; each member makes
    // its element texts with its own fragment. One has no data source yet.
    const std::string event = RESOURCE + "?$fields=v";
    Client c = connections.connect();
    Client unready = connections.connect();
    struct Member {
        Client* client;
        std::string fragment;
    } members[] = {{&a, ""}, {&b, "#x"}, {&c, ""}};
    for (const Member& m : members) {
        autoSubscribe(*m.client, event + m.fragment);
        EXPECT_EQ(frameSummaries(*m.client, 4),
                  subscribed({element(1) + "?$fields=v" + m.fragment, element(2) + "?$fields=v" + m.fragment}));
    }
    ASSERT_EQ(manager.addSubscription(unready.proxy, subscribeFrame(event, ",\"autosubscribe\":true"))->getError(), 0);

    int before = source.fetches(RESOURCE);
    change(HttpRequest::POST, RESOURCE);
    EXPECT_EQ(source.fetches(RESOURCE) - before, 1);

    source.set(RESOURCE, listOf({1, 2, 3}));
    before = source.fetches(RESOURCE);
    change(HttpRequest::POST, RESOURCE);
    EXPECT_EQ(source.fetches(RESOURCE) - before, 1);
    for (const Member& m : members) {
        EXPECT_EQ(frameSummaries(*m.client, 2), subscribed({element(3) + "?$fields=v" + m.fragment})) << m.fragment;
        EXPECT_TRUE(m.client->silentFor(QUIET)) << m.fragment;
    }
    EXPECT_TRUE(unready.silentFor(QUIET));
    EXPECT_EQ(manager.getSubscriptionCount(unready.proxy), 1u);

    // A load that fails fails each member, as its own load would.
    source.setThrowing(event);
    before = source.fetches(RESOURCE);
    change(HttpRequest::POST, RESOURCE);
    EXPECT_EQ(source.fetches(RESOURCE) - before, 1);
    EXPECT_EQ(capture->count("fetch failed"), 3u);
    for (const Member& m : members) EXPECT_EQ(elementsOf(*m.client).size(), 3u) << m.fragment;
    manager.removeAllSubscriptions(c.proxy);
    manager.removeAllSubscriptions(unready.proxy);
}

TEST_F(AutoSubscribeTest, KeepersOnTwoThreadsAgreeWhoLetsGoLast) {
    // Two automatic subscriptions that both list the first element's text
    // run on two threads at once while both are removed.
    const std::string page = RESOURCE + "?$fields=v&$limit=1";
    source.set(page, listOf({1}));
    SubscriptionObjectPtr whole = autoSubscribe(a, RESOURCE + "?$fields=v");
    SubscriptionObjectPtr first = autoSubscribe(a, page);
    EXPECT_EQ(frameSummaries(a, 4), subscribed({element(1) + "?$fields=v", element(2) + "?$fields=v"}));
    const SubscriptionList made = elementsOf(a);

    std::atomic<bool> go{false};
    auto runs = [&](const SubscriptionObjectPtr& s) {
        return std::thread([&, s] {
            while (!go) std::this_thread::yield();
            for (int i = 0; i < 200; ++i) manager.handleAutoSubscribe(*s);
        });
    };
    std::thread one = runs(whole);
    std::thread two = runs(first);
    go = true;
    EXPECT_EQ(manager.removeSubscription(a.proxy, WebSocketRequestObject("{\"type\":\"unsubscribe\",\"event\":\"" +
                                                                         RESOURCE + "\"}")),
              2u);
    one.join();
    two.join();
    EXPECT_EQ(elementsOf(a), made);
    EXPECT_TRUE(a.silentFor(QUIET));

    // Both are gone: what they made stays, kept by nobody; a new automatic
    // subscription takes over the element its page lists.
    SubscriptionObjectPtr next = autoSubscribe(a, page);
    EXPECT_TRUE(a.silentFor(QUIET));
    source.set(page, listOf({}));
    change(HttpRequest::POST, RESOURCE);
    EXPECT_EQ(frameSummaries(a, 1), Strings{"unsubscribe " + element(1) + "?$fields=v"});
    EXPECT_EQ(eventsOf(elementsOf(a)), Strings{element(2) + "?$fields=v"});
}

TEST_F(AutoSubscribeTest, AnElementOneKeeperNoLongerListsStaysForAnotherThatDoes) {
    // Two automatic subscriptions of one connection with different search
    // criteria and the same field list: both list the second element.
    const std::string one = RESOURCE + FIELDS_V + "&name=a";
    const std::string two = RESOURCE + FIELDS_V + "&name=b";
    source.set(one, listOf({1, 2}));
    source.set(two, listOf({2, 3}));
    autoSubscribe(a, one);
    EXPECT_EQ(frameSummaries(a, 4), subscribed(withFieldV({1, 2})));
    autoSubscribe(a, two);
    EXPECT_EQ(frameSummaries(a, 2), subscribed(withFieldV({3})));
    EXPECT_TRUE(a.silentFor(QUIET));
    const SubscriptionList made = elementsOf(a);
    ASSERT_EQ(eventsOf(made), withFieldV({1, 2, 3}));

    // The first no longer lists it: the second still does, so the client
    // hears nothing and the element keeps its subscription.
    source.set(one, listOf({1}));
    change(HttpRequest::POST, RESOURCE);
    touchElement();
    EXPECT_TRUE(a.silentFor(QUIET));
    EXPECT_EQ(elementsOf(a), made);

    // Neither lists it: it goes.
    source.set(two, listOf({3}));
    change(HttpRequest::POST, RESOURCE);
    EXPECT_EQ(frameSummaries(a, 1), Strings{"unsubscribe " + element(2) + FIELDS_V});
    EXPECT_TRUE(a.silentFor(QUIET));
    EXPECT_EQ(eventsOf(elementsOf(a)), withFieldV({1, 3}));
}

TEST_F(AutoSubscribeTest, AnAutomaticSubscriptionFollowsItsListAfterAFailedLoad) {
    const std::string event = RESOURCE + FIELDS_V;
    autoSubscribe(a, event);
    EXPECT_EQ(frameSummaries(a, 4), subscribed(withFieldV({1, 2})));
    source.setThrowing(event);
    change(HttpRequest::POST, RESOURCE);
    EXPECT_EQ(capture->count("fetch failed"), 1u);
    source.setThrowing(event, false);
    source.set(RESOURCE, listOf({1, 2, 3}));
    change(HttpRequest::POST, RESOURCE);
    EXPECT_EQ(frameSummaries(a, 2), subscribed(withFieldV({3})));
    EXPECT_TRUE(a.silentFor(QUIET));
}

TEST(RunGateTest, ARunThatEndsByAnExceptionLetsTheGateGo) {
    Nubo::Service::RunGate gate;
    try {
        Nubo::Service::RunGate::Turn turn(gate);
        ASSERT_TRUE(turn.owned());
        throw std::runtime_error("the run failed");
    } catch (const std::runtime_error&) {
    }
    Nubo::Service::RunGate::Turn next(gate);
    EXPECT_TRUE(next.owned());
}

const std::chrono::seconds HOLD_LIMIT(5);

/// Stops the first thread that comes by the armed point with the armed
/// text until the test lets it go on; those after it pass. Every wait is
/// bounded.
class Hold {
public:
    enum Point {
        /// A data load, after it read the data.
        LOAD,
        /// A new subscription before the manager stores it.
        SUBSCRIBING,
        /// A new subscription stored, before `addSubscription` returns.
        STORED,
        /// A subscription removed, before the remover goes on.
        REMOVED
    };

    void arm(Point point, const std::string& text) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_point = point;
        m_text = text;
        m_armed = true;
        m_reached = false;
        m_released = false;
    }
    void at(Point point, const std::string& text) {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_armed || point != m_point || text != m_text) return;
        m_armed = false;
        m_reached = true;
        m_changed.notify_all();
        m_changed.wait_for(lock, HOLD_LIMIT, [this] { return m_released; });
    }
    /// True once a thread is held.
    bool reached() {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, HOLD_LIMIT, [this] { return m_reached; });
    }
    void release() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    Point m_point = LOAD;
    std::string m_text;
    bool m_armed = false;
    bool m_reached = false;
    bool m_released = false;
};

/// The scripted data source, each load passing the hold by the text of its
/// subscription.
class HeldSource : public Nubo::Service::ISubscriptionInterface {
public:
    HeldSource(FakeDataSource& source, Hold& hold) : m_source(source), m_hold(hold) {}
    bool fetchData(const Nubo::Service::SubscriptionRequest& subscription, WebSocketResponseObject& frame) const override {
        const bool fetched = m_source.fetchData(subscription, frame);
        const std::string text = subscription.getUri().toString();
        m_hold.at(Hold::LOAD, text);
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_throwAfterHold.empty() && m_throwAfterHold == text) {
            m_throwAfterHold.clear();
            throw Poco::IllegalStateException("fetch failed after the hold");
        }
        return fetched;
    }
    /// The next load of `text` throws once it has passed the hold.
    void throwAfterHold(const std::string& text) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_throwAfterHold = text;
    }
    void checkNewSubscription(Nubo::Service::SubscriptionSubscribingEventPayload& payload) override {
        m_source.checkNewSubscription(payload);
    }
    void sendUpdate(SubscriptionObject*& subscription) override { m_source.sendUpdate(subscription); }

private:
    FakeDataSource& m_source;
    Hold& m_hold;
    mutable std::mutex m_mutex;
    mutable std::string m_throwAfterHold;
};

/// Runs of automatic subscriptions on two threads, one of them held at a
/// point of its run while the other thread goes on.
class AutoSubscribeRaceTest : public AutoSubscribeTest {
protected:
    AutoSubscribeRaceTest() {
        dataSource = &held;
        // Poco's own delegate lets one call in at a time: a thread held in
        // it would hold up the other thread's events.
        manager.subscribing += concurrentDelegate(this, &AutoSubscribeRaceTest::onSubscribing);
        manager.added += concurrentDelegate(this, &AutoSubscribeRaceTest::onAdded);
        manager.removed += concurrentDelegate(this, &AutoSubscribeRaceTest::onRemoved);
    }
    ~AutoSubscribeRaceTest() override {
        manager.subscribing -= concurrentDelegate(this, &AutoSubscribeRaceTest::onSubscribing);
        manager.added -= concurrentDelegate(this, &AutoSubscribeRaceTest::onAdded);
        manager.removed -= concurrentDelegate(this, &AutoSubscribeRaceTest::onRemoved);
    }
    void onSubscribing(Nubo::Service::SubscriptionSubscribingEventPayload& p) {
        const std::string text = p.subscription->getUri().toString();
        hold.at(Hold::SUBSCRIBING, text);
        std::lock_guard<std::mutex> lock(refusedMutex);
        if (text == refused) p.subscription->cancel(403, "refused");
    }
    void onAdded(Nubo::Service::SubscriptionAddedEventPayload& p) {
        hold.at(Hold::STORED, p.subscription->getUri().toString());
    }
    void onRemoved(Nubo::Service::SubscriptionRemovedEventPayload& p) {
        hold.at(Hold::REMOVED, p.subscription->getUri().toString());
    }

    /// Runs `work` on a thread of its own until it is held at the armed
    /// point, then `meanwhile` on this one; then lets it go on and waits for
    /// it.
    void whileHeld(const std::function<void()>& work, const std::function<void()>& meanwhile) {
        std::thread thread(work);
        const bool reached = hold.reached();
        if (reached) meanwhile();
        hold.release();
        thread.join();
        EXPECT_TRUE(reached) << "the work was not held";
    }
    /// The client unsubscribes the resource with "autosubscribe", answered
    /// as the request processor does.
    void unsubscribeAutomatically(Client& client) {
        const WebSocketRequestObject request("{\"type\":\"unsubscribe\",\"event\":\"" + RESOURCE +
                                             "\",\"autosubscribe\":true}");
        EXPECT_EQ(manager.removeSubscription(client.proxy, request), 1u);
        client.proxy.write(WebSocketResponseObject(request).toJsonString());
    }
    /// The client's next frames subscribe each of these elements once, with
    /// their data, and nothing else follows.
    void expectEachSubscribedOnce(Client& client, const std::vector<int>& ids) {
        const Strings frames = frameSummaries(client, 2 * ids.size());
        EXPECT_TRUE(client.silentFor(QUIET));
        Strings misfits;
        EXPECT_EQ(follow(frames, misfits), withFieldV(ids));
        EXPECT_EQ(misfits, Strings{});
    }
    /// Frame summaries up to and with the first that is `last`.
    Strings framesUpTo(Client& client, const std::string& last) {
        Strings out;
        while (out.empty() || out.back() != last) {
            const Strings next = frameSummaries(client, 1);
            if (next.empty()) break;
            out.push_back(next.front());
        }
        return out;
    }

    Hold hold;
    HeldSource held{source, hold};
    /// The text of an element subscription that is refused (after the hold).
    std::mutex refusedMutex;
    std::string refused;
};

TEST_F(AutoSubscribeRaceTest, NothingOfAnAutomaticSubscriptionFollowsTheAcknowledgementOfItsUnsubscribe) {
    // A change's run of the automatic subscription is held at a point while
    // its client unsubscribes it on another thread.
    struct Case {
        std::string name;
        std::vector<int> before;
        std::vector<int> after;
        Hold::Point point;
        std::string text;
        /// The element subscription held is refused once let go.
        bool refusedOnce = false;
    } cases[] = {
        {"in its list load", {1}, {1, 2, 3}, Hold::LOAD, RESOURCE + FIELDS_V},
        {"making an element that is refused", {1}, {1, 2, 3}, Hold::SUBSCRIBING, element(2) + FIELDS_V, true},
        {"making an element", {1}, {1, 2, 3}, Hold::SUBSCRIBING, element(2) + FIELDS_V},
        {"with an element stored and not yet acknowledged", {1}, {1, 2, 3}, Hold::STORED, element(2) + FIELDS_V},
        {"in the first data load of an acknowledged element", {1}, {1, 2, 3}, Hold::LOAD, element(2) + FIELDS_V},
        {"letting go of an element", {1, 2}, {1}, Hold::REMOVED, element(2) + FIELDS_V},
    };
    // Another client's plain subscription keeps the resource's node.
    subscribeByHand(b, RESOURCE);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Client client = connections.connect();
        source.set(RESOURCE, listOf(c.before));
        autoSubscribe(client, RESOURCE + FIELDS_V);
        Strings frames = frameSummaries(client, 2 * c.before.size());
        ASSERT_EQ(frames, subscribed(withFieldV(c.before)));

        source.set(RESOURCE, listOf(c.after));
        hold.arm(c.point, c.text);
        {
            std::lock_guard<std::mutex> lock(refusedMutex);
            refused = c.refusedOnce ? c.text : std::string();
        }
        whileHeld([&] { change(HttpRequest::POST, RESOURCE); }, [&] { unsubscribeAutomatically(client); });
        const Strings after = framesUpTo(client, "unsubscribe " + RESOURCE);
        frames.insert(frames.end(), after.begin(), after.end());
        EXPECT_EQ(frames.back(), "unsubscribe " + RESOURCE);
        EXPECT_TRUE(client.silentFor(QUIET)) << "a frame after the acknowledgement";
        Strings misfits;
        EXPECT_EQ(follow(frames, misfits), Strings{});
        EXPECT_EQ(misfits, Strings{});
        EXPECT_EQ(eventsOf(elementsOf(client)), Strings{});
        manager.removeAllSubscriptions(client.proxy);
    }
}

TEST_F(AutoSubscribeRaceTest, AFirstRunAndAChangesRunAtOnceSubscribeEachElementOnce) {
    // One run of a new automatic subscription is held at a point while the
    // list grows and the other run goes on on this thread: the first run
    // (of the subscribe) and that of the change.
    struct Case {
        std::string name;
        bool firstRunHeld;
        Hold::Point point;
        std::string text;
    } cases[] = {
        // With the list from before the change.
        {"the first run, after its list load", true, Hold::LOAD, RESOURCE + FIELDS_V},
        {"the first run, making its first element", true, Hold::SUBSCRIBING, element(1) + FIELDS_V},
        {"the change's run, making its first element", false, Hold::SUBSCRIBING, element(1) + FIELDS_V},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Client client = connections.connect();
        source.set(RESOURCE, listOf({1, 2}));
        SubscriptionObjectPtr s = storeAutomatic(client, RESOURCE + FIELDS_V);
        const std::function<void()> firstRun = [&] { manager.handleAutoSubscribe(*s); };
        const std::function<void()> changesRun = [&] { change(HttpRequest::POST, RESOURCE); };
        hold.arm(c.point, c.text);
        whileHeld(c.firstRunHeld ? firstRun : changesRun, [&] {
            source.set(RESOURCE, listOf({1, 2, 3}));
            (c.firstRunHeld ? changesRun : firstRun)();
        });
        expectEachSubscribedOnce(client, {1, 2, 3});
        const SubscriptionList made = elementsOf(client);
        EXPECT_EQ(eventsOf(made), withFieldV({1, 2, 3}));

        // Later changes find each element subscribed once: nothing to say.
        touchElement();
        EXPECT_TRUE(client.silentFor(QUIET));
        EXPECT_EQ(elementsOf(client), made);
        manager.removeAllSubscriptions(client.proxy);
    }
}

TEST_F(AutoSubscribeRaceTest, ARunAskedForWhileAnotherRanIsDoneWhenThatOneThrows) {
    // One run's list load is held, and throws once let go, while the list
    // grows and the other run, asked for meanwhile, returns at once.
    struct Case {
        std::string name;
        bool firstRunHeld;
    } cases[] = {{"the first run throws", true}, {"the change's run throws", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Client client = connections.connect();
        source.set(RESOURCE, listOf({1, 2}));
        SubscriptionObjectPtr s = storeAutomatic(client, RESOURCE + FIELDS_V);
        std::atomic<bool> firstRunThrew{false};
        const std::function<void()> firstRun = [&] {
            try {
                manager.handleAutoSubscribe(*s);
            } catch (const Poco::Exception&) {
                firstRunThrew = true;
            }
        };
        const std::function<void()> changesRun = [&] { change(HttpRequest::POST, RESOURCE); };
        hold.arm(Hold::LOAD, RESOURCE + FIELDS_V);
        held.throwAfterHold(RESOURCE + FIELDS_V);
        whileHeld(c.firstRunHeld ? firstRun : changesRun, [&] {
            source.set(RESOURCE, listOf({1, 2, 3}));
            (c.firstRunHeld ? changesRun : firstRun)();
        });
        expectEachSubscribedOnce(client, {1, 2, 3});
        // The failure still reaches the first run's caller (who answers the
        // client with an error frame).
        EXPECT_EQ(firstRunThrew.load(), c.firstRunHeld);
        manager.removeAllSubscriptions(client.proxy);
    }
}

}  // namespace
