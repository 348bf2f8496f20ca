// Frames per second one peer pushes through the WebSocket manager's reader,
// and how long another peer waits for its PONG meanwhile, beside a bare read
// loop over the same bytes on a plain loopback connection: what framing,
// answering PINGs and handing messages to the worker cost on top of the
// floor. And what a frame the manager writes to one peer costs beside quiet
// open connections, against the same frame with none open: a round of the
// reactor should cost nothing for connections with nothing to do.
//
// Run: cmake --preset bench && cmake --build --preset bench --target websocket_bench
//      build/bench/bench/websocket_bench

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/socket.h>

#include <Poco/Delegate.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Net/WebSocket.h>
#include <Poco/ThreadPool.h>

#include "Nubo/Net/WebsocketConnectionManager.h"

namespace {

using Clock = std::chrono::steady_clock;
using Nubo::Net::WebsocketConnectionManager;

constexpr std::size_t kFloodBytes = 4 * 1024 * 1024;  // per iteration

/// `count` masked client frames with `payloadSize` bytes each (zero mask).
std::string clientFrames(int flags, std::size_t payloadSize, std::size_t count) {
    std::string one(1, static_cast<char>(flags));
    if (payloadSize < 126) {
        one.push_back(static_cast<char>(0x80 | payloadSize));
    } else {
        one.push_back(static_cast<char>(0x80 | 126));
        one.push_back(static_cast<char>(payloadSize >> 8));
        one.push_back(static_cast<char>(payloadSize & 0xFF));
    }
    one.append(4, '\0');
    one.append(payloadSize, 'x');
    std::string out;
    out.reserve(one.size() * count);
    for (std::size_t i = 0; i < count; ++i) out += one;
    return out;
}

void sendAll(int fd, const std::string& bytes) {
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + offset, bytes.size() - offset, MSG_NOSIGNAL);
        if (n <= 0) return;
        offset += static_cast<std::size_t>(n);
    }
}

/// Reads and drops until `bytes` arrived or the peer closed.
void receiveAll(int fd, std::size_t bytes) {
    std::vector<char> buffer(256 * 1024);
    std::size_t total = 0;
    while (total < bytes) {
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n <= 0) return;
        total += static_cast<std::size_t>(n);
    }
}

/// The manager behind a loopback HTTP server that upgrades every request.
class Service {
public:
    Service()
        : m_server(new Factory(*this), m_pool, Poco::Net::ServerSocket(Poco::Net::SocketAddress("[::1]:0")),
                   new Poco::Net::HTTPServerParams()) {
        manager.socketDataAvailable += Poco::delegate(this, &Service::onData);
        m_server.start();
    }
    ~Service() {
        manager.socketDataAvailable -= Poco::delegate(this, &Service::onData);
        m_server.stopAll(true);
        m_pool.joinAll();
    }

    Poco::Net::WebSocket connect() {
        const std::size_t before = m_connections;
        Poco::Net::HTTPClientSession session(Poco::Net::SocketAddress("::1", m_server.port()));
        Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, "/", Poco::Net::HTTPMessage::HTTP_1_1);
        Poco::Net::HTTPResponse response;
        Poco::Net::WebSocket socket(session, request, response);
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::seconds(5), [&] { return m_connections > before; });
        return socket;
    }
    /// The server's end of the `index`th connection made.
    Nubo::Net::WebSocketProxy proxy(std::size_t index) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_proxies.at(index);
    }
    /// Waits until `count` messages arrived since the last reset.
    void waitForMessages(std::size_t count) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::seconds(60), [&] { return m_messages >= count; });
        m_messages = 0;
    }

    WebsocketConnectionManager manager;

private:
    class Upgrade : public Poco::Net::HTTPRequestHandler {
    public:
        explicit Upgrade(Service& service) : m_service(service) {}
        void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override {
            Poco::SharedPtr<Poco::Net::WebSocket> socket(new Poco::Net::WebSocket(request, response));
            Nubo::Net::WebSocketProxy proxy = m_service.manager.addConnection(socket, 0);
            std::lock_guard<std::mutex> lock(m_service.m_mutex);
            m_service.m_proxies.push_back(proxy);
            ++m_service.m_connections;
            m_service.m_changed.notify_all();
        }

    private:
        Service& m_service;
    };
    class Factory : public Poco::Net::HTTPRequestHandlerFactory {
    public:
        explicit Factory(Service& service) : m_service(service) {}
        Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest&) override {
            return new Upgrade(m_service);
        }

    private:
        Service& m_service;
    };

    void onData(const Nubo::Net::WebsocketDataEventPayload&) {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_messages;
        m_changed.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::size_t m_connections = 0;
    std::size_t m_messages = 0;
    std::vector<Nubo::Net::WebSocketProxy> m_proxies;
    Poco::ThreadPool m_pool{1, 4};
    Poco::Net::HTTPServer m_server;
};

/// Round trips of one PING while `running` holds, in microseconds.
std::vector<double> probeWhile(Poco::Net::WebSocket& probe, const std::atomic<bool>& running) {
    std::vector<double> latencies;
    char buffer[256];
    while (running) {
        const auto start = Clock::now();
        probe.sendFrame("p", 1, Poco::Net::WebSocket::FRAME_FLAG_FIN | Poco::Net::WebSocket::FRAME_OP_PING);
        int flags = 0;
        probe.receiveFrame(buffer, sizeof(buffer), flags);
        latencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return latencies;
}

void reportProbe(benchmark::State& state, std::vector<double> latencies) {
    if (latencies.empty()) return;
    std::sort(latencies.begin(), latencies.end());
    state.counters["pong_p50_us"] = latencies[latencies.size() / 2];
    state.counters["pong_p99_us"] = latencies[latencies.size() * 99 / 100];
    state.counters["pong_max_us"] = latencies.back();
}

// One peer floods frames of range(0) bytes: empty PINGs (6 bytes), whose
// PONGs it reads, or text frames (1 KiB), which the worker raises.
void BM_ManagerReader(benchmark::State& state) {
    const std::size_t frameSize = static_cast<std::size_t>(state.range(0));
    const bool pings = frameSize == 6;
    const std::size_t payload = pings ? 0 : frameSize - 8;
    const std::size_t count = kFloodBytes / frameSize;
    const std::string bytes = clientFrames(pings ? 0x89 : 0x81, payload, count);

    Service service;
    Poco::Net::WebSocket flooder = service.connect();
    Poco::Net::WebSocket probe = service.connect();
    probe.setReceiveTimeout(Poco::Timespan(10, 0));
    const int fd = flooder.impl()->sockfd();
    std::vector<double> latencies;
    for (auto _ : state) {
        std::atomic<bool> running{true};
        std::vector<double> round;
        std::thread prober([&] { round = probeWhile(probe, running); });
        std::thread reader([&] {
            if (pings) receiveAll(fd, 2 * count);  // the PONGs
        });
        sendAll(fd, bytes);
        reader.join();
        if (!pings) service.waitForMessages(count);
        running = false;
        prober.join();
        latencies.insert(latencies.end(), round.begin(), round.end());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    reportProbe(state, latencies);
}
BENCHMARK(BM_ManagerReader)->Arg(6)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: the same bytes over a plain loopback TCP connection, read into
// a buffer and dropped.
void BM_BareReadLoop(benchmark::State& state) {
    const std::size_t frameSize = static_cast<std::size_t>(state.range(0));
    const std::size_t count = kFloodBytes / frameSize;
    const std::string bytes = clientFrames(0x81, frameSize == 6 ? 0 : frameSize - 8, count);
    Poco::Net::ServerSocket listener(Poco::Net::SocketAddress("[::1]:0"));
    Poco::Net::StreamSocket sender(listener.address());
    Poco::Net::StreamSocket receiver = listener.acceptConnection();
    for (auto _ : state) {
        std::thread reader([&] { receiveAll(receiver.impl()->sockfd(), bytes.size()); });
        sendAll(sender.impl()->sockfd(), bytes);
        reader.join();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_BareReadLoop)->Arg(6)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime();

/// CPU time this process has used so far (all its threads), in microseconds.
double processCpuMicros() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e6 + usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
}

// The manager writes one frame at a time to a busy peer, which reads it
// before the next is queued (as a subscription of a millisecond would feed
// it), while range(0) other connections are open and quiet. Each frame makes
// the reactor wake for the queued frame and write it in a round of its own;
// the quiet connections should not add to either. cpu_us_per_frame counts
// every thread of the process, the peer's reading included.
void BM_FrameBesideQuietConnections(benchmark::State& state) {
    const auto quiet = static_cast<std::size_t>(state.range(0));
    Service service;
    Poco::Net::WebSocket busy = service.connect();
    busy.setReceiveTimeout(Poco::Timespan(10, 0));
    const Nubo::Net::WebSocketProxy writer = service.proxy(0);
    std::vector<Poco::Net::WebSocket> idle;
    for (std::size_t i = 0; i < quiet; ++i) idle.push_back(service.connect());
    if (service.manager.connectionCount() != quiet + 1) {
        state.SkipWithError("not every quiet connection was made");
        return;
    }
    char buffer[64];
    const double cpuBefore = processCpuMicros();
    for (auto _ : state) {
        writer.write("tick");
        int flags = 0;
        busy.receiveFrame(buffer, sizeof(buffer), flags);
    }
    const double frames = static_cast<double>(state.iterations());
    state.counters["cpu_us_per_frame"] = (processCpuMicros() - cpuBefore) / frames;
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FrameBesideQuietConnections)->Arg(0)->Arg(190)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
