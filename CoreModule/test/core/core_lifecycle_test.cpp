// Set-up, life cycle, client wiring and status events of the core.

#include <gtest/gtest.h>

#include <stdexcept>

#include "CoreTestHarness.h"

namespace hora::test {
namespace {

using Level = zd::log::LogLevel;

/// A state manager whose storage fails.
class FailingStateManager : public InMemoryStateManager {
public:
    // Both overrides throw, so loading during initialize and persisting during stop each take
    // their error path. The exception text is checked inside the logged message.
    void loadState() override { throw std::runtime_error("storage unreadable"); }
    void persistState() override { throw std::runtime_error("storage full"); }
};

// Each case changes one dependency of a fresh harness. initialize must succeed only when every
// required interface is usable, and each failing case logs exactly one ERROR "RequiredInterfaces
// failed".
TEST(CoreSetUpTest, RequiredInterfaces) {
    struct Case {
        const char* name;
        std::function<void(CoreHarness&)> change;
        bool initializes;
    };
    const std::vector<Case> cases = {
        {"all set", [](CoreHarness&) {}, true},
        {"no KAPS validator", [](CoreHarness& h) { h.core->setKapsValidator(nullptr); }, false},
        {"no timer manager", [](CoreHarness& h) { h.core->setTimerManager(nullptr); }, false},
        {"a receiver that no longer lives",
         [](CoreHarness& h) {
             // gone is the only owner and is destroyed when the lambda returns, so the core is
             // left holding an expired receiver, and initialization fails.
             auto gone = std::make_shared<RecordingTimeOut>(InputInterfaceType::SOMEIP);
             h.core->addTimeOutInterface(gone);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new harness per case keeps a change made by one case from reaching the next.
        CoreHarness harness;
        c.change(harness);
        EXPECT_EQ(c.initializes, harness.initialize());
        EXPECT_EQ(c.initializes ? 0u : 1u, harness.logger->count(Level::ERROR, "RequiredInterfaces failed"));
    }
}

// The core is built by hand with only a logger, timers, a service factory, a state manager and a
// KAPS validator, and with no time-out receivers. initialize still succeeds, so receivers are
// optional.
TEST(CoreSetUpTest, NoReceiversIsEnough) {
    HarnessOptions options;
    options.withResetOut = false;
    options.withStatus = false;
    CoreHarness harness(options);
    harness.core = std::make_shared<TestCore>();
    harness.core->setLogger(harness.logger);
    harness.core->setTimerManager(harness.timers);
    harness.core->setServiceFactory(harness.factory);
    harness.core->setStateManager(harness.state);
    harness.core->setKapsValidator(std::make_shared<KapsValidator>());
    EXPECT_TRUE(harness.initialize());
}

// initialize publishes the start state once to each time receiver: one UTC entry and one
// customer-time entry carrying the standby and vehicle-off values below, plus one settings
// publication. It also sends one reset publication with an empty reason. All four service clients
// end up initialized but not started.
TEST(CoreSetUpTest, InitializePublishesTheInitialStateAndCreatesTheClients) {
    CoreHarness harness;
    ASSERT_TRUE(harness.initialize());
    for (auto* receiver : {harness.nubo.get(), harness.someip.get()}) {
        const auto times = receiver->timesPublished();
        ASSERT_EQ(1u, times.size());
        EXPECT_EQ(0x1FFFEu, times[0].standbyTime);
        EXPECT_EQ(4094u, times[0].vehicleOffTime);
        ASSERT_EQ(2u, times[0].times.size());
        EXPECT_EQ(TimeType::UTC, times[0].times[0].type);
        EXPECT_EQ(TimeType::CustomerTime, times[0].times[1].type);
        EXPECT_EQ(1u, receiver->settingsPublished().size());
    }
    ASSERT_EQ(1u, harness.resetOut->published().size());
    EXPECT_EQ("", harness.resetOut->published()[0].restrictionReason);
    for (zd::Service* client : std::initializer_list<zd::Service*>{&harness.timemaster(), &harness.rtd2(),
                                                                    &harness.verifier(), &harness.typeIdAccess()}) {
        EXPECT_EQ(zd::Service::STATUS_INITIALIZED, client->getStatus());
    }
    // The TypeIdAccess client is set up during initialize, and this debug line is logged exactly
    // once.
    EXPECT_EQ(1u, harness.logger->count(Level::DEBUG, "Initialize TypeIdAccess service (LOKK)"));
}

// loadState throws, and initialize still returns true. It logs the fixed text, a newline and the
// exception text, and carries on with default values.
TEST(CoreSetUpTest, UnreadableStateStillInitializes) {
    CoreHarness harness;
    auto failing = std::make_shared<FailingStateManager>();
    harness.core->setStateManager(failing);
    EXPECT_TRUE(harness.initialize());
    EXPECT_EQ(1u, harness.logger->count(Level::ERROR, "Could not load persisted state, starting with default values.\n"
                                                      "storage unreadable"));
}

// start runs TypeIdAccess and the time master but leaves the verifier only initialized. Rtd2
// starts only when the time master reports availability, not when Rtd2 itself does.
TEST(CoreLifecycleTest, Rtd2StartsWhenTheTimeMasterBecomesAvailable) {
    CoreHarness harness;
    ASSERT_TRUE(harness.initialize());
    ASSERT_TRUE(harness.core->start());
    EXPECT_EQ(zd::Service::STATUS_RUNNING, harness.typeIdAccess().getStatus());
    EXPECT_EQ(zd::Service::STATUS_RUNNING, harness.timemaster().getStatus());
    EXPECT_EQ(zd::Service::STATUS_INITIALIZED, harness.verifier().getStatus());

    harness.rtd2().becomeAvailable();  // its own availability starts nothing
    EXPECT_EQ(zd::Service::STATUS_INITIALIZED, harness.rtd2().getStatus());

    harness.timemaster().becomeAvailable();
    EXPECT_EQ(zd::Service::STATUS_RUNNING, harness.rtd2().getStatus());
    const auto events = harness.status->timeouts();
    // Two status time-out events are recorded. The second is the availability event of service
    // 0x6040 with no valid transaction id.
    ASSERT_EQ(2u, events.size());
    EXPECT_EQ(zd::TransactionId::INVALID_ID, events[1].first.value);
    EXPECT_EQ(0x6040, events[1].second.serviceId);
    EXPECT_EQ(zd::ServiceTimeout::SERVICE_AVAILABLE, events[1].second.timeout);
}

// Starting Rtd2 on time-master availability does not depend on a status receiver being present.
TEST(CoreLifecycleTest, WithoutStatusReceiverAvailabilityStillStartsRtd2) {
    HarnessOptions options;
    options.withStatus = false;
    CoreHarness harness(options);
    harness.startAvailable();
    EXPECT_EQ(zd::Service::STATUS_RUNNING, harness.rtd2().getStatus());
}

// After stop, reinitialize and start, Rtd2 is started again directly. Its start count goes from 1
// to 2 without the time master reporting availability again.
TEST(CoreLifecycleTest, ResumeStartsRtd2AgainWithoutANewAvailabilityReport) {
    CoreHarness harness;
    harness.startAvailable();
    ASSERT_EQ(1, harness.rtd2().starts.load());

    ASSERT_TRUE(harness.core->stop());  // suspend
    EXPECT_EQ(zd::Service::STATUS_STOPPED, harness.rtd2().getStatus());
    ASSERT_TRUE(harness.core->reinitialize());
    ASSERT_TRUE(harness.core->start());  // resume
    EXPECT_EQ(zd::Service::STATUS_RUNNING, harness.rtd2().getStatus());
    EXPECT_EQ(2, harness.rtd2().starts.load());

    // Time-zone information flows again after the resume.
    harness.rtd2().deliver({zoneInfo(1, 2, false)});
    // A zone delivered after the resume is stored, so the Rtd2 delivery path works again.
    EXPECT_EQ(1, harness.state->getRtd2ActiveTimezone().timezoneOffsetHours);
}

// The failing manager is set after start, so only the persist at stop fails. stop still returns
// true, stops the clients and the core, and shutdown then returns the time master to created.
TEST(CoreLifecycleTest, FailedPersistAtStopIsLoggedAndTheStopGoesOn) {
    CoreHarness harness;
    harness.startAvailable();
    auto failing = std::make_shared<FailingStateManager>();
    harness.core->setStateManager(failing);
    EXPECT_TRUE(harness.core->stop());
    EXPECT_EQ(1u, harness.logger->count(Level::ERROR, "Could not persist state to KVS.\nstorage full"));
    for (zd::Service* client : std::initializer_list<zd::Service*>{&harness.timemaster(), &harness.rtd2(),
                                                                    &harness.typeIdAccess()}) {
        EXPECT_EQ(zd::Service::STATUS_STOPPED, client->getStatus());
    }
    EXPECT_EQ(zd::BasicModule::Status::STOPPED, harness.core->getStatus());
    EXPECT_TRUE(harness.core->shutdown());
    EXPECT_EQ(zd::Service::STATUS_CREATED, harness.timemaster().getStatus());
}

// Rtd2 was never started because the time master never became available. stop does not stop it,
// and it still succeeds.
TEST(CoreLifecycleTest, StopWithRtd2NeverStartedSucceeds) {
    CoreHarness harness;
    ASSERT_TRUE(harness.initialize());
    ASSERT_TRUE(harness.core->start());
    EXPECT_TRUE(harness.core->stop());
    EXPECT_EQ(0, harness.rtd2().stops.load());
    EXPECT_EQ(zd::Service::STATUS_STOPPED, harness.timemaster().getStatus());
}

// Each interface getter returns a shared_ptr that shares ownership of the core, so the harness and
// the two interfaces give a use count of 3. A core that no shared_ptr owns makes the getter throw
// bad_weak_ptr.
TEST(CoreLifecycleTest, InterfacesShareOwnershipOfTheCore) {
    CoreHarness harness;
    std::shared_ptr<TimeInInterface> in = harness.core->getTimeInInterface();
    std::shared_ptr<ResettableService> reset = harness.core->getResettableServiceInterface();
    EXPECT_EQ(3, harness.core.use_count());
    CoreModuleImpl unowned;
    EXPECT_THROW(unowned.getTimeInInterface(), std::bad_weak_ptr);
}

}  // namespace
}  // namespace hora::test
