// The mapping subscription trigger over the test service's database: which
// subscriptions it admits, what it loads for them, that a change of the
// database reaches a subscriber, from the worker thread and from others, and
// that it hands no work to the worker while deinitialised.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <sstream>

#include <Poco/Delegate.h>
#include <Poco/Thread.h>
#include <Poco/UUIDGenerator.h>

#include "Mapping/MappingServiceSubscrTrigger.h"
#include "Nubo/Util/WorkerCall.h"
#include "SubscriptionHandling/SubscriptionManager.h"
#include "SubscriptionTestSupport.h"
#include "TestService.h"
#include "ac/com/runtime/testing_sync.h"

namespace {

using namespace service_testing;
using Nubo::Command::HttpRequest;
using Nubo::Mapping::MappingServiceSubscrTrigger;
using Nubo::Mapping::OperationResult::ObjectUpdated;
using Nubo::Service::SubscriptionManager;
using Nubo::Service::SubscriptionRequest;
using servicedb_testing::TestService;

/// A trigger whose database the test can take away.
class Trigger : public MappingServiceSubscrTrigger {
public:
    using MappingServiceSubscrTrigger::MappingServiceSubscrTrigger;
    ~Trigger() override { stopHandOver(); }
    Nubo::JSONDataCache::JSONDataCache* getDataCache() const override {
        return withCache ? MappingServiceSubscrTrigger::getDataCache() : nullptr;
    }
    bool withCache = true;
};

/// Holds the worker from when it runs until `letGo` opens.
class HoldingMessage : public Nubo::Util::DataMessageBase {
public:
    HoldingMessage(ac::com::runtime::testing::Latch& held, ac::com::runtime::testing::Latch& letGo)
        : m_held(held), m_letGo(letGo) {}
    void processData() override {
        m_held.open();
        m_letGo.wait(std::chrono::seconds(10));
    }

private:
    ac::com::runtime::testing::Latch& m_held;
    ac::com::runtime::testing::Latch& m_letGo;
};

/// How a piece of work handed over was called: with `runs`, on the worker
/// or not.
struct Called {
    ac::com::runtime::testing::Latch done;
    std::atomic<bool> runs{false};
    std::atomic<bool> onWorker{false};
};

/// The one object of an element frame's data.
Poco::JSON::Object::Ptr item(const Poco::JSON::Object::Ptr& frame) {
    Poco::JSON::Array::Ptr data = frame->getArray("data");
    return data.isNull() ? Poco::JSON::Object::Ptr() : data->getObject(0);
}

class MappingSubscrTriggerTest : public ::testing::Test {
protected:
    MappingSubscrTriggerTest() {
        // The subscribers' connections arrive on the WebSocket server's port:
        // serve Alpha there (before any request runs).
        service.cache().selectService("Alpha")->setPort(client.socket.peerAddress().port());
    }

    /// A subscription request of Alpha's port, as the WebSocket side makes it.
    SubscriptionRequest request(const std::string& event) const {
        return SubscriptionRequest(subscribeFrame(event), client.socket.peerAddress(), client.socket.address());
    }

    /// The application removes an item's "text" through the mapping data
    /// cache and reports the change from its worker, as it does; false when
    /// either failed.
    bool removeText(const std::string& item) {
        service.handler.script("deleteAttributes", {ObjectUpdated});
        bool changed = false;
        const bool ran = Nubo::Util::runOnWorker(
            service.sync(),
            [&] {
                changed = service.cache().updateDELETECacheInternal("Alpha", "items", item, {"text"}) == 200 &&
                          trigger.changedElement(HttpRequest::DELETE, "Alpha", "items", item, nullptr);
            },
            Nubo::Util::MESSAGE_PRIO_DEFAULT, "test");
        return ran && changed;
    }

    /// The worker runs a message that waits for `letGo`; returns once it
    /// runs (false after the latch's bound).
    bool holdWorker(ac::com::runtime::testing::Latch& held, ac::com::runtime::testing::Latch& letGo) {
        return service.sync().enqueueDataMessage(
                   Poco::AutoPtr<Nubo::Util::DataMessageBase>(new HoldingMessage(held, letGo)),
                   Nubo::Util::MESSAGE_PRIO_DEFAULT) &&
               held.wait();
    }

    /// Work that notes in `called` how it was called.
    MappingServiceSubscrTrigger::Work piece(Called& called) {
        return [this, &called](bool runs) {
            called.runs = runs;
            called.onWorker = Poco::Thread::currentTid() == service.sync().getWorkerTID();
            called.done.open();
        };
    }

    TestService service;
    Connections connections;
    Client client = connections.connect();
    SubscriptionManager manager;
    // Unhooks itself from the manager when destroyed: declared after it.
    Trigger trigger{service.sync(), &service.cache()};
};

TEST_F(MappingSubscrTriggerTest, AdmitsOnlyExistingTargets) {
    const std::string unknown = Poco::UUIDGenerator::defaultGenerator().createRandom().toString();
    struct Case {
        std::string event;
        int error;
        std::string message;
    };
    const Case cases[] = {
        {"/", 0, ""},
        {"/Alpha/items", 0, ""},
        {"/Alpha/items/" + service.first, 0, ""},
        {"/Alpha", 400, "Subcription at service-level is an error"},
        {"/Nowhere", 400, "Subcription at service-level is an error"},
        {"/Alpha/nothing", 404, "No such target for this port."},
        {"/Alpha/items/" + unknown, 404, "No such target for this port."},
        {"/Alpha/$spec", 404, "No such target for this port."},
        {"/Nowhere/items", 404, "No such target for this port."},
    };
    trigger.initialise(manager);
    for (const Case& c : cases) {
        SubscriptionObjectPtr s = manager.addSubscription(client.proxy, subscribeFrame(c.event));
        EXPECT_EQ(c.error, s->getError()) << c.event;
        EXPECT_EQ(c.message, s->getErrorMessage()) << c.event;
    }
    trigger.withCache = false;
    SubscriptionObjectPtr s = manager.addSubscription(client.proxy, subscribeFrame("/"));
    EXPECT_EQ(503, s->getError());
    EXPECT_EQ("internal server error", s->getErrorMessage());
    EXPECT_EQ(1u, service.capture->count("JSONDataCache subsystem not found."));
}

TEST_F(MappingSubscrTriggerTest, FetchesThroughTheWorkerAndDirectlyOnIt) {
    const SubscriptionRequest element = request("/Alpha/items/" + service.first);
    WebSocketResponseObject frame;
    ASSERT_TRUE(trigger.fetchData(element, frame));
    EXPECT_NE(std::string::npos, frame.toJsonString().find("\"count\":1")) << frame.toJsonString();
    EXPECT_EQ(1u, service.capture->count("fetchData using EventQueue"));

    bool fetched = false;
    WebSocketResponseObject direct;
    ASSERT_TRUE(Nubo::Util::runOnWorker(
        service.sync(), [&] { fetched = trigger.fetchData(element, direct); }, Nubo::Util::MESSAGE_PRIO_DEFAULT,
        "test"));
    EXPECT_TRUE(fetched);
    EXPECT_EQ(frame.getData(), direct.getData());
    EXPECT_EQ(1u, service.capture->count("fetchData with direct access"));
    EXPECT_EQ(1u, service.capture->count("fetchData using EventQueue"));

    WebSocketResponseObject none;
    EXPECT_FALSE(trigger.fetchData(request("/Alpha/nothing"), none));
    EXPECT_EQ(1u, service.capture->count("Cache query returned: Not Found"));
    trigger.withCache = false;
    EXPECT_FALSE(trigger.fetchData(element, none));
    EXPECT_EQ(1u, service.capture->count("JSONDataCache subsystem not found."));
}

TEST_F(MappingSubscrTriggerTest, ClosedQueueFailsAtOnce) {
    service.sync().stop();
    WebSocketResponseObject frame;
    EXPECT_FALSE(trigger.fetchData(request("/Alpha/items"), frame));
    EXPECT_EQ(1u, service.capture->count("fetchData Could not enqueue message!"));
    EXPECT_FALSE(trigger.verifySubscriptionDest(service.cache(), Nubo::Command::UrlPath(Poco::URI("/"))));
    EXPECT_EQ(1u, service.capture->count("verifySubscriptionDest Could not enqueue message!"));
}

TEST_F(MappingSubscrTriggerTest, HandsNoWorkOverFromDeinitialiseUntilInitialise) {
    // Work queued before `deinitialise` and work handed over after it are
    // called with false; after `initialise` work runs on the worker again.
    trigger.initialise(manager);
    ac::com::runtime::testing::Latch held;
    ac::com::runtime::testing::Latch letGo;
    ASSERT_TRUE(holdWorker(held, letGo));
    Called queued;
    trigger.runWhereDataLive(piece(queued));
    trigger.deinitialise();
    Called refused;
    trigger.runWhereDataLive(piece(refused));
    trigger.initialise(manager);
    Called served;
    trigger.runWhereDataLive(piece(served));
    letGo.open();

    struct Case {
        const char* name;
        Called& called;
        bool runs;
        bool onWorker;
    } cases[] = {{"queued", queued, false, true}, {"refused", refused, false, false}, {"served", served, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.called.done.wait());
        EXPECT_EQ(c.runs, c.called.runs);
        EXPECT_EQ(c.onWorker, c.called.onWorker);
    }
}

TEST_F(MappingSubscrTriggerTest, ChangesOfTheDatabaseReachTheSubscriber) {
    trigger.initialise(manager);
    const std::string element = "/Alpha/items/" + service.first;
    SubscriptionObjectPtr s = manager.addSubscription(client.proxy, subscribeFrame(element, ",\"updatelimit\":0"));
    ASSERT_EQ(0, s->getError());
    s->setDataSource(&trigger);
    s->sendInitialUpdate(s->loadNotificationData());
    Poco::JSON::Object::Ptr first = client.next();
    ASSERT_FALSE(first.isNull());
    EXPECT_TRUE(item(first)->has("text"));

    // The application removes an attribute through the mapping data cache and
    // reports the change from its worker, where the trigger reads directly.
    EXPECT_TRUE(removeText(service.first));
    bool changed = false;
    Poco::JSON::Object::Ptr second = client.next();
    ASSERT_FALSE(second.isNull());
    EXPECT_FALSE(item(second)->has("text"));
    EXPECT_EQ(1, item(second)->getValue<int>("count"));

    // The element goes; reported from another thread, the trigger reads
    // through the worker and the subscriber is told that it has gone.
    service.handler.script("delete", {ObjectUpdated});
    ASSERT_TRUE(Nubo::Util::runOnWorker(
        service.sync(),
        [&] { changed = service.cache().updateDELETECacheInternal("Alpha", "items", service.first, {}) == 200; },
        Nubo::Util::MESSAGE_PRIO_DEFAULT, "test"));
    EXPECT_TRUE(changed);
    EXPECT_TRUE(trigger.changedElement(HttpRequest::DELETE, "Alpha", "items", service.first, nullptr));
    Poco::JSON::Object::Ptr gone = client.next();
    ASSERT_FALSE(gone.isNull());
    std::ostringstream text;
    gone->stringify(text);
    EXPECT_NE(std::string::npos, text.str().find("410")) << text.str();
    EXPECT_NE(std::string::npos, text.str().find("element has gone")) << text.str();
}

TEST_F(MappingSubscrTriggerTest, PeriodicFramesGoOnWhileTheWorkerIsBusy) {
    // A subscription of the first element needs a load for its change while
    // the worker is busy: a periodic one that noted the change, once its
    // period has come, or an on-change one held back by its limit, once the
    // limit has passed. The updater hands the load over and goes on: a
    // periodic subscription of the second element (unchanged) keeps its
    // 20 ms period meanwhile.
    trigger.initialise(manager);
    struct Case {
        const char* name;
        std::string waiting;
        std::string element;
    } cases[] = {{"periodic", ",\"interval\":50", service.first},
                 {"held back", ",\"updatelimit\":100", service.third}};
    auto start = [&](Client& c, const std::string& element, const std::string& extra) {
        SubscriptionObjectPtr s = manager.addSubscription(c.proxy, subscribeFrame("/Alpha/items/" + element, extra));
        EXPECT_EQ(0, s->getError());
        s->setDataSource(&trigger);
        s->sendInitialUpdate(s->loadNotificationData());
        EXPECT_FALSE(c.next().isNull());
    };
    Client other = connections.connect();
    start(other, service.second, ",\"interval\":20");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Client waiting = connections.connect();
        start(waiting, c.element, c.waiting);
        ASSERT_TRUE(removeText(c.element));

        ac::com::runtime::testing::Latch held;
        ac::com::runtime::testing::Latch letGo;
        ASSERT_TRUE(holdWorker(held, letGo));
        int frames = 0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        while (std::chrono::steady_clock::now() < until) {
            if (!other.next(std::chrono::milliseconds(100)).isNull()) ++frames;
        }
        letGo.open();
        EXPECT_GE(frames, 10);

        // Once the worker is free the change goes out.
        Poco::JSON::Object::Ptr frame;
        for (int i = 0; i < 100; ++i) {
            frame = waiting.next();
            if (frame.isNull() || !item(frame)->has("text")) break;
        }
        ASSERT_FALSE(frame.isNull());
        EXPECT_FALSE(item(frame)->has("text"));
        manager.removeAllSubscriptions(waiting.proxy);
    }
}

}  // namespace
