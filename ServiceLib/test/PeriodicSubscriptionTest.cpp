// Periodic subscriptions and the changes of their data: what a change costs
// them (no load of their own), when they load (once their period has come,
// once per change for a whole group), and what they send then.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CountedLoads.h"
#include "SubscriptionHandling/SubscriptionManager.h"
#include "SubscriptionTestSupport.h"

namespace {

using namespace service_testing;
using Nubo::Service::SubscriptionManager;
using Nubo::Service::SubscriptionUpdater;

const std::string ELEMENT = "/S/R/1e4c6a80-0000-1000-8000-00aabbccdd01";
/// A query of its own: the subscriptions of this event are a group.
const std::string EVENT = ELEMENT + "?$fields=v";
const int INTERVAL_MS = 150;

Poco::Int64 timestampOf(const Poco::JSON::Object::Ptr& frame) { return frame->getValue<Poco::Int64>("timestamp"); }

class PeriodicSubscriptionTest : public ::testing::Test {
protected:
    PeriodicSubscriptionTest() { source.set(ELEMENT, R"({"v":1})"); }

    /// Added, given the counted loads and sent its first frame (as the
    /// request processor does); the client has received that frame.
    SubscriptionObjectPtr subscribe(Client& client, const std::string& extra) {
        SubscriptionObjectPtr s = manager.addSubscription(client.proxy, subscribeFrame(EVENT, extra));
        EXPECT_EQ(s->getError(), 0) << s->getErrorMessage();
        s->setDataSource(&loads);
        s->sendInitialUpdate(s->loadNotificationData());
        Poco::JSON::Object::Ptr first = client.next();
        EXPECT_FALSE(first.isNull());
        return s;
    }
    SubscriptionObjectPtr periodic(Client& client) {
        return subscribe(client, ",\"interval\":" + std::to_string(INTERVAL_MS));
    }
    /// Periodic, loading where the data live (`handed`) from now on.
    SubscriptionObjectPtr handingOver(Client& client) {
        SubscriptionObjectPtr s = periodic(client);
        s->setDataSource(&handed);
        return s;
    }
    /// The element's data become {"v": value}, and the change is reported.
    void change(int value) { changeValue(manager, source, ELEMENT, value); }
    /// The client's next frame that carries `value` (frames of other values
    /// before it are skipped); null when none came within 5 s.
    static Poco::JSON::Object::Ptr frameWith(Client& client, int value) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            Poco::JSON::Object::Ptr frame = client.next(std::chrono::seconds(1));
            if (!frame.isNull() && valueOf(frame) == value) return frame;
        }
        return Poco::JSON::Object::Ptr();
    }

    testing_support::ScopedCapture capture;
    FakeDataSource source;
    CountedLoads loads{source};
    HandedOverLoads handed{source};
    Connections connections;
    Client client = connections.connect();
    SubscriptionManager manager;
};

TEST_F(PeriodicSubscriptionTest, ChangeIsLoadedWhenThePeriodComes) {
    periodic(client);
    const int before = loads.started();
    const int beforeHere = loads.startedHere();
    // A change costs the subscription no load: its frame waits for the
    // period anyway.
    change(2);
    EXPECT_EQ(loads.startedHere(), beforeHere);

    // The period brings the data, loaded once; without a change the same
    // data go out again, anew stamped, one interval later, without a load.
    Poco::JSON::Object::Ptr changed = frameWith(client, 2);
    ASSERT_FALSE(changed.isNull());
    EXPECT_EQ(loads.started(), before + 1);
    Poco::JSON::Object::Ptr again = client.next();
    ASSERT_FALSE(again.isNull());
    EXPECT_EQ(valueOf(again), 2);
    EXPECT_GE(timestampOf(again) - timestampOf(changed), INTERVAL_MS - 1);
    EXPECT_EQ(loads.started(), before + 1);
}

TEST_F(PeriodicSubscriptionTest, ChangeBeforeTheFirstFrameGoesOutAtTheNextAttempt) {
    // Registered, never given a first frame: the change gives it one, which
    // the updater loads and sends at its next attempt, an interval after the
    // one before (the longest sleep, 5 s, would be far later).
    SubscriptionObjectPtr s =
        manager.addSubscription(client.proxy, subscribeFrame(EVENT, ",\"interval\":" + std::to_string(INTERVAL_MS)));
    ASSERT_EQ(s->getError(), 0);
    s->setDataSource(&loads);
    change(2);
    EXPECT_EQ(loads.startedHere(), 0);
    Poco::JSON::Object::Ptr frame = client.next(std::chrono::milliseconds(4000));
    ASSERT_FALSE(frame.isNull());
    EXPECT_EQ(valueOf(frame), 2);
    EXPECT_EQ(loads.started(), 1);
}

TEST_F(PeriodicSubscriptionTest, ChangeDuringTheLoadGoesOutAtTheNextPeriod) {
    SubscriptionObjectPtr s = periodic(client);
    // The updater's load at the period reads 2 and is held; meanwhile the
    // data change again (told directly: the group has seen one change, so
    // nothing tells when the next may come, and the change is only noted).
    loads.holdNext();
    change(2);
    ASSERT_TRUE(loads.held());
    source.set(ELEMENT, R"({"v":3})");
    EXPECT_TRUE(s->subscribedDataChanged(FramePtr()).isNull());
    ASSERT_TRUE(loads.letGo());
    Poco::JSON::Object::Ptr loaded = frameWith(client, 2);
    ASSERT_FALSE(loaded.isNull());
    Poco::JSON::Object::Ptr next = client.next();
    ASSERT_FALSE(next.isNull());
    EXPECT_EQ(valueOf(next), 3);
}

TEST_F(PeriodicSubscriptionTest, MemberDueBeforeTheNextChangeLoadsAtTheChange) {
    // Changes taken to come as far apart as the last two: a member whose
    // period comes sooner sends this change's data, and loads them at the
    // change, on the changing thread, rather than in the updater's attempt,
    // which would hand the load to the data's own thread and wait for it. A
    // member due later only notes the change.
    struct Case {
        int intervalMs;
        bool loadsAtTheChange;
    } cases[] = {{INTERVAL_MS, true}, {60000, false}};
    int value = 1;
    for (const Case& c : cases) {
        Client own = connections.connect();
        subscribe(own, ",\"interval\":" + std::to_string(c.intervalMs));
        change(++value);
        if (c.loadsAtTheChange) {
            // A whole interval after the change's frame: the period is now
            // nearer than the change was.
            ASSERT_FALSE(frameWith(own, value).isNull());
            ASSERT_FALSE(own.next().isNull());
        }
        const int here = loads.startedHere();
        change(++value);
        EXPECT_EQ(loads.startedHere() - here, c.loadsAtTheChange ? 1 : 0) << c.intervalMs;
        if (c.loadsAtTheChange) {
            // The period takes what the change loaded.
            const int all = loads.started();
            EXPECT_FALSE(frameWith(own, value).isNull());
            EXPECT_EQ(loads.started(), all);
        }
        EXPECT_EQ(manager.removeAllSubscriptions(own.proxy), 1u);
    }
}

TEST_F(PeriodicSubscriptionTest, FailedLoadLeavesTheLastFrameForEachPeriodAndIsTriedAgain) {
    struct Case {
        const char* name;
        void (*fail)(SubscriptionObject&, CountedLoads&);
        void (*mend)(SubscriptionObject&, CountedLoads&);
    } cases[] = {
        {"throws", [](SubscriptionObject&, CountedLoads& l) { l.throwing(true); },
         [](SubscriptionObject&, CountedLoads& l) { l.throwing(false); }},
        {"no data source", [](SubscriptionObject& s, CountedLoads&) { s.setDataSource(nullptr); },
         [](SubscriptionObject& s, CountedLoads& l) { s.setDataSource(&l); }},
    };
    int value = 1;
    for (const Case& c : cases) {
        Client own = connections.connect();
        SubscriptionObjectPtr s = periodic(own);
        const int sent = value;
        c.fail(*s, loads);
        change(++value);
        // One frame a period, each the last one sent, anew stamped.
        Poco::JSON::Object::Ptr last = own.next();
        ASSERT_FALSE(last.isNull()) << c.name;
        for (int period = 0; period < 3; ++period) {
            Poco::JSON::Object::Ptr frame = own.next();
            ASSERT_FALSE(frame.isNull()) << c.name;
            EXPECT_EQ(valueOf(frame), sent) << c.name;
            EXPECT_GE(timestampOf(frame) - timestampOf(last), INTERVAL_MS - 1) << c.name;
            last = frame;
        }
        // The change stays noted until a load succeeds.
        c.mend(*s, loads);
        EXPECT_FALSE(frameWith(own, value).isNull()) << c.name;
        EXPECT_EQ(manager.removeAllSubscriptions(own.proxy), 1u);
    }
    EXPECT_GE(capture->count("load failed"), 1u);
}

TEST_F(PeriodicSubscriptionTest, GroupLoadsEachChangeOnce) {
    // Members of one group, in the order they subscribe: 'p' periodic, 'c'
    // on-change without update limit. On-change members load at the change
    // (the first of them; the others take its frame); periodic members take
    // that frame, or the first of them to be due loads and the others take
    // its frame.
    struct Case {
        std::string members;
        int loadsAtTheChange;
    } cases[] = {{"ppp", 0}, {"cp", 1}, {"pc", 1}, {"pcpc", 1}};
    int value = 1;
    for (const Case& c : cases) {
        std::vector<Client> clients;
        for (char kind : c.members) {
            clients.push_back(connections.connect());
            if (kind == 'p') {
                periodic(clients.back());
            } else {
                subscribe(clients.back(), ",\"updatelimit\":0");
            }
        }
        const int before = loads.started();
        const int beforeHere = loads.startedHere();
        change(++value);
        EXPECT_EQ(loads.startedHere() - beforeHere, c.loadsAtTheChange) << c.members;
        // Each member sends the change; a periodic member ahead of an
        // on-change one hands it no frame of its own, which the on-change
        // member would take for the change's and not send.
        for (Client& client : clients) EXPECT_FALSE(frameWith(client, value).isNull()) << c.members;
        EXPECT_EQ(loads.started() - before, 1) << c.members;
        for (Client& client : clients) manager.removeAllSubscriptions(client.proxy);
    }
}

TEST_F(PeriodicSubscriptionTest, LoadOvertakenByTheFrameOfALaterChangeLeavesThatFrame) {
    // An on-change member loads every change and hands its frame to the
    // periodic member after it. The periodic member, told of a change on
    // its own, loads 2 at its period; while that load is held, the data
    // become 3 and the group's walk hands it the frame of 3.
    Client onChange = connections.connect();
    subscribe(onChange, ",\"updatelimit\":0");
    SubscriptionObjectPtr s = periodic(client);
    loads.holdNext();
    source.set(ELEMENT, R"({"v":2})");
    s->subscribedDataChanged(FramePtr());
    ASSERT_TRUE(loads.held());
    change(3);
    ASSERT_TRUE(loads.letGo());
    Poco::JSON::Object::Ptr frame = client.next();
    while (!frame.isNull() && valueOf(frame) == 1) frame = client.next();
    ASSERT_FALSE(frame.isNull());
    EXPECT_EQ(valueOf(frame), 3);
    frame = client.next();
    ASSERT_FALSE(frame.isNull());
    EXPECT_EQ(valueOf(frame), 3);
}

TEST_F(PeriodicSubscriptionTest, PeriodicMemberThatOnlyNotedTheChangeHandsOnNothing) {
    SubscriptionObjectPtr s = periodic(client);
    EXPECT_TRUE(s->subscribedDataChanged(FramePtr()).isNull());
    EXPECT_EQ(loads.started(), 1);
}

TEST_F(PeriodicSubscriptionTest, RemovedWhileLoadingSendsNothingAfterwards) {
    // Removed while its load is held (loaded in the updater's attempt) or
    // waits where the data live: once the unsubscribe is answered, or the
    // connection is dropped, nothing may follow.
    struct Case {
        const char* name;
        bool handedOver;
        bool unsubscribe;
    } cases[] = {{"held, unsubscribed", false, true},
                 {"handed over, unsubscribed", true, true},
                 {"handed over, connection closed", true, false}};
    int value = 1;
    for (const Case& c : cases) {
        Client own = connections.connect();
        if (c.handedOver) {
            handingOver(own);
        } else {
            periodic(own);
            loads.holdNext();
        }
        const int handedBefore = handed.handedOverSoFar();
        change(++value);
        if (c.handedOver) {
            ASSERT_TRUE(handed.handedOver(handedBefore + 1)) << c.name;
        } else {
            ASSERT_TRUE(loads.held()) << c.name;
        }
        if (c.unsubscribe) {
            const WebSocketRequestObject unsubscribe("{\"type\":\"unsubscribe\",\"event\":\"" + ELEMENT + "\"}");
            EXPECT_EQ(manager.removeSubscription(own.proxy, unsubscribe), 1u) << c.name;
        } else {
            EXPECT_EQ(manager.removeAllSubscriptions(own.proxy), 1u) << c.name;
        }
        if (c.handedOver) {
            ASSERT_TRUE(handed.runNext()) << c.name;
        } else {
            ASSERT_TRUE(loads.letGo()) << c.name;
        }
        for (Poco::JSON::Object::Ptr frame = own.next(std::chrono::milliseconds(3 * INTERVAL_MS)); !frame.isNull();
             frame = own.next(std::chrono::milliseconds(3 * INTERVAL_MS))) {
            EXPECT_NE(valueOf(frame), value) << c.name;
        }
    }
}

TEST_F(PeriodicSubscriptionTest, HandedOverLoadSendsAsSoonAsItHasRunAndNothingBefore) {
    SubscriptionObjectPtr s = handingOver(client);
    change(2);
    // The period has come: the load waits where the data live. Meanwhile
    // the updater sends nothing (not the frame before either: the loaded
    // one would follow within the same interval) and loads nothing more.
    ASSERT_TRUE(handed.handedOver(1));
    const Poco::Int64 handedAt = s->getLastUpdate().raw();
    for (int i = 0; i < 5 && !client.silentFor(std::chrono::milliseconds(3 * INTERVAL_MS)); ++i) {
        // A period before the change sent the initial data again.
    }
    EXPECT_EQ(s->getLastUpdate().raw(), handedAt);
    EXPECT_EQ(handed.handedOverSoFar(), 1);
    EXPECT_EQ(handed.started(), 0);

    // Sent as it runs; the next period counts from then and sends the same
    // data, anew stamped, without another load.
    EXPECT_TRUE(sentWhileRunning(handed, *s));
    Poco::JSON::Object::Ptr loaded = client.next();
    ASSERT_FALSE(loaded.isNull());
    EXPECT_EQ(valueOf(loaded), 2);
    Poco::JSON::Object::Ptr again = client.next();
    ASSERT_FALSE(again.isNull());
    EXPECT_EQ(valueOf(again), 2);
    EXPECT_GE(timestampOf(again) - timestampOf(loaded), INTERVAL_MS - 1);
    EXPECT_EQ(handed.started(), 1);
    EXPECT_EQ(handed.handedOverSoFar(), 1);
}

TEST_F(PeriodicSubscriptionTest, HandedOverLoadThatFailsOrIsDroppedSendsTheFrameBeforeAndTriesAgain) {
    struct Case {
        const char* name;
        bool runs;
        bool throws;
    } cases[] = {{"throws", true, true}, {"dropped", false, false}};
    int value = 1;
    for (const Case& c : cases) {
        Client own = connections.connect();
        SubscriptionObjectPtr s = handingOver(own);
        const int sent = value;
        const int handedBefore = handed.handedOverSoFar();
        change(++value);
        ASSERT_TRUE(handed.handedOver(handedBefore + 1)) << c.name;
        handed.throwing(c.throws);
        EXPECT_TRUE(sentWhileRunning(handed, *s, c.runs)) << c.name;
        handed.throwing(false);
        // The period's frame is the one before; the change stays noted, and
        // the next period hands its load over again.
        Poco::JSON::Object::Ptr before = own.next();
        ASSERT_FALSE(before.isNull()) << c.name;
        EXPECT_EQ(valueOf(before), sent) << c.name;
        ASSERT_TRUE(handed.handedOver(handedBefore + 2)) << c.name;
        EXPECT_TRUE(sentWhileRunning(handed, *s)) << c.name;
        Poco::JSON::Object::Ptr changed = frameWith(own, value);
        ASSERT_FALSE(changed.isNull()) << c.name;
        EXPECT_EQ(valueOf(changed), value) << c.name;
        EXPECT_GE(timestampOf(changed) - timestampOf(before), INTERVAL_MS - 1) << c.name;
        EXPECT_EQ(manager.removeAllSubscriptions(own.proxy), 1u);
    }
}

TEST_F(PeriodicSubscriptionTest, HandedOverLoadsOfOneGroupLoadEachChangeOnce) {
    // Three members whose periods come at about the same time each hand a
    // load over; the first loads, the others take the frame it kept for the
    // group.
    std::vector<Client> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(connections.connect());
        handingOver(clients.back());
    }
    change(2);
    ASSERT_TRUE(handed.handedOver(3));
    while (handed.runNext()) {
    }
    for (Client& c : clients) EXPECT_FALSE(frameWith(c, 2).isNull());
    EXPECT_EQ(handed.started(), 1);
}

TEST_F(PeriodicSubscriptionTest, LoadWhereTheDataLiveNeverWaitsForAWalkOfTheGroup) {
    // The walks of a group run on the thread that owns the data, which also
    // runs the loads handed to it: a load there that waited for a walk to
    // end would wait for itself. Here the walk is under way on this thread
    // while the load runs on another.
    SubscriptionObjectPtr s = handingOver(client);
    source.set(ELEMENT, R"({"v":2})");
    EXPECT_TRUE(s->subscribedDataChanged(FramePtr()).isNull());
    ASSERT_TRUE(handed.handedOver(1));
    Nubo::Service::GroupFrame::Change walk(s->groupFrame());
    std::mutex mutex;
    std::condition_variable ran;
    bool done = false;
    std::thread dataThread([&] {
        handed.runNext();
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
        ran.notify_all();
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        EXPECT_TRUE(ran.wait_for(lock, std::chrono::seconds(2), [&] { return done; }));
    }
    walk.end(FramePtr());
    dataThread.join();
    EXPECT_FALSE(frameWith(client, 2).isNull());
}

TEST_F(PeriodicSubscriptionTest, ChangeToldOutsideAGroupWalkIsLoadedAnew) {
    // Told directly, as the data source's update delegate does: the frame
    // loaded for the change before must not serve the next one.
    SubscriptionObjectPtr s = periodic(client);
    for (int value = 2; value <= 3; ++value) {
        source.set(ELEMENT, "{\"v\":" + std::to_string(value) + "}");
        s->subscribedDataChanged(FramePtr());
        EXPECT_FALSE(frameWith(client, value).isNull()) << value;
    }
}

TEST_F(PeriodicSubscriptionTest, TheWaitingLoadOfARemovedSubscriptionLoadsNothing) {
    // A closed connection may leave many such loads at the thread that owns
    // the data: each costs it nothing.
    Client own = connections.connect();
    handingOver(own);
    const int handedBefore = handed.handedOverSoFar();
    change(2);
    ASSERT_TRUE(handed.handedOver(handedBefore + 1));
    EXPECT_EQ(manager.removeAllSubscriptions(own.proxy), 1u);
    const int loadsBefore = handed.started();
    ASSERT_TRUE(handed.runNext());
    EXPECT_EQ(handed.started(), loadsBefore);
}

}  // namespace
