// Parsing a "$fields" value of 1,000 to 100,000 names ("f0,f1,..."), beside
// splitting the same text at its commas, the least any parse has to do. The
// parse must grow linearly with the text: a subscriber may send a single
// value of several hundred kilobytes.
//   cmake --preset bench && cmake --build --preset bench --target field_list_bench
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "Nubo/Command/Query/FilterParameter.h"

namespace {

std::string fieldList(int64_t names) {
    std::string text;
    for (int64_t i = 0; i < names; ++i) text += (i == 0 ? "f" : ",f") + std::to_string(i);
    return text;
}

// Baseline: the names copied out of the text.
void BM_SplitAtCommas(benchmark::State& state) {
    const std::string text = fieldList(state.range(0));
    for (auto _ : state) {
        std::vector<std::string> names;
        std::string::size_type start = 0;
        while (start <= text.size()) {
            std::string::size_type end = text.find(',', start);
            if (end == std::string::npos) end = text.size();
            names.emplace_back(text, start, end - start);
            start = end + 1;
        }
        benchmark::DoNotOptimize(names);
    }
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ParseFieldList(benchmark::State& state) {
    const std::string text = fieldList(state.range(0));
    for (auto _ : state) {
        std::vector<Nubo::Command::FilterField> fields;
        if (!Nubo::Command::FilterParameter::parseParameter(text, fields)) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(fields);
    }
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void namesFrom1000To100000(benchmark::internal::Benchmark* bench) {
    for (int64_t names : {1000, 10000, 20000, 50000, 100000}) bench->Arg(names);
}

BENCHMARK(BM_SplitAtCommas)->Apply(namesFrom1000To100000)->Complexity()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseFieldList)->Apply(namesFrom1000To100000)->Complexity()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
