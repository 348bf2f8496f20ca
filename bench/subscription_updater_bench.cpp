// Loads of the subscription updater.
//
// One data change against N on-change subscriptions of one element, each a
// group of its own (as N clients asking for distinct fields), and the work
// it leaves the subscription updater:
//  - BM_ChangeHeldBack/N: the subscriptions are held back by a long update
//    limit (600,000 ms) and their change is pending already, each queued at
//    the updater for the end of its limit: the change costs each no more
//    than noting it. N = 0 is the baseline: the same change without them.
//  - BM_ChangeNotHeld/N, in the same run: the same change without a limit,
//    which loads and sends each at once and leaves the updater idle.
// Each iteration is one change (reported to every subscription on the
// benchmark's thread, as the database worker does) and lasts until the
// updater has done what the change left it: a fence scheduled after the
// change is attempted after everything the change queued. `change_ms` is
// the time the changing thread spends, `cpu_ms` the CPU time of the whole
// process a change and `cpu_us_per_subscription` that divided by N (for
// N = 0 the whole figure, in microseconds),
// `loads_per_change` the data source's fetches and `attempts_per_change`
// the updater's attempts. Frames are written nowhere; the data source is the
// scripted one of the tests, whose fetch parses a small JSON text (a real
// load goes through the database worker and costs more).
//
// The same change from the matching on, as the service's database worker
// makes it: BM_ManagerChangeHeldBack/N hands it to a subscription manager
// (with its surveillance) that holds N such subscriptions held back by a
// long limit, 1,000 a connection, each with its own "$fields"
// (`timeZoneOffset,dstActive,f<i>`, a group of its own), changed by a POST
// of "dstActive". N = 0 is the baseline: the same change without them.
// `change_us_per_subscription` is the changing thread's time a change and
// waiting subscription, `change_cpu_us_per_subscription` its CPU time and
// `cpu_us_per_subscription` the process's CPU time (for N = 0 each the
// whole figure).
//
// BM_HeldBackSentOnceItsLimitHasPassed/N: N subscriptions held back by a
// limit of 3,000 ms hear of three changes within it; each must send one
// frame, with the data of the last change, once its limit has passed.
// `frames_per_subscription` counts the frames (1 is right), `stale_frames`
// those without the last data (0 is right), `early_ms` and `late_ms` how
// long before (never) and after its limit's end a subscription sent at
// worst.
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

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "SubscriptionHandling/OnChangeSubscriptionObject.h"
#include "SubscriptionHandling/SubscriptionManager.h"
#include "SubscriptionHandling/SubscriptionSurveillance.h"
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

/// Per waiting subscription, or the whole figure for the baseline without.
double perSubscription(double figure, std::size_t count) {
    return count == 0 ? figure : figure / static_cast<double>(count);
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

/// Done at its first attempt. Scheduled after a change, it is attempted
/// after everything the change queued, in the same pass or a later one.
class Fence : public Nubo::Service::SubscriptionObject {
public:
    Fence(const Nubo::Net::WebSocketProxy& connection, const WebSocketRequestObject& request)
        : SubscriptionObject(connection, request) {}
    FramePtr subscribedDataChanged(const FramePtr&) override { return FramePtr(); }
    unsigned int getIdleTime() const override { return 0; }
    bool tryToSendUpdate() override {
        m_attempts.add();
        return true;
    }
    bool canSendNow() const override { return true; }
    void handleNewScheduler() const override {}

    /// Returns once the updater has done what was queued before.
    void pass() {
        const std::size_t before = m_attempts.count();
        schedule();
        m_attempts.waitFor(before + 1);
    }

private:
    Attempts m_attempts;
};

/// The frames of held-back subscriptions after their first: how many, how
/// many without the newest data, and how long before or after the end of
/// its limit a subscription sent at worst.
class Frames {
public:
    explicit Frames(Poco::Int64 limitUs) : m_limitUs(limitUs) {}
    /// From now on the frames are to carry `text`.
    void expect(const std::string& text) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_expected = text;
    }
    /// `lastSent`: the subscription's previous frame.
    void written(const std::string& frame, const Poco::Clock& lastSent) {
        const Poco::Int64 afterLimitUs = Poco::Clock().raw() - lastSent.raw() - m_limitUs;
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_count;
        if (m_expected.empty() || frame.find(m_expected) == std::string::npos) ++m_stale;
        m_earliestUs = std::min(m_earliestUs, afterLimitUs);
        m_latestUs = std::max(m_latestUs, afterLimitUs);
        m_written.notify_all();
    }
    /// False when `count` frames did not come within `limit`.
    bool waitFor(std::size_t count, std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_written.wait_for(lock, limit, [&] { return m_count >= count; });
    }
    std::size_t count() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_count;
    }
    std::size_t stale() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_stale;
    }
    double earlyMs() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_count == 0 ? 0 : static_cast<double>(std::max<Poco::Int64>(-m_earliestUs, 0)) / 1000;
    }
    double lateMs() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_count == 0 ? 0 : static_cast<double>(std::max<Poco::Int64>(m_latestUs, 0)) / 1000;
    }

private:
    const Poco::Int64 m_limitUs;
    std::mutex m_mutex;
    std::condition_variable m_written;
    std::string m_expected;
    std::size_t m_count = 0;
    std::size_t m_stale = 0;
    Poco::Int64 m_earliestUs = INT64_MAX;
    Poco::Int64 m_latestUs = INT64_MIN;
};

/// An on-change subscription that writes its frames nowhere (but to
/// `frames` when given, after its first) and counts the updater's attempts.
class Quiet : public OnChangeSubscriptionObject {
public:
    Quiet(const Nubo::Net::WebSocketProxy& connection, const WebSocketRequestObject& request, Attempts& attempts,
          Frames* frames)
        : OnChangeSubscriptionObject(connection, request), m_attempts(attempts), m_frames(frames) {}
    bool tryToSendUpdate() override {
        const bool done = OnChangeSubscriptionObject::tryToSendUpdate();
        m_attempts.add();
        return done;
    }

protected:
    void writeFrame(const std::string& text) const override {
        if (m_frames != nullptr && isInitialized()) m_frames->written(text, getLastUpdate());
    }

private:
    Attempts& m_attempts;
    Frames* const m_frames;
};

/// `count` subscriptions of the element with the update limit `limitMs`,
/// registered at an updater and initialised with their first frame.
class Subscribers {
public:
    Subscribers(std::size_t count, int limitMs, Frames* frames = nullptr) {
        m_source.set(ELEMENT, text(0));
        const WebSocketRequestObject request =
            service_testing::subscribeFrame(ELEMENT, ",\"updatelimit\":" + std::to_string(limitMs));
        m_subscriptions.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            Poco::SharedPtr<Quiet> s(new Quiet(m_client.proxy, request, attempts, frames));
            s->setDataSource(&m_source);
            m_updater.add(s);
            s->sendInitialUpdate(s->loadNotificationData());
            m_subscriptions.push_back(s);
        }
        m_updater.add(m_fence);
    }
    ~Subscribers() { m_updater.clear(); }

    /// The element changes and every subscription hears of it.
    void change() {
        m_source.set(ELEMENT, text(++m_value));
        for (auto& s : m_subscriptions) s->subscribedDataChanged(FramePtr());
    }
    /// Returns once the updater has done what the changes so far left it.
    void settle() { m_fence->pass(); }
    int loads() { return m_source.fetches(ELEMENT); }
    std::size_t size() const { return m_subscriptions.size(); }
    /// What the last change's frames carry.
    std::string newest() const { return "\"value\":" + std::to_string(m_value); }

    Attempts attempts;

private:
    static std::string text(long value) { return "{\"value\":" + std::to_string(value) + "}"; }

    service_testing::FakeDataSource m_source;
    service_testing::Connections m_connections;
    service_testing::Client m_client = m_connections.connect();
    SubscriptionUpdater m_updater;
    std::vector<Poco::SharedPtr<Quiet>> m_subscriptions;
    Poco::SharedPtr<Fence> m_fence = new Fence(m_client.proxy, service_testing::subscribeFrame(ELEMENT));
    long m_value = 0;
};

void run(benchmark::State& state, int limitMs) {
    Subscribers subscribers(static_cast<std::size_t>(state.range(0)), limitMs);
    // The first change queues each held-back subscription at the end of its
    // limit; the ones measured find it waiting there, as every change does
    // while the limit holds.
    subscribers.change();
    subscribers.settle();
    const int loadsBefore = subscribers.loads();
    const std::size_t attemptsBefore = subscribers.attempts.count();
    const double cpuBefore = processCpuMs();
    double changeMs = 0;
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        subscribers.change();
        changeMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        subscribers.settle();
    }
    const double changes = static_cast<double>(state.iterations());
    state.counters["change_ms"] = changeMs / changes;
    state.counters["cpu_ms"] = (processCpuMs() - cpuBefore) / changes;
    state.counters["cpu_us_per_subscription"] = perSubscription(state.counters["cpu_ms"] * 1000, subscribers.size());
    state.counters["loads_per_change"] = (subscribers.loads() - loadsBefore) / changes;
    state.counters["attempts_per_change"] =
        static_cast<double>(subscribers.attempts.count() - attemptsBefore) / changes;
}

void BM_ChangeHeldBack(benchmark::State& state) { run(state, 600000); }
void BM_ChangeNotHeld(benchmark::State& state) { run(state, 0); }

/// A subscription manager with its surveillance and `count` on-change
/// subscriptions of the time settings element, held back by `limitMs`,
/// 1,000 a connection, each with fields of its own, initialised with
/// their first frame.
class ManagedSubscribers {
public:
    ManagedSubscribers(std::size_t count, int limitMs) {
        m_source.set(ELEMENT, settings());
        for (std::size_t i = 0; i < count; ++i) {
            if (i % Nubo::Service::SubscriptionManager::N_EVENT_SUB_MAX == 0) m_clients.push_back(m_connections.connect());
            const WebSocketRequestObject request = service_testing::subscribeFrame(
                ELEMENT + "?$fields=timeZoneOffset,dstActive,f" + std::to_string(i),
                ",\"updatelimit\":" + std::to_string(limitMs));
            service_testing::SubscriptionObjectPtr s = m_manager.addSubscription(m_clients.back().proxy, request);
            if (s->getError() != 0) throw std::runtime_error("subscription refused: " + s->getErrorMessage());
            s->setDataSource(&m_source);
            s->sendInitialUpdate(s->loadNotificationData());
        }
        // Beside the tree, where no change finds it: the manager lends its
        // updater for reading only.
        const_cast<SubscriptionUpdater&>(m_manager.updater()).add(m_fence);
    }

    /// "dstActive" toggles, as a POST of it reports it.
    void change() {
        m_dstActive = !m_dstActive;
        m_source.set(ELEMENT, settings());
        Poco::JSON::Object data;
        data.set("dstActive", m_dstActive);
        m_manager.checkSubscriptions(Nubo::Command::HttpRequest::POST,
                                     Nubo::Command::RequestBase(Nubo::Command::UrlPath(ELEMENT)), &data);
    }
    void settle() { m_fence->pass(); }

private:
    std::string settings() const {
        return std::string("{\"timeZoneOffset\":60,\"dstActive\":") + (m_dstActive ? "true" : "false") + "}";
    }

    service_testing::FakeDataSource m_source;
    service_testing::Connections m_connections;
    std::vector<service_testing::Client> m_clients;
    service_testing::Client m_fenceClient = m_connections.connect();
    Nubo::Service::SubscriptionManager m_manager{std::make_shared<Nubo::Service::SubscriptionSurveillance>()};
    Poco::SharedPtr<Fence> m_fence = new Fence(m_fenceClient.proxy, service_testing::subscribeFrame(ELEMENT));
    bool m_dstActive = false;
};

double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

void BM_ManagerChangeHeldBack(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    ManagedSubscribers subscribers(count, 600000);
    subscribers.change();
    subscribers.settle();
    const double cpuBefore = processCpuMs();
    double changeMs = 0;
    double changeCpuMs = 0;
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        const double threadBefore = threadCpuMs();
        subscribers.change();
        changeCpuMs += threadCpuMs() - threadBefore;
        changeMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        subscribers.settle();
    }
    const double changes = static_cast<double>(state.iterations());
    state.counters["change_us_per_subscription"] = perSubscription(changeMs * 1000 / changes, count);
    state.counters["change_cpu_us_per_subscription"] = perSubscription(changeCpuMs * 1000 / changes, count);
    state.counters["cpu_us_per_subscription"] = perSubscription((processCpuMs() - cpuBefore) * 1000 / changes, count);
}

void BM_HeldBackSentOnceItsLimitHasPassed(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    const int limitMs = 3000;
    double frames = 0;
    double stale = 0;
    double earlyMs = 0;
    double lateMs = 0;
    for (auto _ : state) {
        Frames written(static_cast<Poco::Int64>(limitMs) * 1000);
        Subscribers subscribers(count, limitMs, &written);
        for (int i = 0; i < 3; ++i) subscribers.change();
        written.expect(subscribers.newest());
        if (!written.waitFor(count, std::chrono::milliseconds(4 * limitMs))) {
            state.SkipWithError("frames missing after the limit");
            break;
        }
        // Nothing more is to come.
        subscribers.settle();
        frames += static_cast<double>(written.count()) / static_cast<double>(count);
        stale += static_cast<double>(written.stale());
        earlyMs = std::max(earlyMs, written.earlyMs());
        lateMs = std::max(lateMs, written.lateMs());
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["frames_per_subscription"] = frames / runs;
    state.counters["stale_frames"] = stale / runs;
    state.counters["early_ms"] = earlyMs;
    state.counters["late_ms"] = lateMs;
}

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
BENCHMARK(BM_ChangeHeldBack)->Arg(0)->Arg(1000)->Arg(10000)->Arg(30000)->Arg(100000)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManagerChangeHeldBack)
    ->Arg(0)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(32000)
    ->Arg(100000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeldBackSentOnceItsLimitHasPassed)->Arg(32000)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK(BM_PacerAlone)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PacerBesideWaiting)->Arg(1000)->Arg(10000)->Arg(30000)->Arg(100000)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
