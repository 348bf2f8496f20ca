// Starts the built process, signals it and checks its records and exit codes.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>

#include "ChildProcess.h"
#include "FakeRegistry.h"
#include "SilentRegistry.h"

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

    /// Starts the process against the registry at `registryPort` without
    /// waiting for it to run: the start itself talks to the registry.
    void startAgainstRegistry(unsigned short registryPort) {
        child = std::make_unique<ChildProcess>(
            HORA_EXECUTABLE, std::map<std::string, std::string>{
                                 {"HORA_LOG_LEVEL", "5"},
                                 {"HORA_NUBO_PORT", std::to_string(freeLoopbackPort())},
                                 {"HORA_NUBO_REGISTRY_PORT", std::to_string(registryPort)}});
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
        if (child) expectNoSanitizerReport();
    }

    /// Sanitizer reports of the child, also those a fatal signal's immediate
    /// exit would not turn into an exit code.
    void expectNoSanitizerReport() {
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

// --- a start that fails -----------------------------------------------------

TEST_F(ProcessTest, ATakenNuBoPortEndsTheProcessWithOne) {
    // Held without SO_REUSEPORT, so that no listener can share it.
    Poco::Net::ServerSocket taken;
    taken.bind(Poco::Net::SocketAddress("::1", freeLoopbackPort()), true, false);
    taken.listen();
    const std::string port = std::to_string(taken.address().port());
    child = std::make_unique<ChildProcess>(
        HORA_EXECUTABLE, std::map<std::string, std::string>{{"HORA_LOG_LEVEL", "5"}, {"HORA_NUBO_PORT", port}});
    ASSERT_EQ(child->waitExit(), 1) << child->dump();
    expectInOrder({("Service FactoryReset cannot listen on [::1]:" + port + ": ").c_str(), "Exit Main exitcode=1"});
    EXPECT_EQ(child->count(kRunning), 0u) << child->dump();
}

// --- hostile starts ---------------------------------------------------------

/// Polls the state of another process, which gives no notice of its own,
/// until `condition` holds or the generous bound passes.
bool pollUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

/// True when a TCP connection to the loopback port is accepted.
bool acceptsConnections(const std::string& port) {
    try {
        Poco::Net::StreamSocket socket;
        socket.connect(Poco::Net::SocketAddress("::1", port), Poco::Timespan(1, 0));
        return true;
    } catch (const Poco::Exception&) {
        return false;
    }
}

/// What a descriptor of a process refers to ("/dev/null", "pipe:[...]"); empty when closed.
std::string descriptorTarget(pid_t pid, int fd) {
    std::error_code error;
    const auto target =
        std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd), error);
    return error ? std::string() : target.string();
}

class ClosedStreamsTest : public ProcessTest, public ::testing::WithParamInterface<std::vector<int>> {};

TEST_P(ClosedStreamsTest, ClosedStreamsGetDevNullAndTheProcessStopsCleanly) {
    StartOptions options;
    options.closedStreams = GetParam();
    const std::string port = std::to_string(freeLoopbackPort());
    child = std::make_unique<ChildProcess>(
        HORA_EXECUTABLE, std::map<std::string, std::string>{{"HORA_LOG_LEVEL", "5"}, {"HORA_NUBO_PORT", port}}, options);
    const pid_t pid = child->pid();
    // Its records may go nowhere: the web interface, started last, accepting
    // a connection tells that the process came up.
    ASSERT_TRUE(pollUntil([&] { return acceptsConnections(port); })) << "never ran";

    // Closed streams are /dev/null and nothing of the process took their
    // numbers; open ones still lead to the test's pipe (held on 3 as well).
    const std::string pipe = descriptorTarget(pid, 3);
    ASSERT_EQ(pipe.rfind("pipe:", 0), 0u) << pipe;
    for (const int stream : {STDOUT_FILENO, STDERR_FILENO}) {
        const bool closed = std::find(GetParam().begin(), GetParam().end(), stream) != GetParam().end();
        EXPECT_EQ(descriptorTarget(pid, stream), closed ? "/dev/null" : pipe) << "descriptor " << stream;
    }
    const bool inputClosed = std::find(GetParam().begin(), GetParam().end(), STDIN_FILENO) != GetParam().end();
    if (inputClosed) {
        EXPECT_EQ(descriptorTarget(pid, STDIN_FILENO), "/dev/null");
    }

    // Records that went astray into a pipe of the process would keep it busy
    // and let the stop request get lost.
    child->sendSignal(SIGTERM);
    EXPECT_EQ(child->waitExit(), 0) << child->dump();
}

INSTANTIATE_TEST_SUITE_P(Streams, ClosedStreamsTest,
                         ::testing::Values(std::vector<int>{0, 2}, std::vector<int>{1, 2}, std::vector<int>{0, 1, 2},
                                           std::vector<int>{0}),
                         [](const auto& info) {
                             std::string name = "Closed";
                             for (const int stream : info.param) name += std::to_string(stream);
                             return name;
                         });

// --- a registry that trickles, hangs or floods ---------------------------------

TEST_F(ProcessTest, AStopWhileTheStartRegistersWaitsForTheRegistryOnlyItsGrace) {
    service_testing::FakeRegistry registry;
    registry.setEndless("PUT", service_testing::FakeRegistry::Endless::Trickle);
    startAgainstRegistry(registry.endpoint().port);
    // The start now waits on the main thread for the registration's answer,
    // which comes a byte at a time and would take its whole minute.
    ASSERT_TRUE(pollUntil([&] { return registry.endlessAnswers() > 0; })) << child->dump();
    child->sendSignal(SIGTERM);
    // The 2 s grace, the rest of the start and the stop, with room for a
    // loaded machine; far below the registration's own bound.
    ASSERT_EQ(child->waitExit(15000), std::optional<int>(0)) << child->dump();
    expectInOrder({"Signal received: SIGTERM (15)", "Failed to register services!", "Exit Main exitcode=0"});
}

TEST_F(ProcessTest, AStopWhileTheStartConnectsToAHungRegistryWaitsOnlyItsGrace) {
    service_testing::SilentRegistry registry;
    registry.fillBacklog();
    startAgainstRegistry(registry.endpoint().port);
    // The start now waits on the main thread for the registration's
    // connect, which the registry's full backlog would hold for its 30 s.
    ASSERT_TRUE(pollUntil([&] { return registry.waitingConnects() > 0; })) << child->dump();
    child->sendSignal(SIGTERM);
    ASSERT_EQ(child->waitExit(10000), std::optional<int>(0)) << child->dump();
    expectInOrder({"Signal received: SIGTERM (15)", "Failed to register services!", "Exit Main exitcode=0"});
}

// Interim answers without end to every request: the registration fails at
// once and the start goes on; the monitor's probes fail likewise.
TEST_F(ProcessTest, ARegistryFloodingInterimAnswersHoldsNeitherTheStartNorTheStop) {
    service_testing::FakeRegistry registry;
    for (const char* method : {"PUT", "HEAD", "DELETE", "GET"}) {
        registry.setEndless(method, service_testing::FakeRegistry::Endless::Continue);
    }
    launch(HORA_EXECUTABLE, {{"HORA_NUBO_REGISTRY_PORT", std::to_string(registry.endpoint().port)}});
    ASSERT_TRUE(pollUntil([&] { return registry.count("HEAD", "/") >= 3; })) << child->dump();
    child->sendSignal(SIGTERM);
    ASSERT_EQ(child->waitExit(10000), std::optional<int>(0)) << child->dump();
    expectInOrder({"Failed to register services!", kRunning, "Signal received: SIGTERM (15)", "Exit Main exitcode=0"});
    EXPECT_GE(child->count("Answer of the service registry longer than 65536 bytes"), 1u) << child->dump();
}

struct EarlyStop {
    const char* name;
    int signal;
    const char* received;
    /// Sent at once after the start, while the signal is still blocked, so it
    /// is pending before the process has set up anything.
    bool pendingAtStart;
    /// Otherwise sent as soon as this record appears.
    const char* sendAfter;
};

class EarlyStopTest : public ProcessTest, public ::testing::WithParamInterface<EarlyStop> {};

TEST_P(EarlyStopTest, IsHonouredWithACleanShutdown) {
    const EarlyStop& stop = GetParam();
    const std::string received = stop.received;
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        StartOptions options;
        if (stop.pendingAtStart) options.blockedSignals = {stop.signal};
        child = std::make_unique<ChildProcess>(HORA_EXECUTABLE,
                                               std::map<std::string, std::string>{{"HORA_LOG_LEVEL", "5"}}, options);
        if (stop.sendAfter != nullptr) {
            ASSERT_TRUE(child->waitFor(stop.sendAfter)) << child->dump();
        }
        child->sendSignal(stop.signal);
        ASSERT_EQ(child->waitExit(), 0) << child->dump();
        EXPECT_EQ(child->count(received), 1u) << child->dump();
        EXPECT_EQ(child->count("Cannot process received signal"), 0u) << child->dump();
        EXPECT_EQ(child->count("HORA version: "), 1u);
        expectInOrder({received.c_str(), "Application HORA Shutting Down",
                       "Time needed to shut down: ", "Exit mainHORA exitcode=0", "Exit Main exitcode=0"});
        expectNoSanitizerReport();
    }
}

const EarlyStop kEarlyStops[] = {
    {"PendingTermAtStart", SIGTERM, "Signal received: SIGTERM (15)", true, nullptr},
    {"PendingIntAtStart", SIGINT, "Signal received: SIGINT (2)", true, nullptr},
    {"TermAtTheFirstRecord", SIGTERM, "Signal received: SIGTERM (15)", false, "HORA version: "},
};

INSTANTIATE_TEST_SUITE_P(Signals, EarlyStopTest, ::testing::ValuesIn(kEarlyStops),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace testing
}  // namespace hora
