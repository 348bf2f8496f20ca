// Cost of deep-copying NuBo data objects, as the service database does for
// every object it hands out, beside copying the same data as plain strings.
//   cmake --preset bench && cmake --build --preset bench --target nubo_data_bench
#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include "Nubo/Data/AttributeValue.h"
#include "Nubo/Data/AttributeValueObject.h"
#include "Nubo/Data/GenericObject.h"

namespace {

using namespace Nubo::Data;

const Poco::UUID kUuid("6ba7b810-9dad-11d1-80b4-00c04fd430c8");

GenericXObject sampleObject(long id, int attributes) {
    GenericXObject object("sample", kUuid, Poco::URI("/Time/times/" + kUuid.toString()), id);
    for (int i = 0; i < attributes; ++i) {
        object.container().setValue("attribute" + std::to_string(i), AttributeValueString("value " + std::to_string(i)));
    }
    return object;
}

std::map<std::string, std::string> sampleMap(int attributes) {
    std::map<std::string, std::string> map{
        {"id", kUuid.toString()}, {"name", "sample"}, {"uri", "/Time/times/" + kUuid.toString()}};
    for (int i = 0; i < attributes; ++i) map["attribute" + std::to_string(i)] = "value " + std::to_string(i);
    return map;
}

// Baseline: the same names and texts in a plain map.
void BM_CopyPlainMap(benchmark::State& state) {
    const auto map = sampleMap(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto copy = map;
        benchmark::DoNotOptimize(copy);
    }
}

// Deep copy of an object without numeric id: no registry access.
void BM_CopyObjectWithoutId(benchmark::State& state) {
    const GenericXObject object = sampleObject(-1, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        GenericXObject copy(object);
        benchmark::DoNotOptimize(copy);
    }
}

// Deep copy of an object with a numeric id: the copy records the id and its
// destruction drops it, each under the registry's lock.
void BM_CopyObjectWithId(benchmark::State& state) {
    const GenericXObject object = sampleObject(42, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        GenericXObject copy(object);
        benchmark::DoNotOptimize(copy);
    }
}

}  // namespace

BENCHMARK(BM_CopyPlainMap)->Arg(0)->Arg(8)->Arg(32);
BENCHMARK(BM_CopyObjectWithoutId)->Arg(0)->Arg(8)->Arg(32);
BENCHMARK(BM_CopyObjectWithId)->Arg(0)->Arg(8)->Arg(32);
BENCHMARK(BM_CopyObjectWithId)->Arg(8)->Threads(2);

BENCHMARK_MAIN();
