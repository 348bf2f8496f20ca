// The application's subscription trigger: it needs its data cache, serves
// the subscriptions from it, and the data cache's inter-thread writes reach
// a real WebSocket subscriber through it.

#include <gtest/gtest.h>

#include <stdexcept>

#include <Poco/UUIDGenerator.h>

#include "SubscriptionHandling/SubscriptionManager.h"
#include "SubscriptionTestSupport.h"
#include "ZDTestSupport.h"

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

}  // namespace
