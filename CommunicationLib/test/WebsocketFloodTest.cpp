// A peer that floods the manager and never reads: the other peers are served
// meanwhile, the flooder is cut off by its send-queue bound, and the manager
// still ends at once, without waiting for what a peer that never reads is
// owed.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include <sys/socket.h>

#include "WebsocketTestSupport.h"

namespace {

using namespace net_testing;
using Poco::Net::WebSocket;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A probe is answered promptly: the median of the probes within PROMPT; each
// one within the clients' receive timeout, however loaded the machine.
constexpr milliseconds PROMPT{200};
constexpr milliseconds AT_THE_LATEST{2000};
// The send time-out of the server's socket to a peer that reads nothing. A
// destruction that wrote out what that peer is owed would wait this long; one
// that does not ends within milliseconds, a few seconds on a loaded machine.
// The bound of the destruction lies between.
constexpr std::chrono::seconds SEND_TIMEOUT{60};
constexpr milliseconds DESTRUCTION_BOUND = SEND_TIMEOUT / 4;
constexpr std::size_t SEND_QUEUE_BOUND = 64 * 1024;
constexpr int SOCKET_BUFFER = 4096;

#if defined(__SANITIZE_THREAD__)
// The thread checker slows every frame down some tenfold; the flood still
// outgrows the bound and the socket buffers many times over.
constexpr std::size_t DATA_FLOOD_BYTES = 4 * 1000 * 1000;
#else
constexpr std::size_t DATA_FLOOD_BYTES = 20 * 1000 * 1000;
#endif

/// Writes bytes on a thread of its own as fast as the server takes them,
/// and never reads; ends when all went out or the server cut it off.
class Flooder {
public:
    Flooder(WebSocket& socket, std::string bytes) : m_fd(socket.impl()->sockfd()), m_bytes(std::move(bytes)) {
        socket.setReceiveBufferSize(SOCKET_BUFFER);
        m_thread = std::thread([this] {
            std::size_t offset = 0;
            while (offset < m_bytes.size()) {
                const std::size_t chunk = std::min<std::size_t>(m_bytes.size() - offset, SOCKET_BUFFER);
                const ssize_t n = ::send(m_fd, m_bytes.data() + offset, chunk, MSG_NOSIGNAL);
                if (n <= 0) break;
                offset += static_cast<std::size_t>(n);
                m_sent = offset;
            }
        });
    }
    /// Unblocks a send that the server no longer takes.
    ~Flooder() {
        ::shutdown(m_fd, SHUT_RDWR);
        m_thread.join();
    }
    std::size_t sent() const { return m_sent; }

private:
    const int m_fd;
    const std::string m_bytes;
    std::atomic<std::size_t> m_sent{0};
    std::thread m_thread;
};

/// Counts the flood's messages and notes when the probes' data frames
/// arrive.
class Subscriber {
public:
    void onData(const Nubo::Net::WebsocketDataEventPayload& payload) {
        if (payload.data.compare(0, 5, "flood") == 0) {
            ++m_flood;
            return;
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        m_probes.push_back(payload.data);
        m_changed.notify_all();
    }
    bool waitFor(const std::string& probe, milliseconds limit) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, limit, [&] { return !m_probes.empty() && m_probes.back() == probe; });
    }
    std::size_t flood() const { return m_flood; }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_probes;
    std::atomic<std::size_t> m_flood{0};
};

/// The next small frame; an empty one when none came within the receive
/// timeout.
ClientFrame receiveWithin(WebSocket& client) {
    char buffer[256];
    ClientFrame frame;
    try {
        const int n = client.receiveFrame(buffer, sizeof(buffer), frame.flags);
        if (n > 0) frame.payload.assign(buffer, static_cast<std::size_t>(n));
    } catch (const Poco::TimeoutException&) {
    }
    return frame;
}

/// Destroys the manager on another thread and reports whether that ended
/// within `limit`. A destruction that hangs would hang the whole test run, so
/// the process ends there with the failure written out.
///
/// The destruction wakes and joins the reactor, the timer and the worker,
/// which takes milliseconds, but on a loaded machine each of them may wait
/// some hundred milliseconds before it runs at all: `limit` tells a
/// destruction that waited for a peer from one that did not, not a fast one
/// from a slow one.
void expectDestroyedWithin(WebsocketServer& server, milliseconds limit) {
    auto done = std::async(std::launch::async, [&] { server.destroyManager(); });
    if (done.wait_for(limit) == std::future_status::ready) return;
    ADD_FAILURE() << "the manager was not destroyed within " << limit.count() << " ms";
    std::fflush(nullptr);
    std::_Exit(1);
}

struct Flood {
    const char* name;
    int flags;
    std::size_t payloadSize;
    std::size_t total;
    /// Owed more than its send queue may hold, so cut off; otherwise owed
    /// nothing and served to the end.
    bool cutOff;
};

void PrintTo(const Flood& flood, std::ostream* out) { *out << flood.name; }

class WebsocketFloodTest : public ::testing::TestWithParam<Flood> {};

TEST_P(WebsocketFloodTest, OthersAreServedMeanwhileAndTheManagerEndsAtOnce) {
    const Flood& flood = GetParam();
    WebsocketConnectionManager::Settings settings;
    settings.maxSendQueueBytes = SEND_QUEUE_BOUND;
    WebsocketServer server(settings, SOCKET_BUFFER);
    Subscriber subscriber;
    server.manager->socketDataAvailable -= Poco::delegate(&server.events, &EventLog::onData);
    server.manager->socketDataAvailable += Poco::delegate(&subscriber, &Subscriber::onData);

    std::string payload = "flood" + std::string(flood.payloadSize, 'f');
    payload.resize(flood.payloadSize);
    const std::string one = maskedHeader(flood.flags, payload.size()) + payload;
    std::string bytes;
    bytes.reserve(flood.total + one.size());
    while (bytes.size() < flood.total) bytes += one;  // a zero mask leaves the payload as it is

    WebSocket probe = server.connect();
    probe.setReceiveTimeout(Poco::Timespan(2, 0));
    WebSocket flooding = server.connect();
    ASSERT_EQ(server.manager->connectionCount(), 2u);
    {
        Flooder flooder(flooding, bytes);
        ASSERT_TRUE(eventually([&] { return flooder.sent() >= 64 * 1024; }));
        // Probes while the flood runs, and a few after it ended.
        const auto over = [&] {
            return flood.cutOff ? !server.events.closed().empty()
                                : subscriber.flood() == bytes.size() / one.size();
        };
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        std::vector<Clock::duration> latencies;
        int afterwards = 0;
        int i = 0;
        for (; afterwards < 3 && Clock::now() < deadline; ++i) {
            if (over()) ++afterwards;
            const std::string ping = "p" + std::to_string(i);
            auto start = Clock::now();
            probe.sendFrame(ping.data(), static_cast<int>(ping.size()), WebSocket::FRAME_FLAG_FIN | WebSocket::FRAME_OP_PING);
            const ClientFrame pong = receiveWithin(probe);
            EXPECT_EQ(pong.opcode(), WebSocket::FRAME_OP_PONG) << "PONG " << i;
            EXPECT_EQ(pong.payload, ping);
            latencies.push_back(Clock::now() - start);

            const std::string data = "d" + std::to_string(i);
            start = Clock::now();
            probe.sendFrame(data.data(), static_cast<int>(data.size()));
            EXPECT_TRUE(subscriber.waitFor(data, AT_THE_LATEST)) << "data " << i;
            latencies.push_back(Clock::now() - start);
            if (::testing::Test::HasFailure()) break;
        }
        std::sort(latencies.begin(), latencies.end());
        const auto us = [](Clock::duration d) {
            return static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(d).count());
        };
        ASSERT_FALSE(latencies.empty());
        std::printf("%d probes, %zu flood bytes sent, probe latency median %lld us, slowest %lld us\n", i,
                    flooder.sent(), us(latencies[latencies.size() / 2]), us(latencies.back()));
        EXPECT_LT(latencies[latencies.size() / 2], PROMPT);
        EXPECT_TRUE(over());
        if (flood.cutOff) {
            EXPECT_EQ(server.events.closed(), std::vector<std::string>{"normal shutdown"});
            EXPECT_EQ(server.manager->connectionCount(), 1u);
        } else {
            EXPECT_EQ(server.events.closed(), std::vector<std::string>{});
        }
    }
    // A peer that reads nothing and is owed more than the socket buffers
    // take, so that the rest waits in its send queue.
    WebSocket stalled = server.connect(SOCKET_BUFFER);
    const WebSocketProxy stalledSide = server.proxy(2);
    WebSocket(*stalledSide.socket()).setSendTimeout(Poco::Timespan(SEND_TIMEOUT.count(), 0));
    stalledSide.write(std::string(SEND_QUEUE_BOUND * 3 / 4, 'o'));
    expectDestroyedWithin(server, DESTRUCTION_BOUND);
}

const Flood kFloods[] = {
    // 1.2 MB of empty PINGs, never reading the PONGs.
    {"EmptyPings", 0x89, 0, 1200000, true},
    {"SmallDataFrames", 0x81, 1018, DATA_FLOOD_BYTES, false},
};

INSTANTIATE_TEST_SUITE_P(Floods, WebsocketFloodTest, ::testing::ValuesIn(kFloods),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
