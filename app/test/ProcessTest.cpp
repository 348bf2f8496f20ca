// Starts the built process, signals it and checks its records and exit codes.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "ChildProcess.h"

namespace hora {
namespace testing {
namespace {

const char* const kRunning = "Application state reported: kRunning";

class ProcessTest : public ::testing::Test {
protected:
    /// Starts the process with debug records and waits until it runs.
    void launch(const std::string& path = HORA_EXECUTABLE, std::map<std::string, std::string> environment = {}) {
        environment.emplace("HORA_LOG_LEVEL", "5");
        child = std::make_unique<ChildProcess>(path, environment);
        ASSERT_TRUE(child->waitFor(kRunning)) << child->dump();
    }

    /// Asserts that the records holding `fragments` appear in this order.
    void expectInOrder(std::initializer_list<const char*> fragments) {
        long at = 0;
        for (const char* fragment : fragments) {
            const long found = child->find(fragment, at);
            ASSERT_GE(found, 0) << "missing or out of order: " << fragment << "\n" << child->dump();
            at = found + 1;
        }
    }

    void TearDown() override {
        if (!child) return;
        // Sanitizer reports of the child, also those a fatal signal's
        // immediate exit would not turn into an exit code.
        for (const char* report : {"ThreadSanitizer", "AddressSanitizer", "LeakSanitizer", "runtime error:"}) {
            EXPECT_EQ(child->count(report), 0u) << child->dump();
        }
    }

    std::unique_ptr<ChildProcess> child;
};

TEST_F(ProcessTest, StartsWithVersionRecordsAndReportsRunning) {
    launch();
    ASSERT_TRUE(child->waitFor("Time needed to start: ")) << child->dump();
    expectInOrder({"HORA HORA info: HORA version: 3.7.00 (HEXO1_ME_PROD)", "HORA HORA info: Zandor lib version: 0.0.115",
                   "HORA HORA info: NuBo lib version: I5.42.4", "HORA HORA info: Platform: ",
                   "Application HORA Boot Completed", kRunning, "Time needed to start: "});
    child->sendSignal(SIGTERM);
    EXPECT_EQ(child->waitExit(), 0) << child->dump();
}

TEST_F(ProcessTest, ReportsTheAliveCheckpointCyclically) {
    launch(HORA_EXECUTABLE, {{"HORA_LOG_LEVEL", "6"}});
    // One report at the start, the next one cycle (800 ms) later.
    EXPECT_TRUE(child->waitFor("Checkpoint reached: instance HORA entity 6005 checkpoint 6005", 2)) << child->dump();
    EXPECT_EQ(child->count("Reporting alive supervision checkpoint to platform failed!"), 0u);
    child->sendSignal(SIGTERM);
    EXPECT_EQ(child->waitExit(), 0) << child->dump();
}

class StopSignalTest : public ProcessTest, public ::testing::WithParamInterface<std::pair<int, const char*>> {};

TEST_P(StopSignalTest, EndsCleanlyWithExitCodeZero) {
    launch();
    child->sendSignal(GetParam().first);
    ASSERT_EQ(child->waitExit(), 0) << child->dump();
    expectInOrder({GetParam().second, "Time needed to stop: ", "Application HORA Shutting Down",
                   "Application state reported: kTerminating", "Time needed to shut down: ",
                   "Exit mainHORA exitcode=0", "Exit Main exitcode=0"});
    EXPECT_EQ(child->count("Error while running the application!"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignalTest,
                         ::testing::Values(std::make_pair(SIGTERM, "Signal received: SIGTERM (15)"),
                                           std::make_pair(SIGINT, "Signal received: SIGINT (2)")),
                         [](const auto& info) { return std::string(info.param.first == SIGTERM ? "Term" : "Int"); });

TEST_F(ProcessTest, SuspendAndResumeKeepItRunning) {
    launch();
    child->sendSignal(SIGUSR1);
    ASSERT_TRUE(child->waitFor("Time needed to reinitialize: ")) << child->dump();
    child->sendSignal(SIGUSR2);
    ASSERT_TRUE(child->waitFor(kRunning, 2)) << child->dump();
    expectInOrder({"Signal received: SIGUSR1 (10)", "Time needed to stop: ", "Reinit HEAL ",
                   "Time needed to reinitialize: ", "Signal received: SIGUSR2 (12)", "Started HEAL ", kRunning});
    EXPECT_EQ(child->count("Exit "), 0u);

    child->sendSignal(SIGTERM);
    EXPECT_EQ(child->waitExit(), 0) << child->dump();
}

TEST_F(ProcessTest, RunsTheCoreAndTheTimeModuleThroughSuspendResumeAndTerminate) {
    launch();
    expectInOrder({"Init TIME ", "Init CORE ", "Started TimeServiceSomeIPModuleImpl", "Started TIME ",
                   "Started CORE ", kRunning});
    EXPECT_EQ(child->count(" microseconds 0"), 0u) << child->dump();
    child->sendSignal(SIGUSR1);
    ASSERT_TRUE(child->waitFor("Time needed to reinitialize: ")) << child->dump();
    child->sendSignal(SIGUSR2);
    ASSERT_TRUE(child->waitFor(kRunning, 2)) << child->dump();
    expectInOrder({"Signal received: SIGUSR1 (10)", "Stopped CORE ", "Stopped TimeServiceSomeIPModuleImpl",
                   "Stopped TIME ", "Reinit TIME ", "Reinit CORE ", "Signal received: SIGUSR2 (12)",
                   "Started TimeServiceSomeIPModuleImpl", "Started TIME ", "Started CORE ", kRunning});
    child->sendSignal(SIGTERM);
    ASSERT_EQ(child->waitExit(), 0) << child->dump();
    expectInOrder({"Signal received: SIGTERM (15)", "Stopped CORE ", "Stopped TIME ", "Shut down CORE ",
                   "Shut down TIME ", "Exit Main exitcode=0"});
    EXPECT_EQ(child->count(" microseconds 0"), 0u) << child->dump();
}

TEST_F(ProcessTest, TerminateWhileSuspendedShutsDownCleanly) {
    launch();
    child->sendSignal(SIGUSR1);
    ASSERT_TRUE(child->waitFor("Time needed to reinitialize: ")) << child->dump();
    child->sendSignal(SIGTERM);
    ASSERT_EQ(child->waitExit(), 0) << child->dump();
    expectInOrder({"Signal received: SIGTERM (15)", "Application HORA Shutting Down", "Time needed to shut down: ",
                   "Exit Main exitcode=0"});
    EXPECT_EQ(child->count("Error while running the application!"), 0u);
}

class FatalSignalTest : public ProcessTest, public ::testing::WithParamInterface<std::pair<int, const char*>> {};

TEST_P(FatalSignalTest, WritesTheStackTraceAndExitsWithOne) {
    launch();
    child->sendSignal(GetParam().first);
    ASSERT_EQ(child->waitExit(), 1) << child->dump();
    const std::string name = GetParam().second;
    expectInOrder({("Signal received: " + name).c_str(), ("StackTrace for signal: " + name).c_str()});
    const auto lines = child->lines();
    const long header = child->find("StackTrace for signal: ");
    ASSERT_LT(header + 1, static_cast<long>(lines.size())) << "no stack frames";
    EXPECT_EQ(child->count("Exit Main exitcode="), 0u);
    EXPECT_EQ(child->count("Exit mainHORA exitcode="), 0u);
}

INSTANTIATE_TEST_SUITE_P(Signals, FatalSignalTest,
                         ::testing::Values(std::make_pair(SIGSEGV, "SIGSEGV (11)"), std::make_pair(SIGBUS, "SIGBUS (7)")),
                         [](const auto& info) { return std::string(info.param.first == SIGSEGV ? "Segv" : "Bus"); });

TEST_F(ProcessTest, AbortFromOutsideIsLoggedAndTheProcessKeepsRunning) {
    launch();
    child->sendSignal(SIGABRT);
    ASSERT_TRUE(child->waitFor("Cannot process Message(type=SIGNAL_RECEIVED id=")) << child->dump();
    expectInOrder({"Signal received: SIGABRT (6)", "StackTrace for signal: SIGABRT (6)",
                   " signal=SIGABRT (6))"});

    child->sendSignal(SIGTERM);
    EXPECT_EQ(child->waitExit(), 0) << child->dump();
}

TEST_F(ProcessTest, ComponentStatesAreConfirmedWithTheirSequenceNumbers) {
    char directory[] = "/tmp/hora-state-XXXXXX";
    ASSERT_NE(::mkdtemp(directory), nullptr);
    const std::string fifo = std::string(directory) + "/states";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    // kPrepSD persists the customer time state into this directory.
    launch(HORA_STATE_CHILD_EXECUTABLE, {{"HORA_TEST_STATE_FIFO", fifo}, {"HORA_PERSISTENCY_DIR", directory}});
    // Opened for reading and writing, the fifo never blocks and keeps what is
    // written until the child's reader takes it, however late that opens.
    const int fd = ::open(fifo.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    const std::string requests = "2 kPrepSD\n3 kOn\n7 kStandby\n";
    ASSERT_EQ(::write(fd, requests.data(), requests.size()), static_cast<ssize_t>(requests.size()));
    const bool confirmed = child->waitFor("seqNmbr=7 state=Unknown result=3");
    ::close(fd);
    ASSERT_TRUE(confirmed) << child->dump();
    expectInOrder({"Component state confirmed: component=HORA seqNmbr=1 state=kOn result=0",
                   "Switching to component state kPrepSD with sequence number: 2", "CORE debug: State persisted",
                   "Component state confirmed: component=HORA seqNmbr=2 state=kPrepSD result=0",
                   "Switching to component state kOn with sequence number: 3",
                   "Component state confirmed: component=HORA seqNmbr=3 state=kOn result=0",
                   "Unknown component state received with sequence number: 7",
                   "Component state confirmed: component=HORA seqNmbr=7 state=Unknown result=3"});

    // kPrepSD does not end the process; only the signal does.
    child->sendSignal(SIGTERM);
    EXPECT_EQ(child->waitExit(), 0) << child->dump();
    EXPECT_EQ(child->count("Ignoring call to persist state"), 0u) << child->dump();
    std::filesystem::remove_all(directory);
}

}  // namespace
}  // namespace testing
}  // namespace hora
