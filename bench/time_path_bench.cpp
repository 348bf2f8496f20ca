// The time path through the running process, in the simulated vehicle:
// a time master's `time` notification until the Time consumer's
// notification, and a customer-time set from the consumer's call to its
// answer; each beside the runtime's bare hand-over measured in the same run
// (p50 and p99 as counters, in microseconds).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "ac/com/runtime/testing.h"
#include "ara/log/testing.h"
#include "hora/sim/SimulatedVehicle.h"

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

void report(benchmark::State& state, std::vector<double>& micros) {
    if (micros.empty()) return;
    std::sort(micros.begin(), micros.end());
    state.counters["p50_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}

std::string utcText(int step) {
    char text[32];
    std::snprintf(text, sizeof text, "2026-03-09T07:%02d:%02d", (step / 60) % 60, step % 60);
    return text;
}

// The one vehicle of the run; it lives in main, so that HORA has ended
// before anything static goes away.
hora::sim::SimulatedVehicle* runningVehicle = nullptr;

hora::sim::SimulatedVehicle& vehicle() { return *runningVehicle; }

/// The runtime alone: a raw provider's event to a raw consumer.
void BM_BareNotificationHandOver(benchmark::State& state) {
    vehicle();
    ac::com::runtime::testing::Test_provider provider("bench::Baseline", "1");
    provider.offer();
    ac::com::runtime::testing::Test_consumer consumer("bench::Baseline", "1");
    consumer.wait_available();
    consumer.subscribe(0);
    const Bytes payload(64, 0x5A);
    std::vector<double> micros;
    std::size_t received = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        provider.notify(0, payload);
        received = consumer.wait_events(0, received + 1).size();
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    report(state, micros);
}
BENCHMARK(BM_BareNotificationHandOver)->Iterations(300)->UseRealTime();

void BM_TimeMasterToTimeConsumer(benchmark::State& state) {
    auto& v = vehicle();
    int step = 0;
    v.execute("time " + utcText(step++));
    v.waitForTimes("UTC 2026-03-09 07:00:00");
    std::vector<double> micros;
    for (auto _ : state) {
        // The module rests 10 ms after each field update (its rate limit);
        // waiting that out first measures the path, not the limit.
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
        const std::size_t before = v.timesNotifications();
        const auto start = Clock::now();
        v.execute("time " + utcText(step++));
        if (!v.waitForTimesNotifications(before + 1)) state.SkipWithError("no notification");
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    report(state, micros);
}
BENCHMARK(BM_TimeMasterToTimeConsumer)->Iterations(300)->UseRealTime();

/// The runtime alone: a raw consumer's call answered by a raw provider.
void BM_BareCallRoundTrip(benchmark::State& state) {
    vehicle();
    ac::com::runtime::testing::Test_provider provider("bench::Echo", "1");
    provider.set_method_handler(0, [](const Bytes& r) { return std::make_pair(std::uint8_t{0}, r); });
    provider.offer();
    ac::com::runtime::testing::Test_consumer consumer("bench::Echo", "1");
    consumer.wait_available();
    const Bytes payload(64, 0x5A);
    std::vector<double> micros;
    for (auto _ : state) {
        const auto start = Clock::now();
        if (!consumer.call(0, payload)) state.SkipWithError("no answer");
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    report(state, micros);
}
BENCHMARK(BM_BareCallRoundTrip)->Iterations(300)->UseRealTime();

void BM_CustomerTimeSetRoundTrip(benchmark::State& state) {
    auto& v = vehicle();
    v.execute("time 2026-03-09T07:00:00");
    v.waitForTimes("UTC 2026-03-09 07:00:00");
    std::vector<double> micros;
    int i = 0;
    for (auto _ : state) {
        // A different time each call, so that every call sends a new offset.
        const std::string when = "11:" + std::string(i % 2 ? "30" : "45") + ":00.000+00:00";
        ++i;
        const auto start = Clock::now();
        v.execute("set-customer 2026-03-10 " + when);
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    report(state, micros);
}
BENCHMARK(BM_CustomerTimeSetRoundTrip)->Iterations(100)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    ara::log::testing::setThreshold(ara::log::LogLevel::kError);
    hora::sim::SimulatedVehicle vehicle(nullptr);
    runningVehicle = &vehicle;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    runningVehicle = nullptr;
    return 0;
}
