// The main module driven through runHORA with fake modules. Signals and
// component states are queued before the run, so the main loop handles them
// in order on the test thread and ends at the queued SIGTERM.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <regex>

#include "MainModuleFakes.h"
#include "TestLogging.h"
#include "ara/log/testing.h"
#include "hora/HORALoggerFactory.h"
#include "zd/log/LoggerBase.h"

namespace hora {
namespace testing {
namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using Level = ara::log::LogLevel;

// Entries of a run that initializes, starts, stops and shuts down normally.
const std::vector<std::string> kInitializeEntries = {
    "report 0",          "setTransactionIdGenerator CORE", "setStateManager CORE", "setLogger CORE",
    "setServiceFactory CORE", "setTimerManager CORE",      "initialize NUBO",      "initialize TIME",
    "initialize CORE",   "initialize HEAL",                "initialize DIAG"};
// The pool is started before every module, and HEAL starts last, after DIAG, although it is
// initialized before DIAG; "report 1" follows the last start.
const std::vector<std::string> kStartEntries = {"start POOL", "start NUBO", "start TIME", "start CORE",
                                                "start DIAG", "start HEAL", "report 1"};
// The stop chain stops the pool first, then CORE, TIME and NUBO in the reverse of their start
// order, then DIAG; HEAL is not in it and is stopped only by the shutdown chain.
const std::vector<std::string> kStopEntries = {"stop POOL", "stop CORE", "stop TIME", "stop NUBO", "stop DIAG"};
// Reinitialization runs TIME before NUBO, the reverse of their initialize order, and has no pool
// entry and no wiring setters.
const std::vector<std::string> kReinitializeEntries = {"reinitialize TIME", "reinitialize NUBO", "reinitialize CORE",
                                                       "reinitialize HEAL", "reinitialize DIAG"};
// The shutdown chain begins with "report 2", then stops and shuts down HEAL before the other
// modules are shut down in the same order in which they are stopped.
const std::vector<std::string> kShutdownEntries = {"report 2",      "stop HEAL",     "shutdown HEAL", "shutdown CORE",
                                                   "shutdown TIME", "shutdown NUBO", "shutdown DIAG"};

// Appends the parts in the given order, so a whole run's journal can be written as a sequence of
// phase lists; no parts give an empty vector.
std::vector<std::string> concat(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// rfind from position 0 can only match at the very start, so this is a prefix test that does not
// scan the rest of the text; an empty prefix always matches.
bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

class MainModuleTest : public ::testing::Test {
protected:
    // The module factory is set before the logger factory and the MAIN logger; with
    // withLoggerFactory false the main module still gets a logger, taken from the fixture's
    // factory, but never the factory itself.
    void wire(bool withLoggerFactory = true) {
        main->setModuleFactory(factory);
        if (withLoggerFactory) main->setLoggerFactory(loggers);
        main->setLogger(loggers->getLogger("MAIN"));
    }

    void queueSignals(std::initializer_list<int> signals) {
        // Each signal gets a default TransactionId and is cast from the plain int the tests pass,
        // such as SIGTERM.
        for (const int signal : signals) main->receivedSignal(zd::TransactionId(), static_cast<zd::Signal>(signal));
    }

    // Texts captured under the MAIN context only.
    std::vector<std::string> mainRecords() const { return capture.texts("MAIN"); }

    /// MAIN records that begin with one of `prefixes`, in order.
    std::vector<std::string> recordsStartingWith(std::initializer_list<const char*> prefixes) const {
        std::vector<std::string> found;
        for (const auto& text : mainRecords()) {
            // The result keeps the order of the records, not of the prefixes; a text matching two
            // prefixes would be added twice, which the prefixes used here cannot cause, since none
            // is a prefix of another.
            for (const char* prefix : prefixes) {
                if (startsWith(text, prefix)) found.push_back(text);
            }
        }
        return found;
    }

    LifeCycleScript& module(const std::string& tag) {
        // HEAL and CORE are the factory's fakes; any other tag is looked up in the main module's
        // extra map, where at() throws std::out_of_range for an unknown tag such as "POOL", so the
        // failure test handles the pool apart.
        if (tag == "HEAL") return *factory->health;
        if (tag == "CORE") return *factory->core;
        return *main->extra.at(tag);
    }

    // Members are constructed in declaration order and destroyed in reverse, so logging and the
    // capture are set up before the main module and outlive it, keeping the records of its
    // destruction.
    LoggingReady logging;
    ara::log::testing::ScopedThreshold threshold{Level::kDebug};
    ara::log::testing::LogCapture capture;
    std::shared_ptr<HORALoggerFactory> loggers = std::make_shared<HORALoggerFactory>();
    std::shared_ptr<FakeModuleFactory> factory = std::make_shared<FakeModuleFactory>();
    // The main module writes into the factory's journal, so the entries it makes and those of the
    // factory's fakes land in one ordered list.
    std::shared_ptr<TestMainModule> main = std::make_shared<TestMainModule>(factory->journal);
};

TEST_F(MainModuleTest, NormalRunDrivesTheChainsInOrderAndLogsEachStep) {
    wire();
    queueSignals({SIGTERM});

    EXPECT_TRUE(main->runHORA());

    // The journal must hold exactly the four phase lists back to back: no extra call and no
    // repeat.
    EXPECT_THAT(factory->journal->entries(),
                ElementsAreArray(concat({kInitializeEntries, kStartEntries, kStopEntries, kShutdownEntries})));
    const std::vector<std::string> expectedPrefixes = {
        "Application HORA Boot Completed", "Creating Modules", "Creating shared components",
        "Initializing all modules", "Init NUBO ", "Init TIME ", "Init CORE ", "Init HEAL ", "Init DIAG ",
        "Time needed to initialize: ", "Started NUBO ", "Started TIME ", "Started CORE ", "Started DIAG ",
        "Started HEAL ", "Time needed to start: ", "Process Message(type=SIGNAL_RECEIVED id=",
        "Stopped CORE ", "Stopped TIME ", "Stopped NUBO ", "Stopped DIAG ", "Time needed to stop: ",
        "Application HORA Shutting Down", "Stopped HEAL ", "Shut down HEAL ", "Shut down CORE ",
        "Shut down TIME ", "Shut down NUBO ", "Shut down DIAG ", "Time needed to shut down: "};
    const auto records = mainRecords();
    // The size is asserted first so the loop and the fixed indices 4, 9 and 16 below stay in
    // range; on a mismatch the whole record list is printed.
    ASSERT_EQ(records.size(), expectedPrefixes.size()) << ::testing::PrintToString(records);
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_TRUE(startsWith(records[i], expectedPrefixes[i])) << records[i] << " vs " << expectedPrefixes[i];
    }
    // A step record ends with its result, 1 here, where the failure cases show 0 for a failed
    // step; the duration in between varies, so only its form is checked.
    EXPECT_TRUE(std::regex_match(records[4], std::regex("Init NUBO [0-9]+ microseconds 1")));
    // The summary records carry the duration and a trailing space but no result digit.
    EXPECT_TRUE(std::regex_match(records[9], std::regex("Time needed to initialize: [0-9]+ microseconds ")));
    // Record 16 is the handling of the queued SIGTERM, which names the signal with its number.
    EXPECT_THAT(records[16], HasSubstr(" signal=SIGTERM (15))"));
}

TEST_F(MainModuleTest, WiresTheSharedPartsAndTheHealthModule) {
    wire();
    queueSignals({SIGTERM});
    ASSERT_TRUE(main->runHORA());

    // These are the values the main module passes to the factory and to the health module while
    // creating them.
    EXPECT_EQ(factory->threadPoolWorkers, 4);
    EXPECT_EQ(factory->componentName, "HORA");
    EXPECT_EQ(factory->health->aliveCycleMs, 800u);
    EXPECT_EQ(factory->health->checkpoint, 1);
    EXPECT_EQ(factory->health->loggingCycleMs, 0u);
    // Everything is released by the shutdown: only the test holds the fakes.
    EXPECT_EQ(factory.use_count(), 1);
    EXPECT_EQ(factory->health.use_count(), 1);
    EXPECT_EQ(factory->pool.use_count(), 1);
    EXPECT_EQ(factory->componentClient.use_count(), 1);
    EXPECT_EQ(factory->stateManager.use_count(), 1);
}

/// Each step is in the journal, after the one before it.
void expectInOrder(const std::vector<std::string>& entries, const std::vector<std::string>& steps) {
    // Each search starts at the previous match, not after it, so two equal steps in a row are both
    // satisfied by one entry; once a step is missing, at is end and every later step is reported
    // missing too.
    auto at = entries.begin();
    for (const auto& step : steps) {
        at = std::find(at, entries.end(), step);
        EXPECT_NE(at, entries.end()) << step;
    }
}

TEST_F(MainModuleTest, WiresTheDiagnosisModuleToTheCore) {
    // With withDiagnosis the factory supplies the diagnosis module, and the main module's extra
    // DIAG is erased so that DIAG entries come from that module alone.
    factory->withDiagnosis = true;
    main->extra.erase("DIAG");
    wire();
    queueSignals({SIGTERM});
    ASSERT_TRUE(main->runHORA());

    const auto entries = factory->journal->entries();
    // The diagnosis module is fully wired, its service factory included, before CORE receives the
    // service status interface.
    expectInOrder(entries, {"setTransactionIdGenerator DIAG", "setLogger DIAG", "setDiagnosisServiceFactory DIAG",
                            "setTimerManager DIAG", "setServiceStatusInterface CORE"});
    // Exactly one diagnosis service factory is made during the whole run.
    EXPECT_EQ(factory->diagnosisServiceFactoriesCreated, 1);
    EXPECT_NE(std::find(entries.begin(), entries.end(), "shutdown DIAG"), entries.end());
    EXPECT_EQ(factory->diagnosis.use_count(), 1);  // released by the shutdown
}

TEST_F(MainModuleTest, WiresTheNuBoModuleToTheCoreBeforeTheTimeModule) {
    // As for DIAG, the factory's NuBo module replaces the extra NUBO.
    factory->withNuBo = true;
    main->extra.erase("NUBO");
    wire();
    queueSignals({SIGTERM});
    ASSERT_TRUE(main->runHORA());

    // NUBO is wired and hands its out interfaces to CORE before any module is initialized, and
    // then passes through all four phases.
    expectInOrder(factory->journal->entries(),
                  {"setTransactionIdGenerator NUBO", "setLogger NUBO", "setResettableServiceInterface NUBO",
                   "setTimeInInterface NUBO", "addTimeOutInterface CORE", "setFactoryResetOutInterface CORE",
                   "initialize NUBO", "start NUBO", "stop NUBO", "shutdown NUBO"});
    EXPECT_EQ(factory->nubo.use_count(), 1);  // released by the shutdown
}

// A failing step ends its chain; the run fails, and no module is left running.
struct FailureCase {
    // Used as the suffix of the generated test name.
    const char* name;
    const char* tag;  // "POOL" for the thread pool
    // Name of the life-cycle call that is made to fail, such as "initialize" or "stop".
    const char* operation;
    std::vector<std::string> expectedStepRecords;  // "<verb><tag> ... <result>"
};

class MainModuleFailureTest : public MainModuleTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(MainModuleFailureTest, FirstFailureEndsTheChainAndNothingKeepsRunning) {
    const FailureCase& c = GetParam();
    // The pool has two flags and no failing set: "start" fails its start, every other operation
    // its stop.
    if (std::string(c.tag) == "POOL") {
        (std::string(c.operation) == "start" ? factory->pool->failStart : factory->pool->failStop) = true;
    } else {
        module(c.tag).failing.insert(c.operation);
    }
    wire();
    queueSignals({SIGTERM});

    // Any failing step makes runHORA return false, even a failure in the stop chain after a normal
    // start.
    EXPECT_FALSE(main->runHORA());

    std::vector<std::string> steps;
    for (const auto& text : recordsStartingWith({"Init ", "Started ", "Stopped ", "Shut down "})) {
        // Durations are removed so records compare exactly: "Init NUBO 123 microseconds 1" becomes
        // "Init NUBO 1".
        steps.push_back(std::regex_replace(text, std::regex(" [0-9]+ microseconds "), " "));
    }
    EXPECT_THAT(steps, ElementsAreArray(c.expectedStepRecords));
    // POOL is left out because module() cannot look it up; even where the stop chain broke off,
    // each of the five modules must end in a state other than RUNNING.
    for (const char* tag : {"CORE", "NUBO", "TIME", "DIAG", "HEAL"}) {
        EXPECT_NE(module(tag).status(), zd::BasicModule::Status::RUNNING) << tag;
    }
}

// In every case the failing step is recorded with result 0 and no later step record follows, in
// that chain or any after it: a failed initialize or start leaves no Stopped or Shut down record.
INSTANTIATE_TEST_SUITE_P(
    Chains, MainModuleFailureTest,
    ::testing::Values(
        FailureCase{"InitializeTime", "TIME", "initialize", {"Init NUBO 1", "Init TIME 0"}},
        FailureCase{"StartCore",
                    "CORE",
                    "start",
                    {"Init NUBO 1", "Init TIME 1", "Init CORE 1", "Init HEAL 1", "Init DIAG 1", "Started NUBO 1",
                     "Started TIME 1", "Started CORE 0"}},
        FailureCase{"StartPool",
                    "POOL",
                    "start",
                    {"Init NUBO 1", "Init TIME 1", "Init CORE 1", "Init HEAL 1", "Init DIAG 1"}},
        // The stop chain ends at CORE; TIME, NUBO, DIAG and HEAL still run
        // and are stopped by the tear-down, without records.
        FailureCase{"StopCore",
                    "CORE",
                    "stop",
                    {"Init NUBO 1", "Init TIME 1", "Init CORE 1", "Init HEAL 1", "Init DIAG 1", "Started NUBO 1",
                     "Started TIME 1", "Started CORE 1", "Started DIAG 1", "Started HEAL 1", "Stopped CORE 0"}}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST_F(MainModuleTest, ChainsLeaveOutAModuleThatDoesNotExist) {
    // Without a core no CORE entry may appear in any phase, the suspend and resume from SIGUSR1
    // and SIGUSR2 included, and no service factory is created.
    factory->withCore = false;
    wire();
    queueSignals({SIGUSR1, SIGUSR2, SIGTERM});

    EXPECT_TRUE(main->runHORA());

    for (const auto& entry : factory->journal->entries()) EXPECT_EQ(entry.find("CORE"), std::string::npos) << entry;
    EXPECT_EQ(factory->serviceFactoriesCreated, 0);
}

// Without a core nobody else reads the stored state; a kPrepSD must store what
// was read, not the defaults over it.
TEST_F(MainModuleTest, WithoutACoreTheStateIsLoadedBeforeItCanBePersisted) {
    factory->withCore = false;
    wire();
    // State 1 with sequence number 4 is a kPrepSD request, as the component state test's records
    // show; handling it persists the state.
    main->receivedComponentState(4, 1);
    queueSignals({SIGTERM});

    ASSERT_TRUE(main->runHORA());

    const auto entries = factory->journal->entries();
    const auto load = std::find(entries.begin(), entries.end(), "load STATE");
    const auto persist = std::find(entries.begin(), entries.end(), "persist STATE");
    ASSERT_NE(load, entries.end());
    ASSERT_NE(persist, entries.end());
    // Comparing the distances from begin places the first load before the first persist.
    EXPECT_LT(load - entries.begin(), persist - entries.begin());
}

TEST_F(MainModuleTest, WithoutLoggerFactoryNothingIsCreated) {
    // Without the logger factory the run fails before creating anything: only the boot record and
    // the initialize timing are logged, and the journal stays empty, without even "report 0".
    wire(false);
    EXPECT_FALSE(main->runHORA());
    const auto records = mainRecords();
    ASSERT_EQ(records.size(), 2u) << ::testing::PrintToString(records);
    EXPECT_EQ(records[0], "Application HORA Boot Completed");
    EXPECT_TRUE(startsWith(records[1], "Time needed to initialize: "));
    EXPECT_TRUE(factory->journal->entries().empty());
}

// Signals queued before the run, then the records and the result.
struct SignalCase {
    const char* name;
    std::vector<int> signals;
    std::vector<std::string> expectedEntries;  // journal after the start
    // Prefixes of the MAIN records at warning or error level, in the order logged.
    std::vector<std::string> expectedErrors;
};

class MainLoopSignalTest : public MainModuleTest, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(MainLoopSignalTest, SignalsSuspendResumeAndEndTheRun) {
    const SignalCase& c = GetParam();
    wire();
    // Queued one at a time, which gives the same order as one list.
    for (const int signal : c.signals) queueSignals({signal});

    EXPECT_TRUE(main->runHORA());

    auto entries = factory->journal->entries();
    // The init and start entries, common to every case, are cut off by a fixed count, so the
    // journal must hold at least that many entries.
    entries.erase(entries.begin(), entries.begin() + static_cast<long>(kInitializeEntries.size() + kStartEntries.size()));
    EXPECT_THAT(entries, ElementsAreArray(c.expectedEntries));
    std::vector<std::string> errors;
    for (const auto& record : capture.records("MAIN")) {
        if (record.level == Level::kError || record.level == Level::kWarn) errors.push_back(record.text);
    }
    ASSERT_EQ(errors.size(), c.expectedErrors.size()) << ::testing::PrintToString(errors);
    for (std::size_t i = 0; i < errors.size(); ++i) EXPECT_TRUE(startsWith(errors[i], c.expectedErrors[i])) << errors[i];
}

// SIGINT ends the run like SIGTERM; SIGUSR1 stops and reinitializes, SIGUSR2 starts again with the
// pool and "report 1"; a second SIGUSR1 logs a failed stop yet adds another reinitialization,
// SIGUSR2 while running logs a failed start and adds nothing, and SIGABRT is refused with a
// record; every case still ends with a successful run.
INSTANTIATE_TEST_SUITE_P(
    Signals, MainLoopSignalTest,
    ::testing::Values(
        SignalCase{"Interrupt", {SIGINT}, concat({kStopEntries, kShutdownEntries}), {}},
        SignalCase{"SuspendResume",
                   {SIGUSR1, SIGUSR2, SIGTERM},
                   concat({kStopEntries, kReinitializeEntries, kStartEntries, kStopEntries, kShutdownEntries}),
                   {}},
        // Shut down straight from the suspended state, without a stop.
        SignalCase{"TerminateWhileSuspended",
                   {SIGUSR1, SIGTERM},
                   concat({kStopEntries, kReinitializeEntries, kShutdownEntries}),
                   {}},
        SignalCase{"SuspendTwice",
                   {SIGUSR1, SIGUSR1, SIGTERM},
                   concat({kStopEntries, kReinitializeEntries, kReinitializeEntries, kShutdownEntries}),
                   {"Failed to stop application!"}},
        SignalCase{"ResumeWhileRunning",
                   {SIGUSR2, SIGTERM},
                   concat({kStopEntries, kShutdownEntries}),
                   {"Failed to start application!"}},
        SignalCase{"AbortIsNotProcessed",
                   {SIGABRT, SIGTERM},
                   concat({kStopEntries, kShutdownEntries}),
                   {"Cannot process Message(type=SIGNAL_RECEIVED id=INVALID_ID signal=SIGABRT (6))"}}),
    [](const ::testing::TestParamInfo<SignalCase>& info) { return info.param.name; });

TEST_F(MainModuleTest, InternalRestartRunsStopReinitializeStart) {
    wire();
    // The restart request is queued ahead of SIGTERM, so it runs first: stop, reinitialize, start,
    // then the normal stop and shutdown.
    main->requestInternalRestart(zd::TransactionId());
    queueSignals({SIGTERM});
    ASSERT_TRUE(main->runHORA());

    auto entries = factory->journal->entries();
    entries.erase(entries.begin(), entries.begin() + static_cast<long>(kInitializeEntries.size() + kStartEntries.size()));
    EXPECT_THAT(entries, ElementsAreArray(concat({kStopEntries, kReinitializeEntries, kStartEntries, kStopEntries,
                                                  kShutdownEntries})));
}

TEST_F(MainModuleTest, FailedInternalRestartEndsTheRun) {
    // CORE's reinitialize fails, which breaks the restart after its stop.
    factory->core->failing.insert("reinitialize");
    wire();
    main->requestInternalRestart(zd::TransactionId());  // no SIGTERM: the failure ends the loop

    // The failed restart ends the loop, yet runHORA still returns true and the shutdown chain runs
    // to its last entry.
    EXPECT_TRUE(main->runHORA());
    EXPECT_TRUE(capture.contains("Failed to perform internalRestart of application in step: reinitialize"));
    EXPECT_EQ(factory->journal->entries().back(), "shutdown DIAG");
}

TEST_F(MainModuleTest, ComponentStatesAreConfirmedWithTheirSequenceNumbers) {
    // kOn arrives through the component client's callback as soon as the
    // application reports RUNNING; the others are queued directly.
    factory->stateController->onReport = [this](zd::ApplicationState state) {
        // The report is made for other states as well; only RUNNING triggers the callback.
        if (state != zd::ApplicationState::RUNNING) return;
        // Sequence number 3 with state 0, a kOn request.
        factory->componentClient->callback(3, 0);
        queueSignals({SIGTERM});
    };
    wire();
    main->receivedComponentState(4, 1);
    main->receivedComponentState(7, 255);
    main->receivedComponentState(9, 0);

    ASSERT_TRUE(main->runHORA());

    using R = zd::ComponentClientReturnType;
    // State 255 is no known state and is confirmed kInvalid; states 1 and 0 succeed.
    const std::vector<Confirmation> expected = {{4, 1, R::kSuccess}, {7, 255, R::kInvalid}, {9, 0, R::kSuccess}};
    // The queued requests come first; kOn 3 was queued at the start, behind them.
    auto confirmations = factory->componentClient->confirmations();
    ASSERT_EQ(confirmations.size(), 4u);
    EXPECT_EQ(std::vector<Confirmation>(confirmations.begin(), confirmations.begin() + 3), expected);
    EXPECT_EQ(confirmations[3], (Confirmation{3, 0, R::kSuccess}));
    EXPECT_TRUE(capture.contains("Switching to component state kPrepSD with sequence number: 4"));
    EXPECT_TRUE(capture.contains("Unknown component state received with sequence number: 7"));
    EXPECT_TRUE(capture.contains("Switching to component state kOn with sequence number: 9"));
    // Only the state manager follows the states; the modules keep running.
    EXPECT_THAT(factory->journal->entries(),
                ElementsAreArray(concat({kInitializeEntries, kStartEntries,
                                         {"persist STATE", "stop STATE", "start STATE", "start STATE"}, kStopEntries,
                                         kShutdownEntries})));
}

TEST_F(MainModuleTest, FailureWhilePreparingShutdownIsConfirmedAsGeneralError) {
    // The state manager throws this text from its persist call.
    factory->stateManager->persistThrows = "storage unavailable";
    wire();
    main->receivedComponentState(12, 1);
    queueSignals({SIGTERM});

    ASSERT_TRUE(main->runHORA());

    // The kPrepSD handling catches the exception: the request is confirmed with kGeneralError and
    // its sequence number, and the exception text is logged.
    EXPECT_THAT(factory->componentClient->confirmations(),
                ElementsAreArray({Confirmation{12, 1, zd::ComponentClientReturnType::kGeneralError}}));
    EXPECT_TRUE(capture.contains("storage unavailable"));
    EXPECT_TRUE(capture.contains("Unable to change component state: 1 with sequence number 12"));
}

TEST_F(MainModuleTest, ExceptionInTheLoopIsLoggedAndTheLoopGoesOn) {
    // Only the first confirmation throws.
    factory->confirmationThrowsOnce = "confirmation lost";
    wire();
    main->receivedComponentState(5, 0);  // kOn does not catch: the loop does
    main->receivedComponentState(6, 0);
    queueSignals({SIGTERM});

    ASSERT_TRUE(main->runHORA());

    EXPECT_TRUE(capture.contains("Caught Exception in run: confirmation lost"));
    // Sequence number 5 lost its confirmation to the exception; the loop went on and confirmed 6
    // normally.
    EXPECT_THAT(factory->componentClient->confirmations(),
                ElementsAreArray({Confirmation{6, 0, zd::ComponentClientReturnType::kSuccess}}));
}

TEST_F(MainModuleTest, RefusedApplicationStatesAreLoggedAndTheRunGoesOn) {
    // The controller refuses these two reports; each refusal is logged and the run still succeeds.
    factory->stateController->refused = {zd::ApplicationState::RUNNING, zd::ApplicationState::SHUTTINGDOWN};
    wire();
    queueSignals({SIGTERM});

    EXPECT_TRUE(main->runHORA());
    EXPECT_TRUE(capture.contains("Setting application state to 'RUNNING' failed"));
    EXPECT_TRUE(capture.contains("Setting application state to 'SHUTTINGDOWN' failed"));
}

TEST_F(MainModuleTest, LifeCycleOperationsRefuseTheWrongStatus) {
    wire();
    // Before initialize, start, stop and shutdown are refused.
    EXPECT_FALSE(main->start());
    EXPECT_FALSE(main->stop());
    EXPECT_FALSE(main->shutdown());
    ASSERT_TRUE(main->initialize());
    ASSERT_TRUE(main->start());
    // Cleared after the successful start, so the check at the end covers only the refused calls.
    factory->journal->clear();
    EXPECT_FALSE(main->initialize());
    EXPECT_FALSE(main->reinitialize());
    EXPECT_FALSE(main->shutdown());
    EXPECT_TRUE(factory->journal->entries().empty());
    // A running main module must be stopped before it can be shut down.
    ASSERT_TRUE(main->stop());
    ASSERT_TRUE(main->shutdown());
}

}  // namespace
}  // namespace testing
}  // namespace hora
