// A manager with nothing to read, write or do waits in the kernel: an open,
// quiet connection costs next to no CPU, whatever it did before.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include <unistd.h>

#include "WebsocketTestSupport.h"

namespace {

using namespace net_testing;
using Poco::Net::WebSocket;

/// CPU time in nanoseconds each thread of this process but the calling one
/// has used so far. The calling thread is the test's own: it only sleeps
/// between two of these scans, but the scans themselves may be charged with
/// the sanitizer's memory recycling (seen: 70 ms of unmapping in one scan).
std::map<std::string, std::uint64_t> cpuByOtherThread() {
    const std::string self = std::to_string(::gettid());
    std::map<std::string, std::uint64_t> used;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        const std::string tid = task.path().filename().string();
        if (tid == self) continue;
        std::ifstream in(task.path() / "schedstat");
        std::uint64_t ns = 0;
        if (in >> ns) used[tid] = ns;
    }
    return used;
}

// In every quarter of a quiet second a thread may cost at most 5 % of a core.
constexpr int WINDOWS = 4;
constexpr std::chrono::milliseconds WINDOW{250};
constexpr std::chrono::microseconds AT_MOST{12500};

/// While the test thread sleeps through `WINDOWS` windows of `WINDOW`: for
/// each thread that runs through all of them, the least CPU time it used in
/// one window; the largest of these. A thread that loops without work takes
/// what it can get in every window, even on a loaded machine; a waiting one
/// next to nothing. A single window may charge a waiting thread with time
/// that was not its own: on a virtual machine whose host takes the processor
/// away while the thread is on it, the guest counts the time the host kept
/// it as the thread's (seen: 100 ms in one second for a thread that a
/// profiler found running twice).
std::chrono::microseconds steadiestThreadCpu() {
    std::map<std::string, std::uint64_t> least;
    auto before = cpuByOtherThread();
    for (int window = 0; window < WINDOWS; ++window) {
        std::this_thread::sleep_for(WINDOW);
        const auto after = cpuByOtherThread();
        std::map<std::string, std::uint64_t> still;
        for (const auto& thread : after) {
            const auto earlier = before.find(thread.first);
            if (earlier == before.end()) continue;
            const std::uint64_t used = thread.second - earlier->second;
            const auto sofar = least.find(thread.first);
            if (window == 0) still[thread.first] = used;
            else if (sofar != least.end()) still[thread.first] = std::min(sofar->second, used);
        }
        least.swap(still);
        before = after;
    }
    std::uint64_t most = 0;
    for (const auto& thread : least) most = std::max(most, thread.second);
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::nanoseconds(most));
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

        EXPECT_LE(steadiestThreadCpu().count(), AT_MOST.count());
        EXPECT_EQ(server.manager->connectionCount(), 1u);
    }
}

}  // namespace
