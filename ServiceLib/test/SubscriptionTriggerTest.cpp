// The trigger's wiring to a manager, its change entry points, and the event
// filter it carries.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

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

// Counts the addition and removal payloads that pass the trigger's event filter.
struct Listener {
    std::atomic<int> added{0};
    std::atomic<int> removed{0};
    void onAdded(SubscriptionAddedEventPayload&) { ++added; }
    void onRemoved(SubscriptionRemovedEventPayload&) { ++removed; }
};

class SubscriptionTriggerTest : public ::testing::Test {
protected:
    testing_support::ScopedCapture capture;
    // `source` comes before the trigger, which is built from it.
    FakeDataSource source;
    Connections connections;
    Client client = connections.connect();
    SubscriptionManager manager;
    // Unhooks itself from the manager when destroyed: declared after it.
    TestTrigger trigger{source};
};

TEST_F(SubscriptionTriggerTest, ChangesReachElementAndResourceSubscriptions) {
    // Without a manager, a change is refused and logged once.
    EXPECT_FALSE(trigger.changedElement(HttpRequest::POST, "Time", "times", UUID, nullptr));
    EXPECT_EQ(capture->count("SubscriptionManager not available."), 1u);
    trigger.initialise(manager);
    source.set(ELEMENT, R"({"v":1})");
    source.set(RESOURCE, R"([{"id":"1"}])");
    for (const std::string& event : {ELEMENT, RESOURCE}) {
        // Each subscription gets the trigger as its data source and sends its initial update;
        // `client.next()` consumes the frame it produced.
        SubscriptionObjectPtr s = manager.addSubscription(client.proxy, subscribeFrame(event, ",\"updatelimit\":0"));
        s->setDataSource(&trigger);
        s->sendInitialUpdate(s->loadNotificationData());
        ASSERT_FALSE(client.next().isNull());
    }
    // The trigger admitted both subscriptions.
    EXPECT_EQ(trigger.checked, 2);
    // Fetch counts are taken after the initial loads, so only fetches caused by later changes are
    // compared.
    const int element = source.fetches(ELEMENT);
    const int resource = source.fetches(RESOURCE);
    EXPECT_TRUE(trigger.changedElement(HttpRequest::POST, "Time", "times", UUID, nullptr));
    // An element change refetches the element and its resource, each once. The later collection
    // change refetches only the resource.
    EXPECT_EQ(source.fetches(ELEMENT), element + 1);
    EXPECT_EQ(source.fetches(RESOURCE), resource + 1);
    EXPECT_TRUE(trigger.changedResourceCollection(HttpRequest::POST, "Time", "times", nullptr));
    EXPECT_EQ(source.fetches(RESOURCE), resource + 2);
    // The log line appears twice because changedElement ran both before initialise and after it.
    EXPECT_EQ(capture->count("changedElement POST on Element: Time.times." + UUID), 2u);
}

TEST_F(SubscriptionTriggerTest, InitialiseOnceDeinitialiseUnhooks) {
    SubscriptionManager other;
    trigger.initialise(manager);
    // The second initialise is ignored: a subscription added to `other` never reaches the trigger,
    // so `checked` stays 1.
    trigger.initialise(other);
    manager.addSubscription(client.proxy, subscribeFrame(ELEMENT));
    other.addSubscription(client.proxy, subscribeFrame(ELEMENT));
    EXPECT_EQ(trigger.checked, 1);
    trigger.deinitialise();
    // A repeated deinitialise is accepted. Afterwards the manager no longer consults the trigger,
    // and changes are refused.
    trigger.deinitialise();
    manager.addSubscription(client.proxy, subscribeFrame(ELEMENT));
    EXPECT_EQ(trigger.checked, 1);
    EXPECT_FALSE(trigger.changedElement(HttpRequest::POST, "Time", "times", UUID, nullptr));
    Nubo::Service::SubscriptionObject* none = nullptr;
    // A null subscription is passed after deinitialise; the test only requires the call to return.
    trigger.sendUpdate(none);
}

TEST_F(SubscriptionTriggerTest, FilterPassesEventsOfItsPathOnly) {
    Listener listener;
    auto onAdded = Poco::delegate(&listener, &Listener::onAdded);
    auto onRemoved = Poco::delegate(&listener, &Listener::onRemoved);
    EXPECT_TRUE(trigger.registerEvent(UrlPath(RESOURCE), onAdded));
    // A second registration for the same path and kind is refused and logged. The same path with
    // the other kind, the removal, is accepted.
    EXPECT_FALSE(trigger.registerEvent(UrlPath(RESOURCE), onAdded));
    EXPECT_EQ(capture->count("duplicate event-filter registration of addition for URI: \"" + RESOURCE + "\""), 1u);
    EXPECT_TRUE(trigger.registerEvent(UrlPath(ELEMENT), onAdded));
    EXPECT_TRUE(trigger.registerEvent(UrlPath(RESOURCE), onRemoved));
    // An empty UrlPath is refused and logged.
    EXPECT_FALSE(trigger.registerEvent(UrlPath(), onRemoved));
    EXPECT_EQ(capture->count("can't register event-filter of removal for invalid URI: "), 1u);
    EXPECT_TRUE(trigger.removeEvent(UrlPath(ELEMENT), onAdded));
    // Removing the element filter works once; the second removal finds nothing.
    EXPECT_FALSE(trigger.removeEvent(UrlPath(ELEMENT), onAdded));

    trigger.initialise(manager);
    manager.addSubscription(client.proxy, subscribeFrame(RESOURCE));
    manager.addSubscription(client.proxy, subscribeFrame(RESOURCE + "?$fields=v"));
    manager.addSubscription(client.proxy, subscribeFrame(ELEMENT));
    // Both RESOURCE subscriptions pass whatever their query. ELEMENT's addition filter was
    // removed, so its subscription is not counted.
    EXPECT_EQ(listener.added, 2);
    manager.removeAllSubscriptions(client.proxy);
    // Only the RESOURCE removal filter is registered, so two of the three removals reach the
    // listener.
    EXPECT_EQ(listener.removed, 2);

    trigger.deinitialise();
    manager.addSubscription(client.proxy, subscribeFrame(RESOURCE));
    // Once deinitialised, additions no longer reach the listener.
    EXPECT_EQ(listener.added, 2);
}

/// Admits subscriptions as the service database's trigger does: on any thread
/// but the data worker's, the check waits for the worker. Here the worker is
/// the thread that runs a change, and the check waits (at most 3 s) until
/// that change was handled.
class WaitingForTheWorker : public TestTrigger {
public:
    using TestTrigger::TestTrigger;

    /// From now on, a check on another thread than `worker` waits.
    void arm(std::thread::id worker) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_worker = worker;
        m_armed = true;
    }
    // Lets the worker wait until another thread's check is blocked. It returns false after 3 s
    // without one.
    bool waitUntilVerifying() {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(3), [this] { return m_verifying; });
    }
    // Wakes the blocked check, which then goes on to the base check.
    void changeHandled() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_handled = true;
        m_changed.notify_all();
    }
    bool waitedInVain() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_waitedInVain;
    }

    void checkNewSubscription(Nubo::Service::SubscriptionSubscribingEventPayload& payload) override {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            // Only a check on a thread other than the worker's waits, and only once armed. A check
            // made on the worker itself goes straight on.
            if (m_armed && std::this_thread::get_id() != m_worker) {
                m_verifying = true;
                m_changed.notify_all();
                // wait_for releases `m_mutex` while waiting, so the worker can call changeHandled.
                // A timeout is recorded in `m_waitedInVain`.
                m_waitedInVain = !m_changed.wait_for(lock, std::chrono::seconds(3), [this] { return m_handled; });
            }
        }
        // Runs after the lock is released, so the base check never holds `m_mutex`.
        TestTrigger::checkNewSubscription(payload);
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::thread::id m_worker;
    bool m_armed = false;
    bool m_verifying = false;
    bool m_handled = false;
    bool m_waitedInVain = false;
};

TEST(SubscriptionTriggerConcurrency, AnAutomaticSubscriptionOnTheWorkerGoesOnWhileAnotherThreadVerifies) {
    testing_support::ScopedCapture capture;
    FakeDataSource source;
    Connections connections;
    Client automatic = connections.connect();
    Client other = connections.connect();
    SubscriptionManager manager;
    WaitingForTheWorker trigger{source};
    trigger.initialise(manager);
    // The resource lists one entry whose uri is ELEMENT. With autosubscribe, a change of the
    // resource subscribes that element for `automatic`.
    source.set(RESOURCE, "[{\"id\":\"1\",\"uri\":\"" + ELEMENT + "\"}]");
    source.set(ELEMENT, R"({"v":1})");
    SubscriptionObjectPtr resource =
        manager.addSubscription(automatic.proxy, subscribeFrame(RESOURCE, ",\"autosubscribe\":true"));
    ASSERT_EQ(resource->getError(), 0);
    resource->setDataSource(&trigger);

    // The worker handles a change of the resource, which subscribes its
    // element for the autosubscribing client, while this thread's own
    // subscription is being verified.
    std::thread worker([&] {
        // The change runs on the worker only once this thread's check is blocked. It is handled
        // even if that wait timed out.
        if (trigger.waitUntilVerifying()) {
            Poco::JSON::Object::Ptr created = parseObject(R"({"id":"1"})");
            manager.checkSubscriptions(HttpRequest::POST, Nubo::Command::RequestBase(UrlPath(RESOURCE)), created.get());
        }
        // Runs in every case, so this thread's check is never left waiting until its timeout.
        trigger.changeHandled();
    });
    // Arming after the thread starts is fine, because the worker waits until a check is blocked,
    // and that only happens once armed.
    trigger.arm(worker.get_id());
    SubscriptionObjectPtr own = manager.addSubscription(other.proxy, subscribeFrame(ELEMENT));
    worker.join();

    // The check is true only if the worker handled its change, including its own automatic
    // subscription's check, while this thread's check was still waiting.
    EXPECT_FALSE(trigger.waitedInVain()) << "the worker's automatic subscription waited for this thread's check";
    EXPECT_EQ(own->getError(), 0);
    // `automatic` holds the resource plus the auto-subscribed element. `checked` 3 counts the
    // resource, `own` and the automatic element.
    EXPECT_EQ(manager.getSubscriptionCount(automatic.proxy), 2u);
    EXPECT_EQ(manager.getSubscriptionCount(other.proxy), 1u);
    EXPECT_EQ(trigger.checked, 3);
}

}  // namespace
