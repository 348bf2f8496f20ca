// Throughput of the payload codec against memcpy of the same bytes.
//   cmake --preset bench && cmake --build --preset bench --target codec_bench
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "ac/com/someip/serialization/Deserializer.h"
#include "ac/com/someip/serialization/Serializer.h"
#include "krg/services/time/datatypes/DT_times_struct.h"
#include "krg/services/verifyauthentictime/datatypes/DT_atResponse_struct.h"

namespace {

using namespace ac::com::someip::serialization;
namespace ts = krg::services::time::datatypes;
namespace va = krg::services::verifyauthentictime::datatypes;

std::vector<ts::DT_times_struct> timesSample() {
    std::vector<ts::DT_times_struct> sample(2);
    for (std::size_t i = 0; i < sample.size(); ++i) {
        sample[i].type = static_cast<ts::DT_Time_times_type>(i + 1);
        sample[i].date = "2024-01-31";
        sample[i].pltOffset = 123456789;
        sample[i].time = "13:45:07";
        sample[i].unixTime = 1706708707;
        sample[i].standby = 3600;
        sample[i].vehicleOffTime = 120;
    }
    return sample;
}

std::vector<va::DT_atResponse_struct> kapsSample() {
    std::vector<va::DT_atResponse_struct> sample(1);
    sample[0].elementId = 1;
    sample[0].kapsPackage = std::vector<std::uint8_t>(4096, 'k');
    return sample;
}

template <class T>
std::vector<std::uint8_t> encoded(const std::vector<T>& sample) {
    std::vector<std::uint8_t> out;
    Serializer(out).serialize(sample);
    return out;
}

template <class T>
void encode(benchmark::State& state, const std::vector<T>& sample) {
    const std::size_t bytes = encoded(sample).size();
    std::vector<std::uint8_t> out;
    for (auto _ : state) {
        out.clear();
        Serializer(out).serialize(sample);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

template <class T>
void decode(benchmark::State& state, const std::vector<T>& sample) {
    const std::vector<std::uint8_t> wire = encoded(sample);
    for (auto _ : state) {
        std::vector<T> back;
        Deserializer(wire).deserialize(back);
        benchmark::DoNotOptimize(back.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * wire.size()));
}

template <class T>
void copy(benchmark::State& state, const std::vector<T>& sample) {
    const std::vector<std::uint8_t> wire = encoded(sample);
    std::vector<std::uint8_t> target(wire.size());
    for (auto _ : state) {
        std::memcpy(target.data(), wire.data(), wire.size());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * wire.size()));
}

void BM_TimesEncode(benchmark::State& state) { encode(state, timesSample()); }
void BM_TimesDecode(benchmark::State& state) { decode(state, timesSample()); }
void BM_TimesMemcpy(benchmark::State& state) { copy(state, timesSample()); }
void BM_KapsPackageEncode(benchmark::State& state) { encode(state, kapsSample()); }
void BM_KapsPackageDecode(benchmark::State& state) { decode(state, kapsSample()); }
void BM_KapsPackageMemcpy(benchmark::State& state) { copy(state, kapsSample()); }

BENCHMARK(BM_TimesEncode);
BENCHMARK(BM_TimesDecode);
BENCHMARK(BM_TimesMemcpy);
BENCHMARK(BM_KapsPackageEncode);
BENCHMARK(BM_KapsPackageDecode);
BENCHMARK(BM_KapsPackageMemcpy);

}  // namespace

BENCHMARK_MAIN();
