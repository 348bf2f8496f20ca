// A manager with nothing to read, write or do waits in the kernel: an open,
// quiet connection costs next to no CPU, whatever it did before.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ThreadCpu.h"
#include "WebsocketTestSupport.h"

namespace {

using namespace net_testing;
using Poco::Net::WebSocket;

// A quiet second, in windows of an eighth of a second. Beyond its busiest
// quarter second (two adjacent windows), a thread may cost at most 5 % of a
// core.
constexpr std::size_t WINDOWS = 8;
constexpr std::chrono::milliseconds WINDOW{125};
constexpr std::size_t SPARED_WINDOWS = 2;
constexpr std::chrono::microseconds AT_MOST{37500};

/// Whether a thread that used `windows` in the quiet second is busy. A
/// thread that loops without work takes what it can get in every window,
/// even on a loaded machine, and one that works in bursts that recur within
/// the second keeps all of them but one; a waiting thread uses next to
/// nothing. The quarter second spared takes what the system may charge a
/// waiting thread with at once that was not its own: on a virtual machine
/// whose host takes the processor away while the thread is on it, the guest
/// counts the time the host kept it as the thread's (seen: 100 ms in one
/// second for a thread that a profiler found running twice), and that time
/// may fall on both sides of the boundary between two windows.
bool busy(const WindowCpu& windows) { return cpuBeyondBusiestStretch(windows, SPARED_WINDOWS) > AT_MOST; }

/// The ids of the threads (but the test's own) that are busy in the quiet
/// second that follows, each with what it used in every window.
std::map<std::string, WindowCpu> busyThreads() {
    std::map<std::string, WindowCpu> found;
    for (const auto& thread : cpuOfOtherThreadsByWindow(WINDOWS, WINDOW)) {
        if (busy(thread.second)) found.insert(thread);
    }
    return found;
}

std::string describe(const std::map<std::string, WindowCpu>& threads) {
    std::string text;
    for (const auto& thread : threads) {
        text += "thread " + thread.first + ", microseconds by window:";
        for (const auto used : thread.second) text += " " + std::to_string(used.count());
        text += "\n";
    }
    return text;
}

/// What a thread uses in each window of the quiet second when it gets
/// `share` of a processor in the stretches of `running` (milliseconds from
/// the start, the end excluded; cut at the second's bounds), beside `noise`
/// in every window.
WindowCpu shape(const std::vector<std::pair<int, int>>& running, double share = 1.0,
                std::chrono::microseconds noise = std::chrono::microseconds(0)) {
    const int window = static_cast<int>(WINDOW.count());
    WindowCpu windows(WINDOWS, noise);
    for (std::size_t i = 0; i < WINDOWS; ++i) {
        const int from = static_cast<int>(i) * window;
        for (const auto& stretch : running) {
            const int overlap = std::min(stretch.second, from + window) - std::max(stretch.first, from);
            if (overlap > 0) windows[i] += std::chrono::microseconds(static_cast<long>(overlap * 1000 * share));
        }
    }
    return windows;
}

TEST(WebsocketIdleTest, AThreadIsBusyWhenItWorksAllTheTimeOrInBurstsButNotForOneStretchItWasChargedWith) {
    struct Row {
        std::string name;
        WindowCpu windows;
        bool busy;
    };
    const std::chrono::microseconds wakeUps(200);
    std::vector<Row> rows = {
        {"waiting", shape({}, 1.0, wakeUps), false},
        {"busy all the time", shape({{0, 1000}}), true},
        {"busy all the time, with a tenth of a loaded processor", shape({{0, 1000}}, 0.1), true},
        {"busy the first 600 ms", shape({{0, 600}}), true},
        {"busy the first 600 ms, with a third of a loaded processor", shape({{0, 600}}, 0.33), true},
    };
    // 150 ms every 500 ms, in each phase: in alternate windows, or across
    // their boundaries.
    for (int phase = 0; phase < 500; phase += 25) {
        rows.push_back({"busy 150 ms every 500 ms from " + std::to_string(phase) + " ms",
                        shape({{phase - 500, phase - 350}, {phase, phase + 150}, {phase + 500, phase + 650}}), true});
    }
    // One stretch the system charged a waiting thread with, wherever it
    // falls.
    for (int at : {0, 60, 125, 190, 470, 900}) {
        rows.push_back({"waiting, charged 100 ms at " + std::to_string(at) + " ms",
                        shape({{at, at + 100}}, 1.0, wakeUps), false});
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(busy(row.windows), row.busy) << describe({{"shaped", row.windows}});
    }
}

/// Messages of 4 KiB, more than the worker's backlog may hold before the
/// server pauses reading the connection.
constexpr std::size_t MESSAGE = 4 * 1024;
constexpr int MESSAGES_TO_PAUSE = 80;

TEST(WebsocketIdleTest, AQuietConnectionCostsNoCpuWhateverItDidBefore) {
    struct Row {
        const char* name;
        /// Brings the connection into the state under test, with the
        /// server's worker held in its first message.
        std::function<void(WebsocketServer&, WebSocket&, WorkerHold&)> before;
    };
    const Row rows[] = {
        // The server watched the socket for writability while its answer
        // went out, and no longer.
        {"answered",
         [](WebsocketServer& server, WebSocket& client, WorkerHold& hold) {
             hold.release();
             sendRaw(client, clientTextFrame("subscribe"));
             ASSERT_TRUE(eventually([&] { return server.events.data().size() == 1; }));
             server.proxy(0).write("subscribed");
             EXPECT_EQ(receive(client).payload, "subscribed");
         }},
        // The server stopped watching the socket for readability while
        // bytes of the client wait in it.
        {"reading paused with bytes waiting",
         [](WebsocketServer& server, WebSocket& client, WorkerHold& hold) {
             Poco::SharedPtr<WebsocketConnectionManager::WebsocketData> data;
             ASSERT_TRUE(server.manager->findWebsocketData(*server.proxy(0).socket(), data));
             std::string messages;
             for (int i = 0; i < MESSAGES_TO_PAUSE; ++i) messages += clientTextFrame(std::string(MESSAGE, 'm'));
             sendRaw(client, messages);
             ASSERT_TRUE(hold.reached());
             ASSERT_TRUE(eventually([&] { return data->readPaused.load(); }));
             sendRaw(client, clientTextFrame("waits"));
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WebsocketServer server;
        WorkerHold hold(*server.manager);
        WebSocket client = server.connect();
        row.before(server, client, hold);
        if (testing::Test::HasFatalFailure()) return;

        const auto found = busyThreads();
        EXPECT_TRUE(found.empty()) << describe(found);
        EXPECT_EQ(server.manager->connectionCount(), 1u);
    }
}

}  // namespace
