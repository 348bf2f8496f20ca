// Communication runtime benchmarks: notification throughput from a provider
// to one subscribed proxy (decoding included), and the round trip of one
// field Set (p50 and p99 reported as counters, in microseconds).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "ac/com/runtime/Component_singleton.h"
#include "ac/com/runtime/testing.h"
#include "ara/log/logging.h"
#include "ara/log/testing.h"
#include "krg/services/timemastersynch/proxy/TimemasterSynchProxy.h"

namespace tms = krg::services::timemastersynch;
using Bytes = std::vector<std::uint8_t>;

namespace {

struct Loopback {
    ac::com::runtime::Component_singleton runtime{false, ""};
    ac::com::runtime::testing::Test_provider master{tms::TimemasterSynch::service_name, "1"};
    std::unique_ptr<tms::proxy::TimemasterSynchProxy> proxy;

    Loopback() {
        // Every request to method id 2 gets back a pair of zero and the request bytes unchanged.
        master.set_method_handler(2, [](const Bytes& r) { return std::make_pair(std::uint8_t{0}, r); });
        master.offer();
        // The proxy is built only after offer(), so the instance is already offered when its
        // handle is made. Members are built in declaration order, so runtime comes before master
        // and proxy, and the proxy is destroyed first.
        proxy = std::make_unique<tms::proxy::TimemasterSynchProxy>(
            ac::com::cpp_binding::proxy::Proxy_impl<tms::TimemasterSynch>::Handle_type(
                eb::com::runtime::Service_handle(tms::TimemasterSynch::service_name, "1")));
    }
};

// Two identical records are serialized once, and the same bytes are used as the payload of every
// notification.
Bytes time_sample() {
    std::vector<tms::datatypes::DT_time_struct> sample(2);
    for (auto& r : sample) {
        r.type = tms::datatypes::DT_TimemasterSynch_time_type{1};
        r.sequenceNr = 1u;
        r.year = 2026u;
        r.month = 12u;
        r.day = 14u;
        r.hour = 13u;
        r.minute = 50u;
        r.second = 0u;
        r.quality = 1u;
    }
    Bytes out;
    ac::com::someip::serialization::Serializer(out).serialize(sample);
    return out;
}

void BM_NotificationsToOneProxy(benchmark::State& state) {
    ara::log::testing::setThreshold(ara::log::LogLevel::kWarn);
    Loopback loop;
    auto& notifier = loop.proxy->time.notifier();
    // The wait loop below counts on the end sample index moving forward as samples reach the
    // cache, so each receipt calls update_cache here.
    notifier.set_receive_handler([&notifier] { notifier.update_cache(); });
    loop.proxy->time.Subscribe(ac::com::cpp_binding::Event_cache_update_policy::replace, 1);
    const Bytes payload = time_sample();
    const int batch = static_cast<int>(state.range(0));
    for (auto _ : state) {
        // The target is taken before notifying, so only this batch's samples count. For example,
        // an index of 5000 with a batch of 1000 waits until the index reaches 6000.
        const auto target = notifier.event().m_end_sample_index.load() + batch;
        for (int i = 0; i < batch; ++i) loop.master.notify(2, payload);
        while (notifier.event().m_end_sample_index.load() < target) std::this_thread::yield();
    }
    // Items are iterations times batch, and bytes are that count times the serialized payload
    // size.
    state.SetItemsProcessed(state.iterations() * batch);
    state.SetBytesProcessed(state.iterations() * batch * static_cast<std::int64_t>(payload.size()));
}
// The batch is 1000 notifications per iteration. Real time is used because decoding happens on
// other threads, not on the timed one.
BENCHMARK(BM_NotificationsToOneProxy)->Arg(1000)->UseRealTime();

void BM_FieldSetRoundTrip(benchmark::State& state) {
    ara::log::testing::setThreshold(ara::log::LogLevel::kWarn);
    Loopback loop;
    tms::datatypes::DT_customerTimeOffset_struct offset;
    offset.elementId = 1u;
    offset.sequenceNr = 1u;
    offset.offsetSeconds = -60;
    const std::vector<tms::datatypes::DT_customerTimeOffset_struct> value{offset};
    std::vector<double> micros;
    // Reserving up front keeps reallocation out of the timed loop for up to 100000 iterations.
    // More iterations still work but may reallocate.
    micros.reserve(100000);
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        // get() blocks until the provider's answer comes back, so each sample covers the full
        // round trip.
        auto answer = loop.proxy->customerTimeOffset.Set(value).get();
        benchmark::DoNotOptimize(answer);
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    if (!micros.empty()) {
        std::sort(micros.begin(), micros.end());
        // With an even count this takes the upper of the two middle values. For 4 samples that is
        // index 2.
        state.counters["p50_us"] = micros[micros.size() / 2];
        // The index is size*99/100, clamped to the last element. For 50 samples that gives 49, and
        // for 1000 samples it gives 990.
        state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
    }
}
BENCHMARK(BM_FieldSetRoundTrip)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
