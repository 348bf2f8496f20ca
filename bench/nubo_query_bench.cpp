// Objects per second through the JSON query filter over 10,000 objects with
// "$limit", "$sortby", "$q" and "$fields", beside a plain copy of the same
// objects into a Poco::JSON::Array.
//   cmake --preset bench && cmake --build --preset bench --target nubo_query_bench
#include <benchmark/benchmark.h>

#include <string>

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>

#include "Nubo/Command/QueryFilterJSON.h"
#include "Nubo/Command/RequestBase.h"

namespace {

const int kObjects = 10000;

Poco::JSON::Array sampleObjects() {
    Poco::JSON::Array array;
    for (int i = 0; i < kObjects; ++i) {
        Poco::JSON::Object::Ptr object(new Poco::JSON::Object());
        object->set("id", "6ba7b810-9dad-11d1-80b4-" + std::to_string(100000000000 + i));
        object->set("name", "time " + std::to_string(i % 97));
        object->set("uri", "/Time/times/" + std::to_string(i));
        object->set("value", (i * 7919) % 10007);
        object->set("unit", i % 2 == 0 ? "ms" : "s");
        Poco::JSON::Array::Ptr tags(new Poco::JSON::Array());
        tags->add("t" + std::to_string(i % 5));
        object->set("tags", tags);
        array.add(object);
    }
    return array;
}

// Baseline: every object copied into a new array, as a filter without
// criteria at least has to do.
void BM_PlainCopyIntoArray(benchmark::State& state) {
    const Poco::JSON::Array input = sampleObjects();
    for (auto _ : state) {
        Poco::JSON::Array output;
        for (unsigned i = 0; i < input.size(); ++i) output.add(Nubo::copyObject(*input.getObject(i)));
        benchmark::DoNotOptimize(output);
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
}

void BM_QueryFilter(benchmark::State& state) {
    const Poco::JSON::Array input = sampleObjects();
    const Nubo::Command::RequestBase request(
        std::string("/Time/times?$limit=10&$sortby=-value,name&$q=%25m%25&$fields=value,unit"));
    for (auto _ : state) {
        Poco::JSON::Array output;
        Poco::JSON::Object::Ptr paging;
        Nubo::Command::QueryFilterJSON::filterJSONArrayByQuery(input, request, output, paging);
        benchmark::DoNotOptimize(output);
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
}

BENCHMARK(BM_PlainCopyIntoArray)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueryFilter)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
