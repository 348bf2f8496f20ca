/*
 * Tests the module life cycle of RunnableModule and BasicModuleBase, the message loop thread and
 * the logger gate. TestModule answers each life-cycle hook from a public flag and records the
 * hook's name. On the loop thread it records the transaction id it sees for each processed
 * message, under a mutex, so the test thread can wait for it. Fixture drives a fresh module to a
 * starting status by calling the operations in their natural order, then clears the recorded
 * hooks. The table and failure tests compare only what the operation under test does.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "test_logging.h"
#include "zd/BasicModuleBase.h"
#include "zd/RunnableModule.h"

namespace mtest {

// WORK and THROW run the module's optional test callbacks, and FAIL makes processMessage return
// false. STOP is also enqueued by hand in one test, to place a stop message behind the loop's end.
enum class TestType : std::uint8_t { UNKNOWN = 0, STOP = 1, WORK = 2, FAIL = 4, THROW = 5 };

// Returns nullptr for any value not listed, THROW included. The log texts checked later show FAIL
// printed under the name returned here and THROW printed as its number, 5.
const char* messageTypeName(TestType type) {
    switch (type) {
        case TestType::UNKNOWN: return "UNKNOWN";
        case TestType::STOP: return "STOP";
        case TestType::WORK: return "WORK";
        case TestType::FAIL: return "SERVICE_DATA_SENT_EVENT";
        default: return nullptr;
    }
}

class TestInterface : public zd::BasicModule {};

// Records its hooks and handled messages; hooks answer as configured.
class TestModule : public zd::RunnableModule<TestInterface, TestType> {
public:
    // Each flag is the value the matching hook returns; a test sets one to false to make that step
    // fail.
    bool requiredInterfaces = true;
    bool initResult = true;
    bool reinitResult = true;
    bool startResult = true;
    bool stopResult = true;
    bool shutdownResult = true;
    std::function<void()> throwInProcess;  // run for THROW messages
    std::function<void()> onWork;          // run for WORK messages, before recording

    // Hook names in call order, written by the thread that calls the life-cycle operation and not
    // guarded by mutex_. Fixture::driveTo clears it.
    std::vector<std::string> hooks;

    // A default-constructed id is left for the module's transaction id generator to fill; the last
    // WORK message of the loop test expects id 0 that way. Returns what the queue's enqueue
    // returns.
    zd::TransactionId enqueue(TestType type, zd::TransactionId id = zd::TransactionId()) {
        auto message = std::make_unique<zd::Message<TestType>>(type);
        message->setTransactionId(id);
        return getMessageQueue().enqueue(std::move(message));
    }
    // Lets a test see how many messages a stopped loop left behind.
    std::size_t queued() { return getMessageQueue().size(); }

    // Returns a copy taken under the lock, because the loop thread may still be appending.
    std::vector<std::uint32_t> handled() {
        std::lock_guard<std::mutex> lock(mutex_);
        return handled_;
    }
    // Waits at most two seconds for at least count records and returns false on time-out, so an
    // ASSERT fails instead of the test hanging.
    bool waitHandled(std::size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(2), [&] { return handled_.size() >= count; });
    }

protected:
    // Each hook records its name before returning the configured flag, so a failing check still
    // appears in hooks.
    bool checkRequiredInterfaces() override { return note("check", requiredInterfaces); }
    bool customInitialize() override { return note("init", initResult); }
    bool customReinitialize() override { return note("reinit", reinitResult); }
    bool customStart() override { return note("start", startResult); }
    bool customStop() override { return note("stop", stopResult); }
    bool customShutdown() override { return note("shutdown", shutdownResult); }

    // Runs on the module's thread. WORK first runs onWork, which one test uses to block the loop.
    // THROW runs throwInProcess only after the id is recorded, so a throwing message still counts
    // as handled. Only FAIL yields false.
    bool processMessage(zd::Message<TestType>& message) override {
        if (message.getType() == TestType::WORK && onWork) onWork();
        // The identifier seen from inside must be the one of the message.
        const auto inside = getCurrentlyProcessedTransactionId();
        {
            // Notified under the lock: a waiting test may destroy the module right after.
            std::lock_guard<std::mutex> lock(mutex_);
            handled_.push_back(inside.value);
            changed_.notify_all();
        }
        if (message.getType() == TestType::THROW) throwInProcess();
        return message.getType() != TestType::FAIL;
    }

private:
    bool note(const char* hook, bool result) {
        hooks.push_back(hook);
        return result;
    }

    // mutex_ guards handled_; changed_ is notified on each append for waitHandled.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::uint32_t> handled_;
};

}  // namespace mtest

namespace {

using mtest::TestModule;
using mtest::TestType;
using Status = zd::BasicModule::Status;
using Op = bool (zd::BasicModule::*)();

// logger is declared before module, so it is built first and, in reverse order, destroyed after
// the module and its thread.
struct Fixture {
    std::shared_ptr<zd::testing::RecordingLogger> logger = std::make_shared<zd::testing::RecordingLogger>();
    TestModule module;
    Fixture() { module.setLogger(logger); }

    // The numeric value of status is taken as the number of steps along path. This needs the
    // statuses numbered in this order from CREATED as 0; for example STOPPED is reached by
    // initialize, start and stop. The final ASSERT_EQ catches a mismatch.
    void driveTo(Status status) {
        static const std::vector<Op> path = {&zd::BasicModule::initialize, &zd::BasicModule::start,
                                             &zd::BasicModule::stop, &zd::BasicModule::shutdown};
        // A fatal ASSERT here returns only from driveTo, not from the calling test, which then
        // goes on with a module in the wrong status.
        for (int i = 0; i < static_cast<int>(status); ++i) ASSERT_TRUE((module.*path[i])());
        ASSERT_EQ(module.getStatus(), status);
        // Cleared so that a case compares only the hooks of the operation under test.
        module.hooks.clear();
    }
};

// One row: starting status, operation name, expected return value, resulting status and the hooks
// expected to run, in order.
struct TransitionCase {
    Status from;
    const char* operation;
    bool result;
    Status to;
    std::vector<std::string> hooks;
};

// Any name not listed, a misspelt one included, maps to shutdown.
Op operationOf(const std::string& name) {
    if (name == "initialize") return &zd::BasicModule::initialize;
    if (name == "reinitialize") return &zd::BasicModule::reinitialize;
    if (name == "start") return &zd::BasicModule::start;
    if (name == "stop") return &zd::BasicModule::stop;
    return &zd::BasicModule::shutdown;
}

class LifeCycleTable : public ::testing::TestWithParam<TransitionCase> {};

// The member pointers name BasicModule functions, and calls through them dispatch virtually to the
// module's overrides. The final stop ends a thread a case may have left running before the module
// is destroyed; its result is ignored.
TEST_P(LifeCycleTable, ResultStatusAndHooks) {
    const TransitionCase& c = GetParam();
    Fixture f;
    f.driveTo(c.from);
    EXPECT_EQ((f.module.*operationOf(c.operation))(), c.result);
    EXPECT_EQ(f.module.getStatus(), c.to);
    EXPECT_EQ(f.module.hooks, c.hooks);
    f.module.stop();
}

// Short names for the statuses, in the order driveTo counts them.
const Status S0 = Status::CREATED, S1 = Status::INITIALIZED, S2 = Status::RUNNING, S3 = Status::STOPPED,
             S4 = Status::SHUTDOWN;

// Every operation from every status: 25 rows. Repeating initialize from INITIALIZED, start from
// RUNNING or stop from STOPPED returns true and runs no hook. Reinitialize from STOPPED runs check
// and reinit and lands in INITIALIZED. From SHUTDOWN only initialize is accepted.
INSTANTIATE_TEST_SUITE_P(
    Transitions, LifeCycleTable,
    ::testing::Values(
        TransitionCase{S0, "initialize", true, S1, {"check", "init"}},
        TransitionCase{S0, "reinitialize", false, S0, {}}, TransitionCase{S0, "start", false, S0, {}},
        TransitionCase{S0, "stop", false, S0, {}}, TransitionCase{S0, "shutdown", false, S0, {}},
        TransitionCase{S1, "initialize", true, S1, {}}, TransitionCase{S1, "reinitialize", true, S1, {}},
        TransitionCase{S1, "start", true, S2, {"start"}}, TransitionCase{S1, "stop", false, S1, {}},
        // a suspended (re-initialized) module has no thread and can be shut down
        TransitionCase{S1, "shutdown", true, S4, {"shutdown"}},
        TransitionCase{S2, "initialize", false, S2, {}}, TransitionCase{S2, "reinitialize", false, S2, {}},
        TransitionCase{S2, "start", true, S2, {}}, TransitionCase{S2, "stop", true, S3, {"stop"}},
        TransitionCase{S2, "shutdown", false, S2, {}},
        TransitionCase{S3, "initialize", false, S3, {}},
        TransitionCase{S3, "reinitialize", true, S1, {"check", "reinit"}},
        TransitionCase{S3, "start", true, S2, {"start"}}, TransitionCase{S3, "stop", true, S3, {}},
        TransitionCase{S3, "shutdown", true, S4, {"shutdown"}},
        TransitionCase{S4, "initialize", true, S1, {"check", "init"}},
        TransitionCase{S4, "reinitialize", false, S4, {}}, TransitionCase{S4, "start", false, S4, {}},
        TransitionCase{S4, "stop", false, S4, {}}, TransitionCase{S4, "shutdown", false, S4, {}}));

// configure runs after driveTo, so the drive itself still succeeds. errorText is the one ERROR
// record expected.
struct FailureCase {
    const char* name;
    Status from;
    const char* operation;
    std::function<void(TestModule&)> configure;
    bool result;
    Status to;
    const char* errorText;  // nullptr: no error record
};

class LifeCycleFailures : public ::testing::TestWithParam<FailureCase> {};

// Only ERROR-level records are compared, and ElementsAre demands exactly one when errorText is
// set.
TEST_P(LifeCycleFailures, HookFailures) {
    const FailureCase& c = GetParam();
    Fixture f;
    f.driveTo(c.from);
    c.configure(f.module);
    EXPECT_EQ((f.module.*operationOf(c.operation))(), c.result);
    EXPECT_EQ(f.module.getStatus(), c.to);
    std::vector<std::string> errors;
    for (const auto& r : f.logger->records())
        if (r.level == zd::log::LogLevel::ERROR) errors.push_back(r.text);
    if (c.errorText != nullptr) {
        EXPECT_THAT(errors, ::testing::ElementsAre(c.errorText));
    } else {
        EXPECT_TRUE(errors.empty());
    }
    f.module.stop();
}

// Failed initialize and reinitialize keep the status and log which step failed. Failed start and
// shutdown keep the status silently. A failing customStop still lands in STOPPED while returning
// false. The last lambda names each instance from name, which must stay a valid test name.
INSTANTIATE_TEST_SUITE_P(
    Cases, LifeCycleFailures,
    ::testing::Values(
        FailureCase{"InitRequired", S0, "initialize", [](TestModule& m) { m.requiredInterfaces = false; }, false, S0,
                    "RequiredInterfaces failed"},
        FailureCase{"InitCustom", S0, "initialize", [](TestModule& m) { m.initResult = false; }, false, S0,
                    "CustomInitialization failed"},
        FailureCase{"ReinitRequired", S3, "reinitialize", [](TestModule& m) { m.requiredInterfaces = false; }, false,
                    S3, "RequiredInterfaces failed"},
        FailureCase{"ReinitCustom", S3, "reinitialize", [](TestModule& m) { m.reinitResult = false; }, false, S3,
                    "CustomInitialization failed"},
        FailureCase{"Start", S1, "start", [](TestModule& m) { m.startResult = false; }, false, S1, nullptr},
        FailureCase{"StopStillStops", S2, "stop", [](TestModule& m) { m.stopResult = false; }, false, S3, nullptr},
        FailureCase{"Shutdown", S3, "shutdown", [](TestModule& m) { m.shutdownResult = false; }, false, S3,
                    nullptr}),
    [](const auto& info) { return info.param.name; });

// Without a logger initialize returns false before any hook runs.
TEST(RunnableModule, InitializeWithoutLoggerFailsQuietly) {
    TestModule module;
    EXPECT_FALSE(module.initialize());
    EXPECT_EQ(module.getStatus(), S0);
    EXPECT_TRUE(module.hooks.empty());
}

// A failing interface check ends initialize before customInitialize.
TEST(RunnableModule, CustomInitializeIsSkippedWhenInterfacesAreMissing) {
    Fixture f;
    f.module.requiredInterfaces = false;
    f.module.initialize();
    EXPECT_THAT(f.module.hooks, ::testing::ElementsAre("check"));
}

TEST(RunnableModule, LoopLogsProcessingAndSurvivesFailingMessages) {
    Fixture f;
    f.module.setTransactionIdGenerator(std::make_shared<zd::TransactionIdGenerator>());
    int throws = 0;
    // The first call throws a std::exception with a message and the second an int, so the loop's
    // handling is exercised with and without what().
    f.module.throwInProcess = [&throws] {
        if (throws++ == 0) throw std::runtime_error("bad");
        throw 5;
    };
    f.driveTo(S2);
    f.module.enqueue(TestType::FAIL, 9);
    f.module.enqueue(TestType::THROW, 10);
    f.module.enqueue(TestType::THROW, 11);
    f.module.enqueue(TestType::WORK);  // gets id 0 from the generator
    ASSERT_TRUE(f.module.waitHandled(4));
    EXPECT_TRUE(f.module.stop());

    // All four messages were handled in order, so the loop went on after a false result and after
    // both exceptions.
    EXPECT_THAT(f.module.handled(), ::testing::ElementsAre(9, 10, 11, 0));
    const auto texts = f.logger->texts();
    EXPECT_THAT(texts, ::testing::Contains("Process Message(type=SERVICE_DATA_SENT_EVENT id=9)"));
    EXPECT_THAT(texts, ::testing::Contains("Cannot process Message(type=SERVICE_DATA_SENT_EVENT id=9)"));
    EXPECT_THAT(texts, ::testing::Contains("Caught Exception in run: bad"));
    EXPECT_THAT(texts, ::testing::Contains("Caught Exception in run"));
    EXPECT_THAT(texts, ::testing::Contains("Process Message(type=5 id=10)"));
    EXPECT_THAT(texts, ::testing::Contains("Queue length: 0"));
    // The STOP message of `stop` carries the next identifier of the generator.
    // The loop either takes it or, still finishing the last message, ends on
    // the stop flag and leaves it queued.
    ASSERT_GE(texts.size(), 2u);
    if (f.module.queued() == 0) {
        EXPECT_EQ(texts[texts.size() - 2], "Process Message(type=STOP id=1)");
    } else {
        EXPECT_EQ(f.module.queued(), 1u);
    }
    EXPECT_EQ(texts.back(), "Thread terminating...");
}

// onWork holds the loop thread inside WORK 100 until release. Meanwhile five FAIL messages and the
// STOP from stop are queued. When released, the loop ends without taking any of the six, and only
// reinitialize empties the queue.
TEST(RunnableModule, StopWhileBusyLeavesQueueUntilReinitialize) {
    Fixture f;
    std::mutex gateMutex;
    std::condition_variable gate;
    bool inside = false;
    bool release = false;
    f.module.onWork = [&] {
        std::unique_lock<std::mutex> lock(gateMutex);
        inside = true;
        gate.notify_all();
        gate.wait(lock, [&] { return release; });
    };
    f.driveTo(S2);
    f.module.enqueue(TestType::WORK, 100);
    {
        std::unique_lock<std::mutex> lock(gateMutex);
        ASSERT_TRUE(gate.wait_for(lock, std::chrono::seconds(2), [&] { return inside; }));
    }
    f.module.onWork = nullptr;  // only the module thread reads it, after the gate
    for (std::uint32_t id = 1; id <= 5; ++id) f.module.enqueue(TestType::FAIL, id);

    // stop is called from another thread, so the test thread stays free to open the gate while
    // stop is in progress.
    std::thread stopper([&] { EXPECT_TRUE(f.module.stop()); });
    // The STOP message is queued after the stop flag is set.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (f.module.queued() < 6 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    {
        // The gate opens only once six messages are queued or two seconds pass, so WORK 100
        // finishes with the stop flag already set.
        std::lock_guard<std::mutex> lock(gateMutex);
        release = true;
    }
    gate.notify_all();
    stopper.join();

    EXPECT_THAT(f.module.handled(), ::testing::ElementsAre(100));
    EXPECT_EQ(f.module.queued(), 6u);
    EXPECT_TRUE(f.module.reinitialize());
    EXPECT_EQ(f.module.queued(), 0u);
    EXPECT_TRUE(f.module.start());
    f.module.enqueue(TestType::WORK, 200);
    ASSERT_TRUE(f.module.waitHandled(2));
    EXPECT_TRUE(f.module.stop());
    EXPECT_THAT(f.module.handled(), ::testing::ElementsAre(100, 200));
}

// handled lists only 51 and the status stays RUNNING. The hand-queued STOP neither ended the
// restarted loop nor reached processMessage.
TEST(RunnableModule, LeftoverStopDoesNotEndARestartWithoutReinitialize) {
    Fixture f;
    f.driveTo(S2);
    EXPECT_TRUE(f.module.stop());
    // A STOP queued behind the loop's end, as when stop meets a busy loop.
    f.module.enqueue(TestType::STOP, 50);
    f.module.enqueue(TestType::WORK, 51);
    EXPECT_TRUE(f.module.start());
    ASSERT_TRUE(f.module.waitHandled(1));
    EXPECT_EQ(f.module.getStatus(), S2);
    EXPECT_TRUE(f.module.stop());
    EXPECT_THAT(f.module.handled(), ::testing::ElementsAre(51));
}

// No assertion after reset: the test fails by a hang or a crash if the destructor does not end the
// running thread.
TEST(RunnableModule, DestroyingARunningModuleEndsItsThread) {
    auto f = std::make_unique<Fixture>();
    f->driveTo(S2);
    f->module.enqueue(TestType::WORK, 1);
    ASSERT_TRUE(f->module.waitHandled(1));
    f.reset();  // a module whose stop chain failed is released while running
}

// Each operation but reinitialize sets its status from any status, even stop from CREATED.
// reinitialize returns false and keeps the status, and setStatus assigns directly.
TEST(BasicModuleBase, SetsStatusFromAnyStatusAndRefusesReinitialize) {
    zd::BasicModuleBase module;
    EXPECT_EQ(module.getStatus(), S0);
    EXPECT_TRUE(module.stop());
    EXPECT_EQ(module.getStatus(), S3);
    EXPECT_FALSE(module.reinitialize());
    EXPECT_EQ(module.getStatus(), S3);
    EXPECT_TRUE(module.start());
    EXPECT_EQ(module.getStatus(), S2);
    EXPECT_TRUE(module.shutdown());
    EXPECT_EQ(module.getStatus(), S4);
    EXPECT_TRUE(module.initialize());
    EXPECT_EQ(module.getStatus(), S1);
    module.setStatus(S2);
    EXPECT_EQ(module.getStatus(), S2);
}

// Without a logger, not even FATAL is enabled and streamed text is dropped. With a WARN threshold
// FATAL and WARN are recorded in order and INFO is not.
TEST(HasLogger, WithoutLoggerNothingIsEnabledAndStreamsAreDiscarded) {
    zd::BasicModuleBase module;
    EXPECT_FALSE(module.LogEnabled(zd::log::LogLevel::FATAL));
    module.LogError() << "dropped";
    auto logger = std::make_shared<zd::testing::RecordingLogger>(zd::log::LogLevel::WARN);
    module.setLogger(logger);
    EXPECT_TRUE(module.LogEnabled(zd::log::LogLevel::WARN));
    EXPECT_FALSE(module.LogEnabled(zd::log::LogLevel::INFO));
    module.LogFatal() << "f";
    module.LogWarn() << "w";
    module.LogInfo() << "i";
    const auto records = logger->records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].level, zd::log::LogLevel::FATAL);
    EXPECT_EQ(records[1].text, "w");
}

}  // namespace
