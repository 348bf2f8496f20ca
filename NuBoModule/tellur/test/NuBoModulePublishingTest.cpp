// The NuBo module's life cycle and the publication of the core's times, time
// settings and factory-reset state into the service database.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "ApplicationServices.h"
#include "CaptureChannel.h"
#include "NuBoModuleFakes.h"
#include "OEMInterface/OEMDispatcher.h"
#include "RecordingLogger.h"
#include "TestTimes.h"
#include "hora/CommonDefinitions.h"

namespace hora::test {
namespace {

using Level = zd::log::LogLevel;
using Strings = std::vector<std::string>;

// unixSeconds is overwritten with one fixed value for every hour, so times built here differ only
// in their hour and type fields.
HORA_DT_time_struct timeOf(TimeType type, int32_t hour = 12) {
    HORA_DT_time_struct t = makeTime(2026, 3, 9, hour, 0, 0, 0, type);
    t.unixSeconds = 1773057600;
    return t;
}

HORA_DT_timeSettings_struct settingsWithOffset(int32_t offset) {
    return {TIME_SETTINGS_ID, TimeSettingsMode::Manual, true, false, offset};
}

// Expected prefixes in the service/resource/id form of StoreCall::text.
const std::string CUSTOMER = "Time/times/" + CUSTOMER_TIME_ID;
const std::string UTC = "Time/times/" + UTC_TIME_ID;
const std::string SETTINGS = "Time/timeSettings/" + TIME_SETTINGS_ID;
const std::string RESET = "FactoryReset/resets/" + FACTORY_RESET_ID;

class NuBoModuleTest : public ::testing::Test {
protected:
    NuBoModuleTest() {
        module = std::make_shared<TestableNuBoModule>([this](NuBoModuleImpl_Tellur& handler) {
            // Counts factory calls and checks that the factory is handed this module itself.
            ++factoryCalls;
            EXPECT_EQ(static_cast<NuBoModuleImpl_Tellur*>(module.get()), &handler);
            return runtime;
        });
        module->setLogger(logger);
        module->setTimeInInterface(core);
        module->setResettableServiceInterface(core);
    }
    ~NuBoModuleTest() override {
        // Stops and drops the module while the store, runtime and logger it uses are still alive.
        module->stop();
        module.reset();
    }

    /// Handles one publication on the test thread, as the module thread would.
    void processTimes(std::vector<HORA_DT_time_struct> times, uint32_t standby = 10, uint32_t vehicleOff = 8) {
        ServiceTimePublishEvent event(std::make_shared<std::vector<HORA_DT_time_struct>>(std::move(times)), {standby},
                                      {vehicleOff}, MessageTypeServiceTimeOutput::PUBLISH_TIMES);
        // Called on the test thread, so the writes are made before this returns and need no
        // waiting.
        EXPECT_TRUE(module->processMessage(event));
    }
    void processSettings(const HORA_DT_timeSettings_struct& settings) {
        ServiceTimePublishEvent event(std::make_shared<HORA_DT_timeSettings_struct>(settings),
                                      MessageTypeServiceTimeOutput::PUBLISH_TIME_SETTINGS);
        EXPECT_TRUE(module->processMessage(event));
    }
    void processReset(const HORA_DT_reset_struct& reset) {
        ServiceTimePublishEvent event(std::make_shared<HORA_DT_reset_struct>(reset),
                                      MessageTypeServiceTimeOutput::PUBLISH_FACTORY_RESET);
        EXPECT_TRUE(module->processMessage(event));
    }

    std::shared_ptr<RecordingLogger> logger = std::make_shared<RecordingLogger>();
    std::shared_ptr<FakeCore> core = std::make_shared<FakeCore>();
    std::shared_ptr<FakeObjectStore> store = std::make_shared<FakeObjectStore>();
    std::shared_ptr<FakeRuntime> runtime = std::make_shared<FakeRuntime>(store);
    int factoryCalls = 0;
    std::shared_ptr<TestableNuBoModule> module;
};

// The first publication of each object creates it and later ones update it, in the order
// processed: customer then UTC as the vector lists them.
TEST_F(NuBoModuleTest, FirstPublicationCreatesLaterOnesUpdate) {
    ASSERT_TRUE(module->initialize());
    processTimes({timeOf(TimeType::CustomerTime), timeOf(TimeType::UTC)});
    processTimes({timeOf(TimeType::CustomerTime, 13), timeOf(TimeType::UTC, 13)});
    processSettings(settingsWithOffset(60));
    processSettings(settingsWithOffset(120));
    processReset({FACTORY_RESET_ID, true, 0, "car", ""});
    processReset({FACTORY_RESET_ID, false, 86400, "car", ""});
    EXPECT_EQ((Strings{"create " + CUSTOMER, "create " + UTC, "update " + CUSTOMER, "update " + UTC,
                       "create " + SETTINGS, "update " + SETTINGS, "create " + RESET, "update " + RESET}),
              store->texts());
    // What is written is the mapper's object of the record.
    const auto calls = store->calls();
    // calls[3] is the second UTC update: 13:00 with the default standby of 10.
    EXPECT_EQ("13:00:00.000+00:00", calls[3].object->getValue<std::string>("time"));
    EXPECT_EQ(10u, calls[3].object->getValue<unsigned>("standby"));
    EXPECT_EQ(120, calls[5].object->getValue<int>("timeZoneOffset"));
    // A reset time of 86400 seconds is one day after the epoch, which gives 1970-01-02 at
    // midnight.
    EXPECT_EQ("1970-01-02T00:00:00.000Z", calls[7].object->getValue<std::string>("lastReset"));
    // One size line per publication of times, each of two entries.
    EXPECT_EQ(2u, logger->count(Level::DEBUG, "Sent times vector with size 2"));
    EXPECT_EQ(1u, logger->count(Level::DEBUG, "Time: " + timeOf(TimeType::UTC, 13).to_string() +
                                                  ", standby: 10, vehicleOffTime: 8"));
    EXPECT_EQ(2u, logger->count(Level::DEBUG, "Publish resource timeSettings"));
    EXPECT_EQ(2u, logger->count(Level::DEBUG, "Publish resource resets"));
}

// After the refused creation, the next publication first updates UTC, which fails for an unknown
// id, then creates it; from the third on both are plain updates.
TEST_F(NuBoModuleTest, RefusedCreationIsRetried) {
    // The database refuses the first UTC object outright; the customer
    // time's object is created and then updated.
    store->failCreations(UTC_TIME_ID, 1, false);
    ASSERT_TRUE(module->initialize());
    processTimes({timeOf(TimeType::CustomerTime), timeOf(TimeType::UTC)});
    processTimes({timeOf(TimeType::CustomerTime), timeOf(TimeType::UTC)});
    processTimes({timeOf(TimeType::CustomerTime), timeOf(TimeType::UTC)});
    EXPECT_EQ((Strings{"create " + CUSTOMER, "create " + UTC,                    // refused
                       "update " + CUSTOMER, "update " + UTC, "create " + UTC,  // nothing to update: created
                       "update " + CUSTOMER, "update " + UTC}),
              store->texts());
}

// The store keeps the id but answers false, so the next publication updates and succeeds; neither
// object is created a second time.
TEST_F(NuBoModuleTest, HalfFailedCreationDoesNotFreezeTheObject) {
    // The database stored the object but refused its values: creating it
    // again could never succeed, updating it does.
    store->failCreations(FACTORY_RESET_ID, 1, true);
    store->failCreations(TIME_SETTINGS_ID, 1, true);
    ASSERT_TRUE(module->initialize());
    processReset({FACTORY_RESET_ID, true, 0, "car", "bad reason"});
    processReset({FACTORY_RESET_ID, true, 0, "car", ""});
    processReset({FACTORY_RESET_ID, false, 60, "car", ""});
    processSettings(settingsWithOffset(60));
    processSettings(settingsWithOffset(61));
    EXPECT_EQ((Strings{"create " + RESET, "update " + RESET, "update " + RESET, "create " + SETTINGS,
                       "update " + SETTINGS}),
              store->texts());
}

TEST_F(NuBoModuleTest, TimesOfInvalidTypeAreNotPublished) {
    ASSERT_TRUE(module->initialize());
    // Type 0 and 7 are skipped with a warning, while the customer time is still written.
    processTimes({timeOf(TimeType::Invalid), timeOf(TimeType::CustomerTime), timeOf(static_cast<TimeType>(7))});
    EXPECT_EQ(Strings{"create " + CUSTOMER}, store->texts());
    EXPECT_EQ(1u, logger->count(Level::WARN, "Time not published, invalid time type: 0"));
    EXPECT_EQ(1u, logger->count(Level::WARN, "Time not published, invalid time type: 7"));
    // Each time in the vector is logged, and the size line counts the received vector, 3, not the
    // one time published.
    EXPECT_EQ(3u, logger->count(Level::DEBUG, "Time: "));
    EXPECT_EQ(1u, logger->count(Level::DEBUG, "Sent times vector with size 3"));
}

TEST_F(NuBoModuleTest, EmptyTimesWriteNothing) {
    ASSERT_TRUE(module->initialize());
    logger->clear();
    processTimes({});
    // An empty vector writes nothing and logs only the resource and a size of 0.
    EXPECT_TRUE(store->calls().empty());
    EXPECT_EQ((std::vector<std::pair<Level, std::string>>{{Level::DEBUG, "Publish resource times"},
                                                          {Level::DEBUG, "Sent times vector with size 0"}}),
              logger->records());
}

TEST_F(NuBoModuleTest, WithoutDatabasePublicationsAreDropped) {
    // With no object store, publications are only logged at DEBUG and dropped without error.
    runtime->store = nullptr;
    ASSERT_TRUE(module->initialize());
    logger->clear();
    processReset({FACTORY_RESET_ID, true, 0, "car", ""});
    processTimes({timeOf(TimeType::UTC)});
    processSettings(settingsWithOffset(0));
    EXPECT_EQ((std::vector<std::pair<Level, std::string>>{{Level::DEBUG, "Publish resource resets"},
                                                          {Level::DEBUG, "Publish resource times"},
                                                          {Level::DEBUG, "Publish resource timeSettings"}}),
              logger->records());
    // The runtime is still started and shut down once each without a store.
    ASSERT_TRUE(module->start());
    EXPECT_TRUE(module->stop());
    EXPECT_EQ(1, runtime->startups);
    EXPECT_EQ(1, runtime->shutdowns);
}

TEST_F(NuBoModuleTest, OtherMessagesAreNotHandled) {
    ASSERT_TRUE(module->initialize());
    // UNKNOWN and STOP are no publications, so processMessage answers false for them.
    for (auto type : {MessageTypeServiceTimeOutput::UNKNOWN, MessageTypeServiceTimeOutput::STOP}) {
        zd::Message<MessageTypeServiceTimeOutput> message(type);
        EXPECT_FALSE(module->processMessage(message));
    }
    EXPECT_TRUE(store->calls().empty());
}

TEST_F(NuBoModuleTest, InitializationNeedsTheTimeInput) {
    auto lonely = std::make_shared<TestableNuBoModule>([this](NuBoModuleImpl_Tellur&) { return runtime; });
    lonely->setLogger(logger);
    // With no time input set, initialize fails with an ERROR record.
    EXPECT_FALSE(lonely->initialize());
    EXPECT_EQ(1u, logger->count(Level::ERROR, "RequiredInterfaces failed"));

    auto gone = std::make_shared<FakeCore>();
    lonely->setTimeInInterface(gone);
    gone.reset();
    // A time input whose owner has gone fails initialization too.
    EXPECT_FALSE(lonely->initialize());

    lonely->setTimeInInterface(core);  // no resettable service: not needed to initialize
    EXPECT_TRUE(lonely->initialize());
    EXPECT_EQ(1u, logger->count(Level::INFO, "Initializing NuBo Module"));
}

TEST_F(NuBoModuleTest, InitializationFailsWithoutServices) {
    // A factory returning no runtime fails initialization, and start then fails as well.
    auto bare = std::make_shared<TestableNuBoModule>([](NuBoModuleImpl_Tellur&) {
        return std::shared_ptr<NuBoServiceRuntimeInterface>();
    });
    bare->setLogger(logger);
    bare->setTimeInInterface(core);
    EXPECT_FALSE(bare->initialize());
    EXPECT_EQ(1u, logger->count(Level::ERROR, "NuBo services could not be created"));
    EXPECT_FALSE(bare->start());
}

TEST_F(NuBoModuleTest, StartAndStopDriveTheServices) {
    ASSERT_TRUE(module->initialize());
    EXPECT_EQ(1, factoryCalls);
    ASSERT_TRUE(module->start());
    EXPECT_EQ(1u, logger->count(Level::INFO, "Starting NuBo Module"));
    EXPECT_TRUE(module->stop());
    // A suspend and resume start the same services again.
    EXPECT_TRUE(module->reinitialize());
    ASSERT_TRUE(module->start());
    EXPECT_TRUE(module->stop());
    // A second stop returns true and touches the runtime no further.
    EXPECT_TRUE(module->stop());  // stopped already: nothing more
    EXPECT_EQ(1, factoryCalls);
    EXPECT_EQ(2, runtime->startups);
    EXPECT_EQ(2, runtime->shutdowns);
    EXPECT_EQ(2, runtime->workerStops);
}

TEST_F(NuBoModuleTest, NewServicesAfterShutdownGetTheirObjectsCreated) {
    ASSERT_TRUE(module->initialize());
    processTimes({timeOf(TimeType::UTC)});
    processSettings(settingsWithOffset(0));
    // After shutdown the next initialize calls the factory again and drops which objects were
    // created, so the new store gets creations, not updates.
    ASSERT_TRUE(module->shutdown());
    auto firstStore = store;
    // The factory lambda reads these members when called, so the second initialize receives the
    // new runtime.
    store = std::make_shared<FakeObjectStore>();
    runtime = std::make_shared<FakeRuntime>(store);
    ASSERT_TRUE(module->initialize());
    EXPECT_EQ(2, factoryCalls);
    processTimes({timeOf(TimeType::UTC)});
    processSettings(settingsWithOffset(0));
    EXPECT_EQ((Strings{"create " + UTC, "create " + SETTINGS}), firstStore->texts());
    EXPECT_EQ((Strings{"create " + UTC, "create " + SETTINGS}), store->texts());
}

TEST_F(NuBoModuleTest, StartFailsWhenTheServicesDoNotStart) {
    ASSERT_TRUE(module->initialize());
    runtime->startupResult = false;
    EXPECT_FALSE(module->start());
    EXPECT_EQ(1u, logger->count(Level::ERROR, "Starting NuBo services failed"));
    // A failed start leaves the module INITIALIZED, so start may be tried again.
    EXPECT_EQ(zd::BasicModule::Status::INITIALIZED, module->getStatus());

    // An exception from the services' start fails the start with its reason.
    runtime->startupResult = true;
    runtime->startupError = "mandatory dependency to JSONDataCache is null";
    EXPECT_FALSE(module->start());
    // An exception from startup fails the start too, with its message appended to the error.
    EXPECT_EQ(1u, logger->count(Level::ERROR,
                                "Starting NuBo services failed: mandatory dependency to JSONDataCache is null"));
    EXPECT_EQ(zd::BasicModule::Status::INITIALIZED, module->getStatus());
}

TEST_F(NuBoModuleTest, StopWithoutServicesFails) {
    // A default factory yields no services: initialize fails, and stop finds nothing to stop.
    auto bare = std::make_shared<TestableNuBoModule>(NuBoServiceRuntimeFactory());
    bare->setLogger(logger);
    bare->setTimeInInterface(core);
    EXPECT_FALSE(bare->initialize());
    EXPECT_FALSE(bare->stop());  // never started: nothing to stop
}

TEST_F(NuBoModuleTest, OutputInterfacesAreTheModule) {
    // Both out interfaces are the module itself, taken from the shared pointer that owns it.
    EXPECT_EQ(static_cast<TimeOutInterface*>(module.get()), module->getTimeOutInterface().lock().get());
    EXPECT_EQ(static_cast<FactoryResetOutInterface*>(module.get()),
              module->getFactoryResetOutInterface().lock().get());
    EXPECT_EQ(InputInterfaceType::NUBO, module->getInputInterfaceType());
    TestableNuBoModule unowned{NuBoServiceRuntimeFactory()};
    // A module not owned by a shared pointer has no weak pointer to give, so both getters throw.
    EXPECT_THROW(unowned.getTimeOutInterface(), std::bad_weak_ptr);
    EXPECT_THROW(unowned.getFactoryResetOutInterface(), std::bad_weak_ptr);
}

TEST_F(NuBoModuleTest, FirstDispatcherStaysRegistered) {
    ASSERT_TRUE(module->initialize());
    const auto registered = ApplicationServices::getService<OEMInterface::OEMDispatcher>();
    ASSERT_FALSE(registered.isNull());
    {
        auto second = std::make_shared<TestableNuBoModule>([this](NuBoModuleImpl_Tellur&) { return runtime; });
        second->setLogger(logger);
        second->setTimeInInterface(core);
        ASSERT_TRUE(second->initialize());
        // A second initialized module leaves the first module's dispatcher registered.
        EXPECT_EQ(registered.get(), ApplicationServices::getService<OEMInterface::OEMDispatcher>().get());
    }
    EXPECT_EQ(registered.get(), ApplicationServices::getService<OEMInterface::OEMDispatcher>().get());
    module.reset();
    // Resetting the first module removes its dispatcher; the new module keeps the fixture's
    // destructor working.
    module = std::make_shared<TestableNuBoModule>(NuBoServiceRuntimeFactory());
    // The module that registered it removed and shut it down.
    EXPECT_TRUE(ApplicationServices::getService<OEMInterface::OEMDispatcher>().isNull());
    EXPECT_TRUE(registered->isShutDown());
}

TEST_F(NuBoModuleTest, LibraryRecordsReachTheModulesLog) {
    ASSERT_TRUE(module->initialize());
    // After initialize the library logs at level 6, so the level 7 message below is dropped.
    EXPECT_EQ(6, Logging::Log::GetLogLevel());
    testing_support::writeAt(3, "Error: from the library");
    testing_support::writeAt(6, "Info: told");
    testing_support::writeAt(7, "Debug: not at level 6");
    EXPECT_EQ(1u, logger->count(Level::ERROR, "Error: from the library"));
    EXPECT_EQ(1u, logger->count(Level::INFO, "Info: told"));
    EXPECT_EQ(0u, logger->count(Level::DEBUG, "not at level 6"));
    // Gone with the module.
    module.reset();
    module = std::make_shared<TestableNuBoModule>(NuBoServiceRuntimeFactory());
    // Once the module is gone, library records no longer reach its logger.
    testing_support::writeAt(3, "Error: after the module");
    EXPECT_EQ(0u, logger->count(Level::ERROR, "after the module"));
}

// --- on the module thread -----------------------------------------------------

TEST_F(NuBoModuleTest, QueuedPublicationsAreWrittenInOrder) {
    // The publish calls only queue; the running module thread writes them in call order, so the
    // test waits for the four writes.
    ASSERT_TRUE(module->initialize());
    ASSERT_TRUE(module->start());
    module->publishTimeSettings(settingsWithOffset(60));
    module->publishTimeSettings(settingsWithOffset(-90));
    module->publishTimes({timeOf(TimeType::UTC)}, {1}, {2});
    module->publishFactoryReset({FACTORY_RESET_ID, true, 0, "car", ""});
    ASSERT_TRUE(store->waitForCalls(4));
    EXPECT_EQ((Strings{"create " + SETTINGS, "update " + SETTINGS, "create " + UTC, "create " + RESET}),
              store->texts());
    // The second settings write carries the later offset, -90.
    EXPECT_EQ(-90, store->calls()[1].object->getValue<int>("timeZoneOffset"));
}

// Publications made while suspended are not written as queued, yet after the resume the latest
// settings and reset are shown as updates, and the times published then leave no write.
TEST_F(NuBoModuleTest, StateSetWhileSuspendedIsShownAfterTheResume) {
    ASSERT_TRUE(module->initialize());
    ASSERT_TRUE(module->start());
    module->publishTimeSettings(settingsWithOffset(60));
    module->publishFactoryReset({FACTORY_RESET_ID, true, 0, "car", ""});
    ASSERT_TRUE(store->waitForCalls(2));
    ASSERT_TRUE(module->stop());
    // Published while suspended; the reinitialize empties the queue.
    module->publishTimeSettings(settingsWithOffset(120));
    module->publishFactoryReset({FACTORY_RESET_ID, false, 86400, "car", ""});
    module->publishTimes({timeOf(TimeType::UTC)}, {1}, {2});
    ASSERT_TRUE(module->reinitialize());
    ASSERT_TRUE(module->start());
    ASSERT_TRUE(store->waitForCalls(4));
    const auto calls = store->calls();
    // Exactly four writes: nothing from the suspended time publication.
    ASSERT_EQ(4u, calls.size());
    EXPECT_EQ((Strings{"create " + SETTINGS, "create " + RESET, "update " + SETTINGS, "update " + RESET}),
              store->texts());
    // The third write shows the settings set while suspended, offset 120.
    EXPECT_EQ(120, calls[2].object->getValue<int>("timeZoneOffset"));
    EXPECT_EQ("1970-01-02T00:00:00.000Z", calls[3].object->getValue<std::string>("lastReset"));
}

}  // namespace
}  // namespace hora::test
