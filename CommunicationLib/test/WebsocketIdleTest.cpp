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

#include "WebsocketTestSupport.h"

namespace {

using namespace net_testing;
using Poco::Net::WebSocket;

/// CPU time in nanoseconds each thread of this process has used so far.
std::map<std::string, std::uint64_t> cpuByThread() {
    std::map<std::string, std::uint64_t> used;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream in(task.path() / "schedstat");
        std::uint64_t ns = 0;
        if (in >> ns) used[task.path().filename().string()] = ns;
    }
    return used;
}

/// The CPU time the busiest thread of this process used while the test
/// thread slept for `window`. A thread that loops without work takes what
/// it can get even on a loaded machine; a waiting one next to nothing.
std::chrono::milliseconds busiestThreadCpu(std::chrono::milliseconds window) {
    const auto before = cpuByThread();
    std::this_thread::sleep_for(window);
    const auto after = cpuByThread();
    std::uint64_t most = 0;
    for (const auto& thread : after) {
        const auto earlier = before.find(thread.first);
        if (earlier != before.end()) most = std::max(most, thread.second - earlier->second);
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::nanoseconds(most));
}

// A quiet second may cost a thread at most 5 % of a core.
constexpr std::chrono::milliseconds QUIET{1000};
constexpr std::chrono::milliseconds AT_MOST{50};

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

        EXPECT_LE(busiestThreadCpu(QUIET).count(), AT_MOST.count());
        EXPECT_EQ(server.manager->connectionCount(), 1u);
    }
}

}  // namespace
