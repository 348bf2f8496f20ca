// Start and stop of a NuBo service as a whole.

#include <gtest/gtest.h>

#include <Poco/Delegate.h>

#include "ApplicationServices.h"
#include "Service/GenericServiceBootstrap.h"
#include "SubscriptionTestSupport.h"

namespace {

using namespace service_testing;
using Nubo::Net::ClientConnectionManager;
using Nubo::Net::WebsocketConnectionManager;
using Nubo::Service::ServiceNotifications;
using Nubo::Service::SubscriptionTrigger;

// Looks the type up by the address of its type_info in the application-wide locator; the tests use
// it to see which services a start registered and a stop removed.
bool registered(const std::type_info& type) { return ApplicationServices::getLocator()->contains(&type); }

// A bootstrap whose hooks are scripted by its public fields and counted, so a test can make a
// start or a stop fail and see how often each hook ran.
class TestBootstrap : public Nubo::Service::GenericServiceBootstrap {
public:
    bool startResult = true;
    bool stopResult = true;
    bool withTrigger = true;
    int starts = 0;
    int stops = 0;
    FakeDataSource source;

protected:
    bool startupImpl() override {
        ++starts;
        return startResult;
    }
    bool shutdownImpl() override {
        ++stops;
        return stopResult;
    }
    // With withTrigger false this returns a null pointer, which NoTriggerNoStart expects startup
    // to reject with an assertion exception.
    Poco::SharedPtr<SubscriptionTrigger> createSubscriptionInterface() override {
        if (!withTrigger) return Poco::SharedPtr<SubscriptionTrigger>();
        return new TestTrigger(source);
    }
};

// Counts the service's started and stopping notifications, as wired up by listen.
struct Notified {
    int started = 0;
    int stopping = 0;
    void onStarted(const void*) { ++started; }
    void onStopping(const void*) { ++stopping; }
};

class GenericServiceBootstrapTest : public ::testing::Test {
protected:
    // Must be called before startup for the first serviceStarted to be counted; the delegates
    // point at the fixture's notified, which outlives the bootstrap declared in each test body.
    void listen(TestBootstrap& bootstrap) {
        bootstrap.getNotifications()->serviceStarted += Poco::delegate(&notified, &Notified::onStarted);
        bootstrap.getNotifications()->serviceStopping += Poco::delegate(&notified, &Notified::onStopping);
    }

    testing_support::ScopedCapture capture;
    Notified notified;
};

TEST_F(GenericServiceBootstrapTest, StartStopAndTheLocator) {
    TestBootstrap bootstrap;
    listen(bootstrap);
    // A shutdown before any startup is expected to succeed without calling shutdownImpl and
    // without a stopping notification.
    EXPECT_TRUE(bootstrap.shutdown());
    EXPECT_EQ(notified.stopping, 0);
    EXPECT_EQ(bootstrap.stops, 0);

    ASSERT_TRUE(bootstrap.startup());
    EXPECT_EQ(notified.started, 1);
    EXPECT_TRUE(registered(typeid(ClientConnectionManager)));
    EXPECT_TRUE(registered(typeid(WebsocketConnectionManager)));
    EXPECT_TRUE(registered(typeid(SubscriptionTrigger)));
    EXPECT_NE(dynamic_cast<Nubo::Util::SimpleErrorHandler*>(Poco::ErrorHandler::get()), nullptr);
    // Kept so that it can be compared with the subsystem of the second start, which must be a new
    // object.
    auto firstSubsystem = bootstrap.getWebsocketSubsystem();

    ASSERT_TRUE(bootstrap.shutdown());
    EXPECT_EQ(notified.stopping, 1);
    EXPECT_FALSE(registered(typeid(ClientConnectionManager)));
    EXPECT_FALSE(registered(typeid(WebsocketConnectionManager)));
    EXPECT_FALSE(registered(typeid(SubscriptionTrigger)));
    // ServiceNotifications stays registered after shutdown while the bootstrap lives;
    // FailedStartRollsBack expects it gone once the bootstrap is destroyed.
    EXPECT_TRUE(registered(typeid(ServiceNotifications)));

    ASSERT_TRUE(bootstrap.startup());
    EXPECT_NE(bootstrap.getWebsocketSubsystem().get(), firstSubsystem.get());
    ASSERT_TRUE(bootstrap.shutdown());
}

TEST_F(GenericServiceBootstrapTest, FailedStartRollsBack) {
    {
        TestBootstrap bootstrap;
        listen(bootstrap);
        bootstrap.startResult = false;
        EXPECT_FALSE(bootstrap.startup());
        // The failing startupImpl is expected to be followed by exactly one shutdownImpl, and the
        // later explicit shutdown must not add another.
        EXPECT_EQ(bootstrap.stops, 1);
        EXPECT_EQ(notified.started, 0);
        EXPECT_TRUE(bootstrap.getWebsocketSubsystem().isNull());
        EXPECT_FALSE(registered(typeid(SubscriptionTrigger)));
        EXPECT_EQ(capture->count("Service startup failed"), 1u);
        EXPECT_TRUE(bootstrap.shutdown());
        EXPECT_EQ(bootstrap.stops, 1);
    }
    EXPECT_FALSE(registered(typeid(ServiceNotifications)));
    // Erased here so that the application-wide locator does not carry a ClientConnectionManager
    // into later tests.
    ApplicationServices::getLocator()->erase(&typeid(ClientConnectionManager));
}

TEST_F(GenericServiceBootstrapTest, NoTriggerNoStart) {
    TestBootstrap bootstrap;
    bootstrap.withTrigger = false;
    EXPECT_THROW(bootstrap.startup(), Poco::AssertionViolationException);
    EXPECT_EQ(capture->count("Unable to start service without SubscriptionInterface"), 1u);
    ApplicationServices::getLocator()->erase(&typeid(ClientConnectionManager));
}

TEST_F(GenericServiceBootstrapTest, FailedStopKeepsRunningAndIsSafeToRelease) {
    // Held past the bootstrap's scope, so that after the release the test can check that its
    // signals have no delegates left.
    Poco::SharedPtr<WebsocketConnectionManager> connections;
    {
        TestBootstrap bootstrap;
        ASSERT_TRUE(bootstrap.startup());
        connections = bootstrap.getWebsocketSubsystem()->getConnectionManager();
        // Only the stop is made to fail, so the service is expected to remain started and log the
        // failure once.
        bootstrap.stopResult = false;
        EXPECT_FALSE(bootstrap.shutdown());
        EXPECT_TRUE(bootstrap.isStarted());
        EXPECT_EQ(capture->count("Service shutdown failed"), 1u);
    }
    // Released still wired: the subsystem unhooked itself on the way.
    EXPECT_TRUE(connections->socketDataAvailable.empty());
    EXPECT_TRUE(connections->socketClosed.empty());
    EXPECT_TRUE(connections->socketReleased.empty());
    ApplicationServices::getLocator()->erase(&typeid(ClientConnectionManager));
}

TEST_F(GenericServiceBootstrapTest, ForeignErrorHandlerStays) {
    // A handler installed before startup must stay in place through start, stop and release; the
    // one found before is put back at the end.
    Poco::ErrorHandler foreign;
    Poco::ErrorHandler* before = Poco::ErrorHandler::set(&foreign);
    {
        TestBootstrap bootstrap;
        ASSERT_TRUE(bootstrap.startup());
        EXPECT_EQ(Poco::ErrorHandler::get(), &foreign);
        ASSERT_TRUE(bootstrap.shutdown());
    }
    EXPECT_EQ(Poco::ErrorHandler::get(), &foreign);
    Poco::ErrorHandler::set(before);
}

}  // namespace
