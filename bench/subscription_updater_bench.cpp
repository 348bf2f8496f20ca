// Two loads of the subscription updater.
//
// One data change against N on-change subscriptions of one element, each a
// group of its own (as N clients asking for distinct fields), and the work
// it leaves the subscription updater:
//  - BM_ChangeHeldBack/N: the subscriptions are held back by a long update
//    limit (600,000 ms), so the change marks each pending and queues it at
//    the updater, whose next pass attempts each (and queues it again);
//  - BM_ChangeNotHeld/N, the baseline in the same run: the same change
//    without a limit, which loads and sends each at once and leaves the
//    updater idle.
// Each iteration is one change (reported to every subscription on the
// benchmark's thread, as the database worker does) and lasts until the
// updater has made N attempts since the change began. `change_ms` is the
// time the changing thread spends, `cpu_ms` the CPU time of the whole
// process a change (passes that outlast an iteration are paid in the next),
// `loads_per_change` the data source's fetches and `attempts_per_change`
// the updater's attempts. Frames are written nowhere; the data source is the
// scripted one of the tests, whose fetch parses a small JSON text (a real
// load goes through the database worker and costs more).
//
// The passes of the updater against what waits in it:
//  - BM_PacerBesideWaiting/N: one subscription due every millisecond beside
//    N that wait 600,000 ms between attempts (as changes held back by a long
//    update limit, or periodic subscriptions of a long interval, do);
//  - BM_PacerAlone, the baseline in the same run: the same one alone.
// Each iteration lasts 100 attempts of the one due every millisecond.
// `pacer_ms` is the time from one of its attempts to the next, `cpu_ms` the
// CPU time of the process an iteration and `waiting_attempts` the attempts
// of the waiting ones an iteration.
//
//   cmake --preset bench && cmake --build --preset bench --target subscription_updater_bench

#include <benchmark/benchmark.h>

#include <time.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "SubscriptionHandling/OnChangeSubscriptionObject.h"
#include "SubscriptionHandling/SubscriptionUpdater.h"
#include "SubscriptionTestSupport.h"

namespace {

using Nubo::Service::OnChangeSubscriptionObject;
using Nubo::Service::SubscriptionUpdater;
using service_testing::FramePtr;
using service_testing::WebSocketRequestObject;

const std::string ELEMENT = "/Time/timeSettings/1e4c6a80-0000-1000-8000-00aabbccdd01";

double processCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

/// The updater's attempts, and a wait for a number of them in which the
/// waiting thread sleeps (its wait costs no CPU time).
class Attempts {
public:
    void add() {
        if (++m_count < m_target.load()) return;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_reached.notify_all();
    }
    std::size_t count() const { return m_count.load(); }
    void waitFor(std::size_t count) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_target = count;
        m_reached.wait(lock, [&] { return m_count.load() >= count; });
        m_target = ~std::size_t(0);
    }

private:
    std::atomic<std::size_t> m_count{0};
    std::atomic<std::size_t> m_target{~std::size_t(0)};
    std::mutex m_mutex;
    std::condition_variable m_reached;
};

/// An on-change subscription that writes its frames nowhere and counts the
/// updater's attempts.
class Quiet : public OnChangeSubscriptionObject {
public:
    Quiet(const Nubo::Net::WebSocketProxy& connection, const WebSocketRequestObject& request, Attempts& attempts)
        : OnChangeSubscriptionObject(connection, request), m_attempts(attempts) {}
    bool tryToSendUpdate() override {
        const bool done = OnChangeSubscriptionObject::tryToSendUpdate();
        m_attempts.add();
        return done;
    }

protected:
    void writeFrame(const std::string&) const override {}

private:
    Attempts& m_attempts;
};

/// `count` subscriptions of the element with the update limit `limitMs`,
/// registered at an updater and initialised with their first frame.
class Subscribers {
public:
    Subscribers(std::size_t count, int limitMs) {
        m_source.set(ELEMENT, text(0));
        const WebSocketRequestObject request =
            service_testing::subscribeFrame(ELEMENT, ",\"updatelimit\":" + std::to_string(limitMs));
        m_subscriptions.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            Poco::SharedPtr<Quiet> s(new Quiet(m_client.proxy, request, attempts));
            s->setDataSource(&m_source);
            m_updater.add(s);
            s->sendInitialUpdate(s->loadNotificationData());
            m_subscriptions.push_back(s);
        }
    }
    ~Subscribers() { m_updater.clear(); }

    /// The element changes and every subscription hears of it.
    void change() {
        m_source.set(ELEMENT, text(++m_value));
        for (auto& s : m_subscriptions) s->subscribedDataChanged(FramePtr());
    }
    int loads() { return m_source.fetches(ELEMENT); }
    std::size_t size() const { return m_subscriptions.size(); }

    Attempts attempts;

private:
    static std::string text(long value) { return "{\"value\":" + std::to_string(value) + "}"; }

    service_testing::FakeDataSource m_source;
    service_testing::Connections m_connections;
    service_testing::Client m_client = m_connections.connect();
    SubscriptionUpdater m_updater;
    std::vector<Poco::SharedPtr<Quiet>> m_subscriptions;
    long m_value = 0;
};

void run(benchmark::State& state, int limitMs) {
    Subscribers subscribers(static_cast<std::size_t>(state.range(0)), limitMs);
    const bool heldBack = limitMs > 0;
    // The first change fills the updater's queue; the ones measured find it
    // full, as every change does while the limit holds.
    subscribers.change();
    if (heldBack) subscribers.attempts.waitFor(subscribers.size());
    const int loadsBefore = subscribers.loads();
    const std::size_t attemptsBefore = subscribers.attempts.count();
    const double cpuBefore = processCpuMs();
    double changeMs = 0;
    for (auto _ : state) {
        const std::size_t attempted = subscribers.attempts.count();
        const auto started = std::chrono::steady_clock::now();
        subscribers.change();
        changeMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        if (heldBack) subscribers.attempts.waitFor(attempted + subscribers.size());
    }
    const double changes = static_cast<double>(state.iterations());
    state.counters["change_ms"] = changeMs / changes;
    state.counters["cpu_ms"] = (processCpuMs() - cpuBefore) / changes;
    state.counters["loads_per_change"] = (subscribers.loads() - loadsBefore) / changes;
    state.counters["attempts_per_change"] =
        static_cast<double>(subscribers.attempts.count() - attemptsBefore) / changes;
}

void BM_ChangeHeldBack(benchmark::State& state) { run(state, 600000); }
void BM_ChangeNotHeld(benchmark::State& state) { run(state, 0); }

/// A subscription that is never done and waits `idleMs` between attempts.
class Waiting : public Nubo::Service::SubscriptionObject {
public:
    Waiting(const Nubo::Net::WebSocketProxy& connection, const WebSocketRequestObject& request, unsigned int idleMs,
            Attempts& attempts)
        : SubscriptionObject(connection, request), m_idleMs(idleMs), m_attempts(attempts) {}
    FramePtr subscribedDataChanged(const FramePtr&) override { return FramePtr(); }
    unsigned int getIdleTime() const override { return m_idleMs; }
    bool tryToSendUpdate() override {
        m_attempts.add();
        return false;
    }
    bool canSendNow() const override { return false; }
    void handleNewScheduler() const override {}

private:
    const unsigned int m_idleMs;
    Attempts& m_attempts;
};

void pacer(benchmark::State& state, std::size_t waitingCount) {
    service_testing::Connections connections;
    service_testing::Client client = connections.connect();
    const WebSocketRequestObject request = service_testing::subscribeFrame(ELEMENT);
    Attempts waitingAttempts;
    Attempts pacerAttempts;
    SubscriptionUpdater updater;
    std::vector<Poco::SharedPtr<Waiting>> waiting;
    waiting.reserve(waitingCount);
    for (std::size_t i = 0; i < waitingCount; ++i) {
        waiting.emplace_back(new Waiting(client.proxy, request, 600000, waitingAttempts));
        updater.add(waiting.back());
    }
    // Each attempted once, and from then on waiting.
    for (const auto& s : waiting) s->schedule();
    if (waitingCount > 0) waitingAttempts.waitFor(waitingCount);
    Poco::SharedPtr<Waiting> due(new Waiting(client.proxy, request, 1, pacerAttempts));
    updater.add(due);
    due->schedule();
    pacerAttempts.waitFor(1);
    const std::size_t waitingBefore = waitingAttempts.count();
    const std::size_t pacedBefore = pacerAttempts.count();
    const double cpuBefore = processCpuMs();
    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state) pacerAttempts.waitFor(pacerAttempts.count() + 100);
    const double elapsedMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    const double iterations = static_cast<double>(state.iterations());
    state.counters["pacer_ms"] = elapsedMs / static_cast<double>(pacerAttempts.count() - pacedBefore);
    state.counters["cpu_ms"] = (processCpuMs() - cpuBefore) / iterations;
    state.counters["waiting_attempts"] = static_cast<double>(waitingAttempts.count() - waitingBefore) / iterations;
    updater.clear();
}

void BM_PacerAlone(benchmark::State& state) { pacer(state, 0); }
void BM_PacerBesideWaiting(benchmark::State& state) { pacer(state, static_cast<std::size_t>(state.range(0))); }

}  // namespace

BENCHMARK(BM_ChangeNotHeld)->Arg(1000)->Arg(10000)->Arg(30000)->Arg(100000)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChangeHeldBack)->Arg(1000)->Arg(10000)->Arg(30000)->Arg(100000)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK(BM_PacerAlone)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PacerBesideWaiting)->Arg(1000)->Arg(10000)->Arg(30000)->Arg(100000)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
