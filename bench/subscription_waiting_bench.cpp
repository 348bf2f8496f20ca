// One change of the service database against subscriptions that wait for
// their time to send, in one process: the database's worker changes the
// object's value and reports the change to the subscription trigger, as in
// the service. The subscriptions are the service's own kind (subscription
// manager and updater, loopback WebSocket connections of 1,000 subscriptions
// each, whose frames a thread reads and counts), loading from the database.
//
//  - BM_ChangeBesideWaitingPeriodic/N: N periodic subscriptions of the object
//    with "interval" 2147483647 ms, each a group of its own through its own
//    "$fields" (as N clients asking for distinct fields), none of which is
//    due during the run. The baseline, in the same run: the same change
//    before they subscribed. `change_us` is the worker's time for one change
//    beside them, `alone_us` for one without them, `per_waiting_us` the
//    difference per waiting subscription, `cpu_us` the CPU time of the whole
//    process per change beside them (what the change leaves to other threads
//    included; `alone_cpu_us` without them), and `loads_per_change` the
//    subscriptions' reads of the database per change.
//  - BM_PeriodicBesideChanges/N/I/O/G: N periodic subscriptions of I ms that
//    send, all of one event (one group, O = 0) or each a group of its own
//    (O = 1); each iteration changes the value and lets 500 ms pass (G = 0),
//    or alternately 50 ms and 2,000 ms (G = 1). `loads_per_change` as above,
//    `frames_per_subscription_s` the frames each subscription sends a second
//    (1000 / I at most), `cpu_ms` the CPU time of the process per iteration.
//    A probe, one periodic subscription of 20 ms on a connection of its own,
//    runs beside them; its baseline, in the same run, is the probe with the
//    same changes before they subscribed: `probe_frames_ratio` is its frames
//    a second beside them over those alone, `probe_max_gap_ms` and
//    `probe_alone_max_gap_ms` its longest time between two frames.
//
//   cmake --preset bench && cmake --build --preset bench --target subscription_waiting_bench

#include <benchmark/benchmark.h>

#include <poll.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CountingTrigger.h"
#include "Mapping/MappingServiceSubscrTrigger.h"
#include "Nubo/Util/MessageSync.h"
#include "Nubo/Util/WorkerCall.h"
#include "SubscriptionHandling/SubscriptionManager.h"
#include "SubscriptionTestSupport.h"
#include "bench_database.h"

namespace {

using Clock = std::chrono::steady_clock;
using Nubo::Service::SubscriptionManager;
using service_testing::Client;
using service_testing::SubscriptionObjectPtr;

constexpr std::size_t PER_CONNECTION = 1000;
constexpr int BASELINE_CHANGES = 50;

double processCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

/// Reads every frame the clients receive and counts them.
class Drain {
public:
    explicit Drain(std::vector<Client>& clients) : m_clients(clients) {
        m_thread = std::thread([this] { run(); });
    }
    ~Drain() {
        m_stop = true;
        m_thread.join();
    }
    long frames() const { return m_frames.load(); }

private:
    void run() {
        std::vector<pollfd> fds;
        for (auto& client : m_clients) fds.push_back(pollfd{client.socket.impl()->sockfd(), POLLIN, 0});
        std::vector<char> buffer(64 * 1024);
        while (!m_stop) {
            if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
            for (std::size_t i = 0; i < fds.size(); ++i) {
                if (fds[i].revents == 0) continue;
                int flags = 0;
                // A closed or failed connection is read no more.
                if ((fds[i].revents & POLLIN) == 0 ||
                    m_clients[i].socket.receiveFrame(buffer.data(), static_cast<int>(buffer.size()), flags) <= 0) {
                    fds[i].fd = -1;
                    continue;
                }
                ++m_frames;
            }
        }
    }

    std::vector<Client>& m_clients;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<long> m_frames{0};
};

/// Reads the frames of one client: how many since the last `restart`, and
/// the longest time between two of them.
class Probe {
public:
    explicit Probe(Client& client) : m_client(client) { m_thread = std::thread([this] { run(); }); }
    ~Probe() {
        m_stop = true;
        m_thread.join();
    }
    void restart() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_frames = 0;
        m_maxGap = Clock::duration::zero();
        m_last = Clock::time_point();
    }
    long frames() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_frames;
    }
    double maxGapMs() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::chrono::duration<double, std::milli>(m_maxGap).count();
    }

private:
    void run() {
        pollfd fd{m_client.socket.impl()->sockfd(), POLLIN, 0};
        std::vector<char> buffer(64 * 1024);
        while (!m_stop) {
            if (::poll(&fd, 1, 20) <= 0) continue;
            int flags = 0;
            if ((fd.revents & POLLIN) == 0 ||
                m_client.socket.receiveFrame(buffer.data(), static_cast<int>(buffer.size()), flags) <= 0) {
                return;
            }
            const Clock::time_point now = Clock::now();
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_frames;
            if (m_last != Clock::time_point()) m_maxGap = std::max(m_maxGap, now - m_last);
            m_last = now;
        }
    }

    Client& m_client;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    long m_frames = 0;
    Clock::duration m_maxGap = Clock::duration::zero();
    Clock::time_point m_last;
};

/// The database on its worker, the subscription manager it reports its
/// changes to, and the clients of the subscriptions.
class Service {
public:
    explicit Service(std::size_t subscriptions) {
        for (std::size_t i = 0; i < (subscriptions + PER_CONNECTION - 1) / PER_CONNECTION; ++i) {
            m_clients.push_back(m_connections.connect());
        }
        if (m_clients.empty()) m_clients.push_back(m_connections.connect());
        m_probeClient.reset(new Client(m_connections.connect()));
        // The service is the one of the port the subscriptions came in on.
        m_database.reset(new bench::Database(m_clients.front().proxy.address().port()));
        m_trigger = new CountingTrigger(m_sync, m_database->db.get());
        m_sync.start();
        m_trigger->initialise(*m_manager);
        m_drain.reset(new Drain(m_clients));
    }
    ~Service() {
        m_probe.reset();
        m_drain.reset();
        m_trigger->deinitialise();
        // Before the worker stops: the updater may wait for it to load.
        m_manager.reset();
        m_sync.stop();
    }

    /// Subscribes the `index`th subscription with `event` and `extra`
    /// members, and sends its first frame, as the request processor does.
    void subscribe(std::size_t index, const std::string& event, const std::string& extra) {
        subscribe(m_clients.at(index / PER_CONNECTION), event, extra);
    }
    /// The probe: a periodic subscription of 20 ms on its own connection.
    Probe& probe() {
        if (!m_probe) {
            subscribe(*m_probeClient, element() + "?$fields=value,probe", ",\"interval\":20");
            m_probe.reset(new Probe(*m_probeClient));
        }
        return *m_probe;
    }
    void subscribe(Client& client, const std::string& event, const std::string& extra) {
        SubscriptionObjectPtr s = m_manager->addSubscription(client.proxy, service_testing::subscribeFrame(event, extra));
        if (s->getError() != 0) throw std::runtime_error("subscription refused: " + s->getErrorMessage());
        s->setDataSource(m_trigger.get());
        s->sendInitialUpdate(s->loadNotificationData());
    }
    std::string element() const { return "/Bench/items/" + m_database->uuid; }
    /// The element's event with fields of the `index`th subscription's own:
    /// a group of its own, the same data.
    std::string ownFields(std::size_t index) const {
        return element() + "?$fields=value,id,f" + std::to_string(index);
    }

    /// Changes the value on the worker and reports it; the microseconds the
    /// worker spent.
    double change() {
        const long value = ++m_value;
        double micros = 0;
        Nubo::Util::runOnWorker(
            m_sync,
            [&] {
                const auto started = Clock::now();
                m_database->setValue(value);
                Poco::JSON::Object data;
                data.set("value", value);
                m_trigger->changedElement(Nubo::Command::HttpRequest::POST, "Bench", "items", m_database->uuid, &data);
                micros = std::chrono::duration<double, std::micro>(Clock::now() - started).count();
            },
            Nubo::Util::MESSAGE_PRIO_DEFAULT, "change");
        return micros;
    }
    long loads() const { return m_trigger->loads.load(); }
    long frames() const { return m_drain->frames(); }

private:
    service_testing::Connections m_connections;
    std::vector<Client> m_clients;
    std::unique_ptr<bench::Database> m_database;
    Nubo::Util::MessageSync m_sync;
    Poco::SharedPtr<CountingTrigger> m_trigger;
    std::unique_ptr<SubscriptionManager> m_manager{new SubscriptionManager()};
    std::unique_ptr<Drain> m_drain;
    std::unique_ptr<Client> m_probeClient;
    std::unique_ptr<Probe> m_probe;
    long m_value = 0;
};

/// The change against `count` subscriptions that wait, each of its own
/// group; `extra` gives the members that make them wait.
void changeBesideWaiting(benchmark::State& state, const std::string& extra) {
    const std::size_t count = static_cast<std::size_t>(state.range(0));
    Service service(count);
    double alone = 0;
    const double aloneCpuBefore = processCpuMs();
    for (int i = 0; i < BASELINE_CHANGES; ++i) alone += service.change();
    const double aloneCpu = (processCpuMs() - aloneCpuBefore) * 1e3 / BASELINE_CHANGES;
    alone /= BASELINE_CHANGES;
    for (std::size_t i = 0; i < count; ++i) service.subscribe(i, service.ownFields(i), extra);
    service.change();
    const long loadsBefore = service.loads();
    const double cpuBefore = processCpuMs();
    double beside = 0;
    for (auto _ : state) beside += service.change();
    const double changes = static_cast<double>(state.iterations());
    beside /= changes;
    state.counters["change_us"] = beside;
    state.counters["alone_us"] = alone;
    state.counters["per_waiting_us"] = (beside - alone) / static_cast<double>(count);
    state.counters["cpu_us"] = (processCpuMs() - cpuBefore) * 1e3 / changes;
    state.counters["alone_cpu_us"] = aloneCpu;
    state.counters["loads_per_change"] = static_cast<double>(service.loads() - loadsBefore) / changes;
}

void BM_ChangeBesideWaitingPeriodic(benchmark::State& state) {
    changeBesideWaiting(state, ",\"interval\":2147483647");
}

/// Changes every 500 ms, or (`alternating`) after 50 ms and 2,000 ms in turn,
/// `changes` times.
void changeAtIntervals(Service& service, int changes, bool alternating, int& turn) {
    for (int i = 0; i < changes; ++i) {
        const int gapMs = !alternating ? 500 : (turn++ % 2 == 0 ? 50 : 2000);
        const auto next = Clock::now() + std::chrono::milliseconds(gapMs);
        service.change();
        std::this_thread::sleep_until(next);
    }
}

/// Arguments: subscriptions, their interval (ms), whether each has a group
/// of its own (1) or all are one group (0), and whether the changes come at
/// alternating gaps (1) or every 500 ms (0).
void BM_PeriodicBesideChanges(benchmark::State& state) {
    const std::size_t count = static_cast<std::size_t>(state.range(0));
    const std::string extra = ",\"interval\":" + std::to_string(state.range(1));
    const bool ownGroups = state.range(2) != 0;
    const bool alternating = state.range(3) != 0;
    Service service(count);
    int turn = 0;
    Probe& probe = service.probe();
    probe.restart();
    const auto aloneStarted = Clock::now();
    changeAtIntervals(service, 8, alternating, turn);
    const double aloneSeconds = std::chrono::duration<double>(Clock::now() - aloneStarted).count();
    const double aloneRate = static_cast<double>(probe.frames()) / aloneSeconds;
    const double aloneGap = probe.maxGapMs();
    for (std::size_t i = 0; i < count; ++i) {
        service.subscribe(i, ownGroups ? service.ownFields(i) : service.element(), extra);
    }
    const long loadsBefore = service.loads();
    const long framesBefore = service.frames();
    const double cpuBefore = processCpuMs();
    probe.restart();
    const auto started = Clock::now();
    for (auto _ : state) changeAtIntervals(service, 1, alternating, turn);
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    const double changes = static_cast<double>(state.iterations());
    state.counters["loads_per_change"] = static_cast<double>(service.loads() - loadsBefore) / changes;
    state.counters["frames_per_subscription_s"] =
        static_cast<double>(service.frames() - framesBefore) / static_cast<double>(count) / seconds;
    state.counters["cpu_ms"] = (processCpuMs() - cpuBefore) / changes;
    state.counters["probe_frames_ratio"] = static_cast<double>(probe.frames()) / seconds / aloneRate;
    state.counters["probe_max_gap_ms"] = probe.maxGapMs();
    state.counters["probe_alone_max_gap_ms"] = aloneGap;
}

}  // namespace

BENCHMARK(BM_ChangeBesideWaitingPeriodic)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(30000)
    ->Arg(100000)
    ->Iterations(20)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PeriodicBesideChanges)
    ->Args({32000, 100, 0, 0})
    ->Args({8000, 1000, 1, 0})
    ->Args({8000, 1000, 1, 1})
    ->Args({32000, 1000, 0, 1})
    ->Iterations(20)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
