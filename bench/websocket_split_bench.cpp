// What one WebSocket text of many requests costs the splitter: cutting it
// and raising one event per piece, beside cutting it alone, for texts of
// 10,000 to 500,000 pieces. The time per piece stays the same whatever the
// text's length.
//
// BM_SplitObjects cuts texts of "{}" objects joined by a single line feed
// (the baseline), by CR LF, by a blank line and by CR CR LF LF: the time per
// object stays the same whatever the separator and the text's length.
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

const char* const SEPARATORS[] = {"\n", "\r\n", "\n\n", "\r\r\n\n"};
const char* const SEPARATOR_NAMES[] = {"LF", "CRLF", "LFLF", "CRCRLFLF"};

/// `objects` empty objects, each followed by the separator `kind`.
std::string objectsJoinedBy(std::int64_t kind, std::int64_t objects) {
    const std::string separator = SEPARATORS[kind];
    std::string text;
    text.reserve(static_cast<std::size_t>(objects) * (2 + separator.size()));
    for (std::int64_t i = 0; i < objects; ++i) text += "{}" + separator;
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

// Cutting texts of objects: range(0) the separator, range(1) the objects.
void BM_SplitObjects(benchmark::State& state) {
    const std::string text = objectsJoinedBy(state.range(0), state.range(1));
    state.SetLabel(std::string(SEPARATOR_NAMES[state.range(0)]) + ", " + std::to_string(text.size() / 1024) + " KiB");
    WebsocketDataObjectSplitter splitter;
    for (auto _ : state) {
        std::vector<std::string> pieces;
        splitter.splitJsonDataObjectString(text, pieces);
        benchmark::DoNotOptimize(pieces.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(1));
}

BENCHMARK(BM_Split)->Arg(10000)->Arg(50000)->Arg(100000)->Arg(500000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SplitAndRaise)->Arg(10000)->Arg(50000)->Arg(100000)->Arg(500000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SplitObjects)
    ->ArgsProduct({{0, 1, 2, 3}, {10000, 50000, 250000}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
