// The trigger's wiring to a manager, its change entry points, and the event
// filter it carries.

#include <gtest/gtest.h>

#include <Poco/Delegate.h>

#include "SubscriptionHandling/SubscriptionManager.h"
#include "SubscriptionHandling/SubscriptionTrigger.h"
#include "SubscriptionTestSupport.h"

namespace {

using namespace service_testing;
using Nubo::Command::HttpRequest;
using Nubo::Command::UrlPath;
using Nubo::Service::SubscriptionAddedEventPayload;
using Nubo::Service::SubscriptionManager;
using Nubo::Service::SubscriptionRemovedEventPayload;

const std::string UUID = "1e4c6a80-0000-1000-8000-00aabbccddee";
const std::string RESOURCE = "/Time/times";
const std::string ELEMENT = "/Time/times/" + UUID;

struct Listener {
    std::atomic<int> added{0};
    std::atomic<int> removed{0};
    void onAdded(SubscriptionAddedEventPayload&) { ++added; }
    void onRemoved(SubscriptionRemovedEventPayload&) { ++removed; }
};

class SubscriptionTriggerTest : public ::testing::Test {
protected:
    testing_support::ScopedCapture capture;
    FakeDataSource source;
    Connections connections;
    Client client = connections.connect();
    SubscriptionManager manager;
    // Unhooks itself from the manager when destroyed: declared after it.
    TestTrigger trigger{source};
};

TEST_F(SubscriptionTriggerTest, ChangesReachElementAndResourceSubscriptions) {
    EXPECT_FALSE(trigger.changedElement(HttpRequest::POST, "Time", "times", UUID, nullptr));
    EXPECT_EQ(capture->count("SubscriptionManager not available."), 1u);
    trigger.initialise(manager);
    source.set(ELEMENT, R"({"v":1})");
    source.set(RESOURCE, R"([{"id":"1"}])");
    for (const std::string& event : {ELEMENT, RESOURCE}) {
        SubscriptionObjectPtr s = manager.addSubscription(client.proxy, subscribeFrame(event, ",\"updatelimit\":0"));
        s->setDataSource(&trigger);
        s->sendInitialUpdate(s->loadNotificationData());
        ASSERT_FALSE(client.next().isNull());
    }
    EXPECT_EQ(trigger.checked, 2);
    const int element = source.fetches(ELEMENT);
    const int resource = source.fetches(RESOURCE);
    EXPECT_TRUE(trigger.changedElement(HttpRequest::POST, "Time", "times", UUID, nullptr));
    EXPECT_EQ(source.fetches(ELEMENT), element + 1);
    EXPECT_EQ(source.fetches(RESOURCE), resource + 1);
    EXPECT_TRUE(trigger.changedResourceCollection(HttpRequest::POST, "Time", "times", nullptr));
    EXPECT_EQ(source.fetches(RESOURCE), resource + 2);
    EXPECT_EQ(capture->count("changedElement POST on Element: Time.times." + UUID), 2u);
}

TEST_F(SubscriptionTriggerTest, InitialiseOnceDeinitialiseUnhooks) {
    SubscriptionManager other;
    trigger.initialise(manager);
    trigger.initialise(other);
    manager.addSubscription(client.proxy, subscribeFrame(ELEMENT));
    other.addSubscription(client.proxy, subscribeFrame(ELEMENT));
    EXPECT_EQ(trigger.checked, 1);
    trigger.deinitialise();
    trigger.deinitialise();
    manager.addSubscription(client.proxy, subscribeFrame(ELEMENT));
    EXPECT_EQ(trigger.checked, 1);
    EXPECT_FALSE(trigger.changedElement(HttpRequest::POST, "Time", "times", UUID, nullptr));
    Nubo::Service::SubscriptionObject* none = nullptr;
    trigger.sendUpdate(none);
}

TEST_F(SubscriptionTriggerTest, FilterPassesEventsOfItsPathOnly) {
    Listener listener;
    auto onAdded = Poco::delegate(&listener, &Listener::onAdded);
    auto onRemoved = Poco::delegate(&listener, &Listener::onRemoved);
    EXPECT_TRUE(trigger.registerEvent(UrlPath(RESOURCE), onAdded));
    EXPECT_FALSE(trigger.registerEvent(UrlPath(RESOURCE), onAdded));
    EXPECT_EQ(capture->count("duplicate event-filter registration of addition for URI: \"" + RESOURCE + "\""), 1u);
    EXPECT_TRUE(trigger.registerEvent(UrlPath(ELEMENT), onAdded));
    EXPECT_TRUE(trigger.registerEvent(UrlPath(RESOURCE), onRemoved));
    EXPECT_FALSE(trigger.registerEvent(UrlPath(), onRemoved));
    EXPECT_EQ(capture->count("can't register event-filter of removal for invalid URI: "), 1u);
    EXPECT_TRUE(trigger.removeEvent(UrlPath(ELEMENT), onAdded));
    EXPECT_FALSE(trigger.removeEvent(UrlPath(ELEMENT), onAdded));

    trigger.initialise(manager);
    manager.addSubscription(client.proxy, subscribeFrame(RESOURCE));
    manager.addSubscription(client.proxy, subscribeFrame(RESOURCE + "?$fields=v"));
    manager.addSubscription(client.proxy, subscribeFrame(ELEMENT));
    EXPECT_EQ(listener.added, 2);
    manager.removeAllSubscriptions(client.proxy);
    EXPECT_EQ(listener.removed, 2);

    trigger.deinitialise();
    manager.addSubscription(client.proxy, subscribeFrame(RESOURCE));
    EXPECT_EQ(listener.added, 2);
}

}  // namespace
