// The diagnosis module: health events to data identifiers and monitors, the
// coding-assembly flag, suspend and resume, and its life cycle's failures.

#include <gtest/gtest.h>

#include <functional>

#include "DiagTestSupport.h"
#include "ac/com/runtime/testing.h"
#include "ac/com/runtime/testing_sync.h"
#include "ac/dm/dem/testing.h"
#include "hora/diag/DiagnosisModuleImpl.h"
#include "hora/diag/DiagnosisServiceFactoryImpl.h"
#include "krg/services/diag/d_1188/DataIdentifier_HORASomeipDataBusServiceImplausible.h"
#include "zd/ThreadPoolImpl.h"
#include "zd/TimerManagerImpl.h"

namespace hora {
namespace diag {
namespace {

using namespace test;
using ac::com::runtime::testing::eventually;
using Bytes = std::vector<unsigned char>;
using Values = std::vector<ac::dm::types::MonitorActionType>;
using zd::ServiceTimeout;
using Status = zd::BasicModule::Status;

// Tests the diagnosis module, which takes health events through its message queue and passes them
// to the data identifiers 1186, 1187 and 1188 and to the monitors recorded by `Monitor_recorder`.
// A recording factory keeps the services the module creates, so the test can look at their values,
// and it can hand out a DID 1188 service whose start or shutdown fails, or a DID 1187 service that
// queues an event from inside its own `reinitialize`. The tests cover how the coding flag from the
// distribution client silences monitors and values, how state is reported again after stop,
// reinitialize and start, and how a failed start or shutdown leaves the module.
const char* const kNotAvailable = "8558337";
// The monitor identifiers in decimal: 8558337 is 0x829701, the monitor the factory gives the
// not-available service, and 8558338 is 0x829702, the error monitor.
const char* const kErrorValue = "8558338";
const char* const kRegistry = "8558081";

/// A value service whose life-cycle steps a test can make fail.
template <class Base>
class Failing : public Base {
public:
    bool failStart = false;
    bool failShutdown = false;
    // When set, the step fails before the base class runs, so nothing of it is done.
    bool start() override { return failStart ? false : Base::start(); }
    bool shutdown() override { return failShutdown ? false : Base::shutdown(); }
};

/// A value service that runs `onReinitialize` when it is reinitialized.
template <class Base>
class Hooked : public Base {
public:
    std::function<void()> onReinitialize;
    bool reinitialize() override {
        // The hook runs after the base step, whether or not that step succeeded.
        const bool ok = Base::reinitialize();
        if (onReinitialize) onReinitialize();
        return ok;
    }
};

/// The real services, kept for the test to look at; the DID 1188 service
/// can be replaced by one that fails, the DID 1187 service by a hooked one.
class RecordingFactory : public DiagnosisServiceFactoryImpl {
public:
    using DiagnosisServiceFactoryImpl::DiagnosisServiceFactoryImpl;

    // `created` counts every creation, so a test can tell whether the module built new services.
    std::shared_ptr<MeasurementErrorService> createMeasurementErrorService() override {
        ++created;
        // Stores the hooked service as `did1187` too, so tests read it the same way as the real
        // one.
        if (hooked1187) return did1187 = hooked1187;
        return did1187 = DiagnosisServiceFactoryImpl::createMeasurementErrorService();
    }
    std::shared_ptr<MeasurementImplausibleService> createMeasurementImplausibleService() override {
        ++created;
        // The failing service is handed out instead and is not stored in `did1188`.
        if (failing1188) return failing1188;
        return did1188 = DiagnosisServiceFactoryImpl::createMeasurementImplausibleService();
    }
    std::shared_ptr<MeasurementServiceNotAvailableService> createMeasurementServiceNotAvailableService() override {
        ++created;
        return did1186 = DiagnosisServiceFactoryImpl::createMeasurementServiceNotAvailableService();
    }
    std::shared_ptr<DiagnosticDataDistributionService> createDiagnosticDataDistributionService() override {
        ++created;
        return client = DiagnosisServiceFactoryImpl::createDiagnosticDataDistributionService();
    }

    int created = 0;
    std::shared_ptr<MeasurementErrorService> did1187;
    std::shared_ptr<MeasurementImplausibleService> did1188;
    std::shared_ptr<MeasurementServiceNotAvailableService> did1186;
    std::shared_ptr<DiagnosticDataDistributionService> client;
    std::shared_ptr<Failing<MeasurementImplausibleService>> failing1188;
    std::shared_ptr<Hooked<MeasurementErrorService>> hooked1187;
};

/// The module with its queue open to the test.
class TestModule : public DiagnosisModuleImpl {
public:
    using DiagnosisModuleImpl::getMessageQueue;
};

class DiagnosisModule : public WithRuntime {
protected:
    DiagnosisModule() {
        // The pool runs before the module can start timers on it.
        pool->start();
        module->setLogger(logger);
        module->setTransactionIdGenerator(std::make_shared<zd::TransactionIdGenerator>());
        module->setDiagnosisServiceFactory(factory);
        module->setTimerManager(timers);
    }
    ~DiagnosisModule() override {
        // Stops the module only while running; in other states stop would be a wrong transition.
        if (module->getStatus() == Status::RUNNING) module->stop();
        // The module is released before the pool stops, since its timers run on the pool.
        module.reset();
        pool->stop();
    }

    bool startModule() { return module->initialize() && module->start(); }
    // Short-circuits, so a failed step skips the rest.
    bool suspendAndResume() { return module->stop() && module->reinitialize() && module->start(); }

    ac::dm::dem::testing::Monitor_recorder recorder;
    std::shared_ptr<hora::test::RecordingLogger> logger = std::make_shared<hora::test::RecordingLogger>();
    std::shared_ptr<zd::ThreadPoolBase> pool = std::make_shared<zd::ThreadPoolImpl>(2);
    std::shared_ptr<zd::TimerManagerBase> timers = std::make_shared<zd::TimerManagerImpl>(pool);
    std::shared_ptr<RecordingFactory> factory =
        std::make_shared<RecordingFactory>(std::make_shared<InMemoryStateManager>(), std::weak_ptr<TimeInInterface>());
    std::shared_ptr<TestModule> module = std::make_shared<TestModule>();
};

TEST_F(DiagnosisModule, HealthEventsReachTheIdentifiersAndTheMonitors) {
    ASSERT_TRUE(startModule());
    auto status = module->getServiceStatusInterface();
    // The first time-out of 0x6040 sets the not-available monitor and adds one 20-byte entry to
    // 1186: 21 bytes with the count.
    status->setServiceTimeoutStatus({}, timeoutEvent(ServiceTimeout::INITIAL_SERVICE_TIMEOUT, 0x6040));
    ASSERT_TRUE(eventually([&] { return recorder.values(kNotAvailable) == Values{1}; }));
    EXPECT_EQ(factory->did1186->getMeasurementValue().size(), 21u);

    // A general time-out of the same service is not a new state, so the not-available monitor gets
    // no second value.
    status->setServiceTimeoutStatus({}, timeoutEvent(ServiceTimeout::GENERAL_SERVICE_TIMEOUT, 0x6040));
    status->setServiceErrorStatus({}, errorEvent(zd::ServiceErrorStatus::ERROR, 0x6065, 1));
    ASSERT_TRUE(eventually([&] { return recorder.values(kErrorValue) == Values{1}; }));
    EXPECT_EQ(recorder.values(kNotAvailable), Values{1});  // the duplicate changed nothing
    EXPECT_EQ(factory->did1187->getMeasurementValue().at(0), 1);

    // SERVICE_AVAILABLE reports the monitor passed (0) and empties 1186 to its count byte.
    status->setServiceTimeoutStatus({}, timeoutEvent(ServiceTimeout::SERVICE_AVAILABLE, 0x6040));
    status->setServiceImplausibleStatus({}, implausibleEvent(zd::ServiceImplausibleStatus::IMPLAUSIBLE, 0x6122, 3));
    // 8558339 is 0x829703 in decimal, the monitor that records the implausible event.
    ASSERT_TRUE(eventually([&] { return recorder.values("8558339") == Values{1}; }));
    EXPECT_EQ(recorder.values(kNotAvailable), (Values{1, 0}));
    EXPECT_EQ(factory->did1186->getMeasurementValue(), Bytes{0});
    EXPECT_TRUE(recorder.values(kRegistry).empty());
    EXPECT_GE(logger->count(zd::log::LogLevel::INFO, "Process Message(type=SERVICE_TIMEOUT id="), 3u);
}

TEST_F(DiagnosisModule, TheCodingFlagSilencesMonitorsAndIdentifiers) {
    ASSERT_TRUE(startModule());
    // Coding byte 0x00 makes the client report uncoded, and the registry monitor records 0.
    factory->client->processDIDCodingAssembly({0x00});
    ASSERT_TRUE(eventually([&] { return recorder.values(kRegistry) == Values{0}; }));
    module->setServiceTimeoutStatus({}, timeoutEvent(ServiceTimeout::INITIAL_SERVICE_TIMEOUT, 0x6040));
    ASSERT_TRUE(eventually([&] {
        return logger->count(zd::log::LogLevel::INFO, "Process Message(type=SERVICE_TIMEOUT") == 1;
    }));
    // Waiting for an empty queue makes sure the event was handled before the value is read.
    ASSERT_TRUE(eventually([&] { return module->getMessageQueue().size() == 0; }));
    // While uncoded the event is kept but not shown.
    EXPECT_EQ(factory->did1186->getMeasurementValue(), Bytes{0});

    // Coding byte 0x10 reports coded: the not-available monitor records 0 and then 1 for the kept
    // event, and 1186 shows its entry.
    factory->client->processDIDCodingAssembly({0x10});
    ASSERT_TRUE(eventually([&] { return recorder.values(kNotAvailable) == (Values{0, 1}); }));
    EXPECT_EQ(factory->did1186->getMeasurementValue().at(0), 1);
    EXPECT_EQ(recorder.values(kRegistry), (Values{0, 0}));
}

TEST_F(DiagnosisModule, UnknownMessagesAreLoggedAndDropped) {
    ASSERT_TRUE(startModule());
    // A message type with no handler is taken off the queue and only logged as a warning.
    module->getMessageQueue().enqueue(
        std::make_unique<DiagnosisMessage>(MessageTypeDiagnosis::WARN_ID_TRIGGER_ROUTINE));
    EXPECT_TRUE(eventually([&] {
        return logger->count(zd::log::LogLevel::WARN, "Cannot process Message(type=WARN_ID_TRIGGER_ROUTINE id=") == 1;
    }));
}

// A service that stays missing is still reported after a resume; a cause
// that went away while suspended is reported passed.
TEST_F(DiagnosisModule, SuspendAndResumeKeepTheDiagnosticState) {
    ASSERT_TRUE(startModule());
    module->setServiceTimeoutStatus({}, timeoutEvent(ServiceTimeout::INITIAL_SERVICE_TIMEOUT, 0x6040));
    module->setServiceErrorStatus({}, errorEvent(zd::ServiceErrorStatus::ERROR, 0x6065, 1));
    ASSERT_TRUE(eventually([&] { return recorder.values(kErrorValue) == Values{1}; }));
    ASSERT_TRUE(module->stop());
    // Queued while suspended: the error is gone.
    module->setServiceErrorStatus({}, errorEvent(zd::ServiceErrorStatus::NO_ERROR, 0x6065, 1));
    // Resuming reports the kept state again; the second not-available 1 is checked right after
    // `start`, without waiting.
    ASSERT_TRUE(module->reinitialize());
    ASSERT_TRUE(module->start());

    EXPECT_EQ(recorder.values(kNotAvailable), (Values{1, 1}));
    EXPECT_EQ(factory->did1186->getMeasurementValue().at(0), 1);
    // The error is reported again on resume, then the NO_ERROR queued while stopped clears it.
    ASSERT_TRUE(eventually([&] { return recorder.values(kErrorValue) == (Values{1, 1, 0}); }));
    EXPECT_EQ(factory->did1187->getMeasurementValue(), Bytes{0});
    // The registry monitor recorded only its initial 0, not again on resume.
    EXPECT_EQ(recorder.values(kRegistry), Values{0});
}

// Events kept over the suspend come before those queued during the resume
// (here by a service's own reinitialize): an older error is never handled
// after the newer report that it is gone, and each is handled once.
TEST_F(DiagnosisModule, EventsKeptOverSuspendStayAheadOfThoseQueuedDuringTheResume) {
    factory->hooked1187 = std::make_shared<Hooked<MeasurementErrorService>>();
    // Queues a NO_ERROR while the module is resuming, after the ERROR already queued while it was
    // stopped.
    factory->hooked1187->onReinitialize = [this] {
        module->setServiceErrorStatus({}, errorEvent(zd::ServiceErrorStatus::NO_ERROR, 0x6065, 1));
    };
    ASSERT_TRUE(startModule());
    ASSERT_TRUE(module->stop());
    module->setServiceErrorStatus({}, errorEvent(zd::ServiceErrorStatus::ERROR, 0x6065, 1));
    ASSERT_TRUE(module->reinitialize());
    ASSERT_TRUE(module->start());

    const char* const processed = "Process Message(type=SERVICE_ERROR";
    // Both messages are processed once each; the count says nothing of their order.
    ASSERT_TRUE(eventually([&] { return logger->count(zd::log::LogLevel::INFO, processed) == 2; }));
    // The record comes before the handling: wait for the state it ends in.
    EXPECT_TRUE(eventually([&] { return factory->did1187->getMeasurementValue() == Bytes{0}; }))
        << "an older error was handled after the report that it is gone";
    EXPECT_TRUE(eventually([&] {
        const Values values = recorder.values(kErrorValue);
        return !values.empty() && values.back() == 0;
    }));
    // Once the queue is empty no further SERVICE_ERROR can be processed.
    ASSERT_TRUE(eventually([&] { return module->getMessageQueue().size() == 0; }));
    EXPECT_EQ(logger->count(zd::log::LogLevel::INFO, processed), 2u);
}

TEST_F(DiagnosisModule, ResumeKeepsTheClientsCodingFlag) {
    ASSERT_TRUE(startModule());
    factory->client->processDIDCodingAssembly({0x00});
    ASSERT_TRUE(eventually([&] { return recorder.values(kRegistry) == Values{0}; }));
    // The coding flag the client reported survives stop, reinitialize and start.
    ASSERT_TRUE(suspendAndResume());
    EXPECT_FALSE(factory->did1186->getCodingAssembly());
    EXPECT_FALSE(factory->did1187->getCodingAssembly());
    EXPECT_EQ(factory->did1186->getMeasurementValue(), Bytes{0});
    module->setServiceTimeoutStatus({}, timeoutEvent(ServiceTimeout::INITIAL_SERVICE_TIMEOUT, 0x6040));
    ASSERT_TRUE(eventually([&] { return module->getMessageQueue().size() == 0; }));
    factory->client->processDIDCodingAssembly({0x10});
    // Coding again reports 0 and then 1 for the time-out kept while uncoded.
    EXPECT_TRUE(eventually([&] { return recorder.values(kNotAvailable) == (Values{0, 0, 1}); }));
}

TEST_F(DiagnosisModule, AFailedStartStopsWhatItStarted) {
    factory->failing1188 = std::make_shared<Failing<MeasurementImplausibleService>>();
    factory->failing1188->failStart = true;
    ASSERT_TRUE(module->initialize());
    // DID 1188 fails to start after DID 1187 was started; the module stops 1187 again and stays
    // INITIALIZED.
    EXPECT_FALSE(module->start());
    EXPECT_EQ(module->getStatus(), Status::INITIALIZED);
    EXPECT_EQ(factory->did1187->getStatus(), zd::Service::STATUS_STOPPED);
    factory->failing1188->failStart = false;
    EXPECT_TRUE(module->start());  // a second try finds nothing half started
}

// The platform refuses an offer of an instance that is offered already by
// throwing; the module's start fails as for a service that returns false.
TEST_F(DiagnosisModule, AnOfferThePlatformRefusesFailsTheStartAndStopsWhatItStarted) {
    DiagnosisServiceFactoryImpl others(std::make_shared<InMemoryStateManager>(), std::weak_ptr<TimeInInterface>());
    struct Case {
        const char* what;
        // Occupies the instance the module wants to offer and returns a function that releases it.
        std::function<std::function<void()>()> occupy;  // returns what frees the instance again
    };
    const Case cases[] = {
        {"data identifier 1188",
         [] {
             auto holder = std::make_shared<ac::com::runtime::testing::Test_provider>(
                 krg::services::diag::d_1188::DataIdentifier_HORASomeipDataBusServiceImplausible::service_name, "1");
             // The 1188 instance is already offered, so the module's own offer is refused by the
             // platform.
             holder->offer();
             return [holder] { holder->stop_offer(); };
         }},
        {"monitor 0x829702",
         [&others] {
             // A second factory's error monitor takes monitor 0x829702 before the module does.
             std::shared_ptr<DiagnosticMonitorService> holder = others.createDiagnosticMonitorErrorService();
             holder->initialize();
             holder->start();
             return [holder] { holder->stop(); };
         }},
    };
    ASSERT_TRUE(module->initialize());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto release = c.occupy();
        bool started = true;
        // The refusal is a thrown exception, which `start` must turn into false.
        EXPECT_NO_THROW(started = module->start());
        EXPECT_FALSE(started);
        EXPECT_EQ(module->getStatus(), Status::INITIALIZED);
        EXPECT_EQ(factory->did1187->getStatus(), zd::Service::STATUS_STOPPED);
        EXPECT_GE(logger->count(zd::log::LogLevel::ERROR, "Starting a diagnostic service failed: "), 1u);
        release();
        // After release the start succeeds, so the failed start left nothing offered; stop and
        // reinitialize prepare the next case.
        ASSERT_TRUE(module->start());  // nothing was left offered
        ASSERT_TRUE(module->stop());
        ASSERT_TRUE(module->reinitialize());
        // Clears the log so the error count holds for each case.
        logger->clear();
    }
}

TEST_F(DiagnosisModule, AfterAFailedShutdownTheReleasedServicesAreNotTouched) {
    factory->failing1188 = std::make_shared<Failing<MeasurementImplausibleService>>();
    factory->failing1188->failShutdown = true;
    ASSERT_TRUE(startModule());
    ASSERT_TRUE(module->stop());
    // DID 1188 fails to shut down, so the module stays STOPPED and refuses both reinitialize and
    // start.
    EXPECT_FALSE(module->shutdown());
    EXPECT_EQ(module->getStatus(), Status::STOPPED);
    EXPECT_FALSE(module->reinitialize());
    EXPECT_FALSE(module->start());
    factory->failing1188->failShutdown = false;
    // A second shutdown succeeds and brings the client back to CREATED.
    EXPECT_TRUE(module->shutdown());  // the client is shut down now
    EXPECT_EQ(factory->client->getStatus(), zd::Service::STATUS_CREATED);
    // Without the failing service the next 1188 comes from the real factory.
    factory->failing1188.reset();
    const int before = factory->created;
    EXPECT_TRUE(module->initialize());
    // Initialize creates 1187, 1188, 1186 and the client again, the four overrides that count.
    EXPECT_EQ(factory->created, before + 4);  // the four counted here are new
}

TEST_F(DiagnosisModule, NeedsItsFactoryAndTimerManager) {
    // A module with logger and timers but no factory.
    auto bare = std::make_shared<TestModule>();
    bare->setLogger(logger);
    bare->setTimerManager(timers);
    // Without its factory the module refuses to initialize and logs once.
    EXPECT_FALSE(bare->initialize());
    EXPECT_EQ(logger->count(zd::log::LogLevel::ERROR, "RequiredInterfaces failed"), 1u);
}

}  // namespace
}  // namespace diag
}  // namespace hora
