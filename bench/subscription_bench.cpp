// Subscriptions over WebSocket, in one process on loopback: the time from a
// change of the service database (made on its worker and reported to the
// subscription trigger) until the last subscriber has received its frame,
// for 1, 100 and 1,000 subscribers of one group and for 100 subscribers in
// 100 distinct groups (p50 and p99 as counters, in microseconds), with the
// heap taken per subscription. Beside each, in the same run, the baseline:
// the same fan-out of an equal frame written straight to the server's side
// of the same connections (what the subscriptions cannot undercut), and the
// ratios of the two (`p50_ratio`, `p99_ratio`).
//
// Heap per subscription: each connection first exchanges one frame with the
// service (an unsubscribe of nothing, answered with an error frame), so that
// the buffers a connection keeps once it has been used are not counted.
// `bytes_per_subscription` is taken right after subscribing (each holds its
// request and the baseline of its first frame, one frame for all members of
// a group whose first frames read the same but for their time stamps),
// `bytes_per_subscription_after_change` after
// the first change has reached every client. `worker_p50_us` is the time the
// database worker spends handing one change to the subscriptions.
//   cmake --preset bench && cmake --build --preset bench --target subscription_bench

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/WebSocket.h>
#include <Poco/ThreadPool.h>

#include "Mapping/MappingServiceSubscrTrigger.h"
#include "Nubo/Util/MessageSync.h"
#include "Nubo/Util/WorkerCall.h"
#include "Service/WebsocketSubsystem.h"
#include "bench_database.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int ROUNDS = 200;

std::size_t heapInUse() { return mallinfo2().uordblks; }

void report(benchmark::State& state, std::vector<double>& micros, const std::string& prefix) {
    if (micros.empty()) return;
    std::sort(micros.begin(), micros.end());
    state.counters[prefix + "p50_us"] = micros[micros.size() / 2];
    state.counters[prefix + "p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}

/// Hands every upgraded connection to the subsystem's connection manager and
/// keeps the server's side of it for the baseline.
class Upgrades : public Poco::Net::HTTPRequestHandlerFactory {
public:
    explicit Upgrades(Nubo::Net::WebsocketConnectionManager& manager) : m_manager(manager) {}
    Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest&) override {
        return new Handler(*this);
    }
    std::vector<Nubo::Net::WebSocketProxy> proxies() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_proxies;
    }

private:
    struct Handler : Poco::Net::HTTPRequestHandler {
        explicit Handler(Upgrades& owner) : m_owner(owner) {}
        void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override {
            Poco::SharedPtr<Poco::Net::WebSocket> socket(new Poco::Net::WebSocket(request, response));
            Nubo::Net::WebSocketProxy proxy = m_owner.m_manager.addConnection(socket, 0);
            std::lock_guard<std::mutex> lock(m_owner.m_mutex);
            m_owner.m_proxies.push_back(proxy);
        }
        Upgrades& m_owner;
    };

    Nubo::Net::WebsocketConnectionManager& m_manager;
    std::mutex m_mutex;
    std::vector<Nubo::Net::WebSocketProxy> m_proxies;
};

/// The clients' side: one thread polls every connection and counts the
/// frames that carry the expected text.
class Receiver {
public:
    explicit Receiver(std::vector<Poco::Net::WebSocket>& clients) : m_clients(clients) {
        m_thread = std::thread([this] { run(); });
    }
    ~Receiver() {
        m_stop = true;
        m_thread.join();
    }
    /// Counts from now on the frames containing `text`.
    void expect(const std::string& text) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_text = text;
        m_count = 0;
    }
    /// The last frame counted.
    std::string last() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_last;
    }
    /// Waits until `count` frames were counted; false after 10 s.
    bool waitFor(std::size_t count) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_done.wait_for(lock, std::chrono::seconds(10), [&] { return m_count >= count; });
    }

private:
    void run() {
        std::vector<pollfd> fds;
        for (auto& client : m_clients) fds.push_back(pollfd{client.impl()->sockfd(), POLLIN, 0});
        std::vector<char> buffer(64 * 1024);
        while (!m_stop) {
            if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
            for (std::size_t i = 0; i < fds.size(); ++i) {
                if ((fds[i].revents & POLLIN) == 0) continue;
                int flags = 0;
                const int n = m_clients[i].receiveFrame(buffer.data(), static_cast<int>(buffer.size()), flags);
                if (n <= 0) {
                    fds[i].fd = -1;
                    continue;
                }
                std::string frame(buffer.data(), static_cast<std::size_t>(n));
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_text.empty() || frame.find(m_text) == std::string::npos) continue;
                ++m_count;
                m_last = std::move(frame);
                m_done.notify_all();
            }
        }
    }

    std::vector<Poco::Net::WebSocket>& m_clients;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::condition_variable m_done;
    std::string m_text;
    std::string m_last;
    std::size_t m_count = 0;
};

/// The service, its subscription run time and `subscribers` clients, each
/// subscribed to the object, in `groups` distinct groups (distinct queries).
class Setup {
public:
    Setup(int subscribers, int groups)
        : m_socket(Poco::Net::SocketAddress("::1", 0)),
          m_database(m_socket.address().port()),
          m_trigger(new Nubo::Mapping::MappingServiceSubscrTrigger(m_sync, m_database.db.get())),
          m_subsystem(Nubo::Service::WebsocketSubsystem::create(m_trigger, nullptr)) {
        m_sync.start();
        m_subsystem->initializeSystem();
        m_upgrades = new Upgrades(*m_subsystem->getConnectionManager());
        Poco::Net::HTTPServerParams::Ptr params = new Poco::Net::HTTPServerParams;
        m_server.reset(new Poco::Net::HTTPServer(m_upgrades, m_pool, m_socket, params));
        m_server->start();
        for (int i = 0; i < subscribers; ++i) connect();
        for (auto& client : m_clients) warmUp(client);
        m_heapBefore = heapInUse();
        for (int i = 0; i < subscribers; ++i) subscribe(m_clients[i], i % groups);
        bytesPerSubscription = perSubscription(heapInUse());
        m_receiver.reset(new Receiver(m_clients));
    }
    ~Setup() {
        m_receiver.reset();
        for (auto& client : m_clients) client.shutdown();
        m_server->stopAll(true);
        m_pool.joinAll();
        m_subsystem->uninitializeSystem();
        m_subsystem.reset();
        m_sync.stop();
    }

    /// Changes the value on the worker and reports it to the subscriptions;
    /// the microseconds until every client has its frame.
    double change(long value) {
        const std::string text = "\"value\":" + std::to_string(value);
        m_receiver->expect(text);
        const auto started = Clock::now();
        Nubo::Util::runOnWorker(
            m_sync,
            [&] {
                m_database.setValue(value);
                Poco::JSON::Object data;
                data.set("value", value);
                const auto notified = Clock::now();
                m_trigger->changedElement(Nubo::Command::HttpRequest::POST, "Bench", "items", m_database.uuid, &data);
                workerMicros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - notified).count());
            },
            Nubo::Util::MESSAGE_PRIO_DEFAULT, "change");
        if (!m_receiver->waitFor(m_clients.size())) throw std::runtime_error("frames missing after a change");
        const double micros = std::chrono::duration<double, std::micro>(Clock::now() - started).count();
        if (bytesPerSubscriptionAfterChange == 0) bytesPerSubscriptionAfterChange = perSubscription(heapInUse());
        return micros;
    }

    /// The baseline: the last frame of the subscriptions, with the next
    /// value, written straight to every connection.
    double writeDirectly(long value) {
        std::string frame = m_receiver->last();
        const std::string old = "\"value\":" + std::to_string(value - 1);
        const std::string text = "\"value\":" + std::to_string(value);
        frame.replace(frame.find(old), old.size(), text);
        m_receiver->expect(text);
        const auto proxies = m_upgrades->proxies();
        const auto started = Clock::now();
        for (const auto& proxy : proxies) proxy.write(frame);
        if (!m_receiver->waitFor(m_clients.size())) throw std::runtime_error("frames missing after a write");
        return std::chrono::duration<double, std::micro>(Clock::now() - started).count();
    }

    double bytesPerSubscription = 0;
    double bytesPerSubscriptionAfterChange = 0;
    std::vector<double> workerMicros;

private:
    double perSubscription(std::size_t heap) const {
        return (static_cast<double>(heap) - static_cast<double>(m_heapBefore)) / static_cast<double>(m_clients.size());
    }

    /// One exchange that leaves no subscription behind: an unsubscribe of
    /// nothing, answered with an error frame.
    void warmUp(Poco::Net::WebSocket& client) {
        const std::string text = "{\"type\":\"unsubscribe\",\"event\":\"/Bench/items/" + m_database.uuid + "\"}";
        client.sendFrame(text.data(), static_cast<int>(text.size()));
        std::vector<char> buffer(64 * 1024);
        int flags = 0;
        const int n = client.receiveFrame(buffer.data(), static_cast<int>(buffer.size()), flags);
        if (n <= 0) throw std::runtime_error("no answer to the warm-up frame");
    }

    void connect() {
        Poco::Net::HTTPClientSession session(Poco::Net::SocketAddress("::1", m_socket.address().port()));
        Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, "/", Poco::Net::HTTPMessage::HTTP_1_1);
        Poco::Net::HTTPResponse response;
        m_clients.emplace_back(session, request, response);
        m_clients.back().setReceiveTimeout(Poco::Timespan(10, 0));
    }

    /// Subscribes and reads the acknowledgement and the first frame.
    void subscribe(Poco::Net::WebSocket& client, int group) {
        // Each group selects the same attributes, named a different number
        // of times: another query, the same frame.
        std::string fields = "value";
        for (int i = 0; i < group; ++i) fields += ",id";
        const std::string text = "{\"type\":\"subscribe\",\"event\":\"/Bench/items/" + m_database.uuid +
                                 "?$fields=" + fields + "\",\"updatelimit\":0}";
        client.sendFrame(text.data(), static_cast<int>(text.size()));
        std::vector<char> buffer(64 * 1024);
        for (int frame = 0; frame < 2; ++frame) {
            int flags = 0;
            const int n = client.receiveFrame(buffer.data(), static_cast<int>(buffer.size()), flags);
            const std::string received(buffer.data(), static_cast<std::size_t>(std::max(n, 0)));
            if (received.find("\"error\"") != std::string::npos || n <= 0) {
                throw std::runtime_error("subscription refused: " + received);
            }
        }
    }

    Poco::Net::ServerSocket m_socket;
    bench::Database m_database;
    Nubo::Util::MessageSync m_sync;
    Poco::SharedPtr<Nubo::Mapping::MappingServiceSubscrTrigger> m_trigger;
    Poco::SharedPtr<Nubo::Service::WebsocketSubsystem> m_subsystem;
    Upgrades* m_upgrades = nullptr;  // owned by the server
    Poco::ThreadPool m_pool{1, 8};
    std::size_t m_heapBefore = 0;
    std::unique_ptr<Poco::Net::HTTPServer> m_server;
    std::vector<Poco::Net::WebSocket> m_clients;
    std::unique_ptr<Receiver> m_receiver;
};

void BM_ChangeToLastFrame(benchmark::State& state) {
    Setup setup(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    std::vector<double> subscriptions;
    std::vector<double> direct;
    long value = 0;
    for (auto _ : state) {
        subscriptions.push_back(setup.change(++value));
        direct.push_back(setup.writeDirectly(++value));
    }
    report(state, subscriptions, "");
    report(state, direct, "direct_");
    report(state, setup.workerMicros, "worker_");
    state.counters["p50_ratio"] = state.counters["p50_us"] / state.counters["direct_p50_us"];
    state.counters["p99_ratio"] = state.counters["p99_us"] / state.counters["direct_p99_us"];
    state.counters["bytes_per_subscription"] = setup.bytesPerSubscription;
    state.counters["bytes_per_subscription_after_change"] = setup.bytesPerSubscriptionAfterChange;
}

// Arguments: subscribers, groups.
BENCHMARK(BM_ChangeToLastFrame)
    ->Args({1, 1})
    ->Args({100, 1})
    ->Args({1000, 1})
    ->Args({100, 100})
    ->Iterations(ROUNDS)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
