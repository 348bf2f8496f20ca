// What one WebSocket text of many requests costs the splitter: cutting it
// and raising one event per piece, beside cutting it alone, for texts of
// 10,000 to 500,000 pieces. The time per piece stays the same whatever the
// text's length.
//
// Run: cmake --preset bench && cmake --build --preset bench --target websocket_split_bench
//      build/bench/bench/websocket_split_bench

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <Poco/Delegate.h>

#include "Nubo/Net/WebsocketDataObjectSplitter.h"

namespace {

using Nubo::Net::WebsocketDataEventPayload;
using Nubo::Net::WebsocketDataObjectSplitter;

/// `pieces` requests "a", each followed by ETX, as a client may send them.
std::string textOf(std::int64_t pieces) {
    std::string text;
    text.reserve(static_cast<std::size_t>(pieces) * 2);
    for (std::int64_t i = 0; i < pieces; ++i) text += "a\x03";
    return text;
}

struct Counter {
    std::size_t bytes = 0;
    void onPiece(const WebsocketDataEventPayload& payload) { bytes += payload.data.size(); }
};

// Floor: the cutting alone.
void BM_Split(benchmark::State& state) {
    const std::string text = textOf(state.range(0));
    WebsocketDataObjectSplitter splitter;
    for (auto _ : state) {
        std::vector<std::string> pieces;
        splitter.splitJsonDataObjectString(text, pieces);
        benchmark::DoNotOptimize(pieces.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Cutting and raising every piece, as the manager's worker has it done.
void BM_SplitAndRaise(benchmark::State& state) {
    WebsocketDataEventPayload payload;
    payload.data = textOf(state.range(0));
    payload.flags = 129;
    WebsocketDataObjectSplitter splitter;
    Counter counter;
    splitter.socketDataAvailable += Poco::delegate(&counter, &Counter::onPiece);
    for (auto _ : state) splitter.onDataBlockAvailable(payload);
    splitter.socketDataAvailable -= Poco::delegate(&counter, &Counter::onPiece);
    benchmark::DoNotOptimize(counter.bytes);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_Split)->Arg(10000)->Arg(50000)->Arg(100000)->Arg(500000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SplitAndRaise)->Arg(10000)->Arg(50000)->Arg(100000)->Arg(500000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
