// The application's subscription trigger: it needs its data cache, serves
// the subscriptions from it, the data cache's inter-thread writes reach a
// real WebSocket subscriber through it, and work it handed to the worker
// sees it whole while it is destroyed.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>

#include <Poco/UUIDGenerator.h>

#include "SubscriptionHandling/SubscriptionManager.h"
#include "SubscriptionTestSupport.h"
#include "ZDTestSupport.h"
#include "ac/com/runtime/testing_sync.h"

namespace {

using namespace zd_testing;
using namespace service_testing;
using Nubo::ZDService::SubscrTriggerZDService;
using net_testing::Registered;

TEST(SubscrTriggerZDServiceConstructionTest, NeedsItsDataCache) {
    Nubo::Util::MessageSync sync;
    try {
        SubscrTriggerZDService trigger(sync, nullptr);
        FAIL() << "constructed without data cache";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ("mandatory dependency to JSONDataCache is null", e.what());
    }
}

/// One subscriber of Alpha's port on a loopback WebSocket connection.
class SubscrTriggerZDServiceTest : public ZDCacheFixture {
protected:
    SubscrTriggerZDServiceTest() {
        // The subscriber's connection arrives on the WebSocket server's port:
        // serve Alpha there.
        onWorker([this] { cache.selectService("Alpha")->setPort(client.socket.peerAddress().port()); });
        trigger->initialise(manager);
    }
    ~SubscrTriggerZDServiceTest() override { trigger->deinitialise(); }

    Connections connections;
    Client client = connections.connect();
    Nubo::Service::SubscriptionManager manager;
    Poco::SharedPtr<SubscrTriggerZDService> trigger = new SubscrTriggerZDService(sync, &cache);
    Registered<SubscrTriggerZDService> registered{trigger};
};

TEST_F(SubscrTriggerZDServiceTest, ServesFromTheCacheItWasGiven) {
    EXPECT_EQ(&cache, trigger->getDataCache());
    const std::string uuid = Poco::UUIDGenerator::defaultGenerator().createRandom().toString();
    ASSERT_TRUE(cache.createXObjectByIPC("Alpha", "items", json("{\"id\":\"" + uuid + "\",\"count\":1}")));
    // The admission check reads the database through the trigger's cache.
    SubscriptionObjectPtr known = manager.addSubscription(client.proxy, subscribeFrame("/Alpha/items/" + uuid));
    EXPECT_EQ(0, known->getError());
    const std::string other = Poco::UUIDGenerator::defaultGenerator().createRandom().toString();
    SubscriptionObjectPtr unknown = manager.addSubscription(client.proxy, subscribeFrame("/Alpha/items/" + other));
    EXPECT_EQ(404, unknown->getError());
}

TEST_F(SubscrTriggerZDServiceTest, InterThreadWritesReachTheSubscriber) {
    const std::string uuid = Poco::UUIDGenerator::defaultGenerator().createRandom().toString();
    ASSERT_TRUE(cache.createXObjectByIPC("Alpha", "items", json("{\"id\":\"" + uuid + "\",\"count\":1}")));
    SubscriptionObjectPtr s =
        manager.addSubscription(client.proxy, subscribeFrame("/Alpha/items/" + uuid, ",\"updatelimit\":0"));
    ASSERT_EQ(0, s->getError());
    // As the WebSocket subsystem does: the trigger is the data source, and
    // the subscriber first gets the current data.
    s->setDataSource(trigger.get());
    s->sendInitialUpdate(s->loadNotificationData());
    ASSERT_FALSE(client.next().isNull());

    ASSERT_TRUE(cache.updateXObjectByIPC("Alpha", "items", json("{\"id\":\"" + uuid + "\",\"count\":2}")));
    Poco::JSON::Object::Ptr changed = client.next();
    ASSERT_FALSE(changed.isNull());
    std::ostringstream text;
    changed->stringify(text);
    EXPECT_NE(std::string::npos, text.str().find("\"count\":2")) << text.str();

    ASSERT_TRUE(cache.deleteXObjectByIPC("Alpha", "items", uuid));
    Poco::JSON::Object::Ptr gone = client.next();
    ASSERT_FALSE(gone.isNull());
    std::ostringstream goneText;
    gone->stringify(goneText);
    EXPECT_NE(std::string::npos, goneText.str().find("element has gone")) << goneText.str();
}

/// The trigger alone, made and destroyed by the test.
using SubscrTriggerZDServiceDestructionTest = ZDCacheFixture;

TEST_F(SubscrTriggerZDServiceDestructionTest, WorkRunningOnTheWorkerSeesTheWholeTriggerWhileItIsDestroyed) {
    // The work is held running while the destruction begins on another
    // thread, then watches the trigger's data cache for a while: it stays
    // the one given until the work has ended.
    ac::com::runtime::testing::Latch running;
    ac::com::runtime::testing::Latch letGo;
    ac::com::runtime::testing::Latch destroying;
    std::atomic<bool> ran{false};
    std::atomic<bool> sawOther{false};
    std::unique_ptr<SubscrTriggerZDService> owned(new SubscrTriggerZDService(sync, &cache));
    // Seen as the base's loads see it.
    const Nubo::Mapping::MappingServiceSubscrTrigger* const trigger = owned.get();
    trigger->runWhereDataLive([&](bool runs) {
        if (!runs) return;
        ran = true;
        running.open();
        letGo.wait(std::chrono::seconds(10));
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
        while (std::chrono::steady_clock::now() < until) {
            if (trigger->getDataCache() != &cache) {
                sawOther = true;
                break;
            }
        }
    });
    ASSERT_TRUE(running.wait());
    auto destroyed = std::async(std::launch::async, [&] {
        destroying.open();
        owned.reset();
    });
    ASSERT_TRUE(destroying.wait());
    letGo.open();
    ASSERT_EQ(std::future_status::ready, destroyed.wait_for(std::chrono::seconds(5)));
    EXPECT_TRUE(ran);
    EXPECT_FALSE(sawOther);
}

}  // namespace
