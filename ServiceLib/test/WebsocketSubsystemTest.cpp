// Initialization, the root locator entries and unhooking of the WebSocket
// subsystem.

#include <gtest/gtest.h>

#include <thread>

#include "ApplicationServices.h"
#include "WebsocketServiceSupport.h"

namespace {

using namespace service_testing;
using Nubo::Net::WebsocketConnectionManager;
using Nubo::Service::SubscriptionTrigger;
using Nubo::Service::WebsocketSubsystem;
using ac::com::runtime::testing::Latch;

bool registered(const std::type_info& type) { return ApplicationServices::getLocator()->contains(&type); }

/// Where a fetch waits, and what the test sees of the trigger; outlives it.
struct FetchGate {
    Latch entered;
    Latch open;
    Latch triggerGone;
};

/// A trigger whose fetches wait at the gate, and that reads its own member
/// after the wait: a fetch still running when the trigger is freed shows up
/// under the address sanitizer.
class GatedTrigger : public SubscriptionTrigger {
public:
    explicit GatedTrigger(FetchGate& gate) : m_gate(gate) {}
    ~GatedTrigger() override { m_gate.triggerGone.open(); }

    bool fetchData(const Nubo::Service::SubscriptionRequest&, WebSocketResponseObject&) const override {
        FetchGate& gate = m_gate;
        gate.entered.open();
        gate.open.wait();
        return m_answer;
    }
    void checkNewSubscription(Nubo::Service::SubscriptionSubscribingEventPayload&) override {}

private:
    FetchGate& m_gate;
    bool m_answer = true;
};

class WebsocketSubsystemTest : public ::testing::Test {
protected:
    testing_support::ScopedCapture capture;
    FakeDataSource source;
};

TEST_F(WebsocketSubsystemTest, InitializeOnceAndOnlyOnePerProcess) {
    Poco::SharedPtr<WebsocketSubsystem> first = WebsocketSubsystem::create(new TestTrigger(source), nullptr);
    EXPECT_TRUE(first->initializeSystem());
    Poco::SharedPtr<WebsocketConnectionManager> connections = first->getConnectionManager();
    EXPECT_TRUE(first->initializeSystem());
    EXPECT_EQ(first->getConnectionManager().get(), connections.get());
    EXPECT_EQ(connections->socketDataAvailable.empty(), false);
    EXPECT_FALSE(connections->socketReleased.empty());

    Poco::SharedPtr<WebsocketSubsystem> second = WebsocketSubsystem::create(new TestTrigger(source), nullptr);
    EXPECT_THROW(second->initializeSystem(), Poco::AssertionViolationException);

    first->uninitializeSystem();
    EXPECT_FALSE(first->isInitialized());
    EXPECT_FALSE(registered(typeid(SubscriptionTrigger)));
    EXPECT_FALSE(registered(typeid(WebsocketConnectionManager)));
    EXPECT_TRUE(connections->socketDataAvailable.empty());
    EXPECT_TRUE(connections->socketClosed.empty());
    EXPECT_TRUE(connections->socketReleased.empty());

    EXPECT_TRUE(first->initializeSystem());
    EXPECT_NE(first->getConnectionManager().get(), connections.get());
    first->uninitializeSystem();
}

TEST_F(WebsocketSubsystemTest, UsesAConnectionManagerRegisteredBefore) {
    Poco::SharedPtr<WebsocketConnectionManager> existing(new WebsocketConnectionManager());
    ApplicationServices::getLocator()->insert(&typeid(WebsocketConnectionManager), existing);
    Poco::SharedPtr<WebsocketSubsystem> subsystem = WebsocketSubsystem::create(new TestTrigger(source), nullptr);
    ASSERT_TRUE(subsystem->initializeSystem());
    EXPECT_EQ(subsystem->getConnectionManager().get(), existing.get());
    subsystem->uninitializeSystem();
    EXPECT_FALSE(registered(typeid(WebsocketConnectionManager)));
}

TEST_F(WebsocketSubsystemTest, WithoutTriggerDisabled) {
    Poco::SharedPtr<WebsocketSubsystem> subsystem = WebsocketSubsystem::create(nullptr, nullptr);
    EXPECT_FALSE(subsystem->initializeSystem());
    EXPECT_EQ(capture->count("Subscription subsystem is disabled."), 1u);
    EXPECT_FALSE(subsystem->isInitialized());
    subsystem.reset();
    ApplicationServices::getLocator()->erase(&typeid(WebsocketConnectionManager));
}

TEST_F(WebsocketSubsystemTest, DefaultFactoryWithoutSourceRefuses) {
    Nubo::Service::DefaultSubscriptionDelegateFactory factory(nullptr);
    EXPECT_THROW(factory.getSource(), Poco::BugcheckException);
}

TEST_F(WebsocketSubsystemTest, ReleasedWhileInitializedUnhooksItself) {
    Poco::SharedPtr<WebsocketSubsystem> subsystem = WebsocketSubsystem::create(new TestTrigger(source), nullptr);
    ASSERT_TRUE(subsystem->initializeSystem());
    Poco::SharedPtr<WebsocketConnectionManager> connections = subsystem->getConnectionManager();
    subsystem.reset();
    EXPECT_TRUE(connections->socketDataAvailable.empty());
    EXPECT_TRUE(connections->socketClosed.empty());
    EXPECT_TRUE(connections->socketReleased.empty());
    EXPECT_FALSE(registered(typeid(SubscriptionTrigger)));
}

TEST_F(WebsocketSubsystemTest, ReleasedWhileTheUpdaterFetchesKeepsTheTriggerUntilTheFetchEnds) {
    FetchGate gate;
    GatedTrigger* trigger = new GatedTrigger(gate);
    // The subsystem holds the only share of the trigger.
    Poco::SharedPtr<WebsocketSubsystem> subsystem =
        WebsocketSubsystem::create(Poco::SharedPtr<SubscriptionTrigger>(trigger), nullptr);
    ASSERT_TRUE(subsystem->initializeSystem());
    Connections connections;
    Client client = connections.connect();
    {
        Poco::SharedPtr<Nubo::Service::SubscriptionManager> manager = subsystem->getSubscriptionManager();
        SubscriptionObjectPtr s = manager->addSubscription(
            client.proxy, subscribeFrame("/S/R/1e4c6a80-0000-1000-8000-00aabbccdd01", ",\"updatelimit\":0"));
        ASSERT_EQ(s->getError(), 0);
        s->setDataSource(trigger);
        // Before the first frame: the change goes to the updater, whose
        // attempt after the first frame loads the data from the trigger and
        // waits there.
        s->subscribedDataChanged(FramePtr());
        s->sendInitialUpdate(FramePtr(new WebSocketResponseObject(*s)));
    }
    ASSERT_TRUE(gate.entered.wait());

    std::atomic<bool> released{false};
    std::thread releasing([&] {
        subsystem.reset();
        released = true;
    });
    // The release goes as far as it can while the fetch waits: up to the
    // trigger, or up to the manager, which cannot end before the fetch does.
    const auto gone = [&] { return gate.triggerGone.wait(std::chrono::milliseconds(0)); };
    EXPECT_TRUE(eventually([&] { return gone() || capture->count("SubscriptionUpdater::clear") > 0; }));
    EXPECT_FALSE(gone()) << "the trigger went while its fetch was still running";
    gate.open.open();
    EXPECT_TRUE(eventually([&] { return released.load(); }, std::chrono::seconds(5)));
    releasing.join();
    EXPECT_TRUE(gone());
}

}  // namespace
