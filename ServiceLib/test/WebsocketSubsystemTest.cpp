// Initialization, the root locator entries and unhooking of the WebSocket
// subsystem.

#include <gtest/gtest.h>

#include "ApplicationServices.h"
#include "WebsocketServiceSupport.h"

namespace {

using namespace service_testing;
using Nubo::Net::WebsocketConnectionManager;
using Nubo::Service::SubscriptionTrigger;
using Nubo::Service::WebsocketSubsystem;

bool registered(const std::type_info& type) { return ApplicationServices::getLocator()->contains(&type); }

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

    Poco::SharedPtr<WebsocketSubsystem> second = WebsocketSubsystem::create(new TestTrigger(source), nullptr);
    EXPECT_THROW(second->initializeSystem(), Poco::AssertionViolationException);

    first->uninitializeSystem();
    EXPECT_FALSE(first->isInitialized());
    EXPECT_FALSE(registered(typeid(SubscriptionTrigger)));
    EXPECT_FALSE(registered(typeid(WebsocketConnectionManager)));
    EXPECT_TRUE(connections->socketDataAvailable.empty());
    EXPECT_TRUE(connections->socketClosed.empty());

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
    EXPECT_FALSE(registered(typeid(SubscriptionTrigger)));
}

}  // namespace
