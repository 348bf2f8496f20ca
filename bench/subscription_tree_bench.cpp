// The subscription tree's cost against the subscriptions other connections
// hold at one element, each beside its baseline in the same run:
//  - BM_AddFragmentSubscriptions/N: adding N subscriptions of one element
//    that differ only by their fragment (one group), beside
//    BM_AddDistinctElements/N: N subscriptions of N elements (no member to
//    share the parsed request with);
//  - BM_UnsubscribeNotHeld/N: an unsubscribe of the element by a connection
//    that holds nothing there, while other connections hold N there (N = 1
//    is the baseline of this and the next two);
//  - BM_SubscribeUnsubscribe/N: a connection subscribes to the element and
//    unsubscribes again, beside N held by others;
//  - BM_SubscribeTenAndClose/N: a connection subscribes ten times to the
//    element and closes, beside N held by others;
//  - BM_CloseAll/N: closing every connection while N subscriptions of the
//    element are held, 1,000 a connection.
// The subscription objects are made before the timed part; only the tree's
// work is measured.
//   cmake --preset bench && cmake --build --preset bench --target subscription_tree_bench

#include <benchmark/benchmark.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "SubscriptionHandling/SubscriptionTree.h"
#include "SubscriptionTestSupport.h"

namespace {

using Nubo::Service::SubscriptionList;
using Nubo::Service::SubscriptionTree;
using service_testing::Client;
using service_testing::subscribeFrame;
using service_testing::SubscriptionObjectPtr;
using service_testing::WebSocketRequestObject;

constexpr std::size_t PER_CONNECTION = 1000;
const std::string ELEMENT = "/Time/timeSettings/1e4c6a80-0000-1000-8000-00aabbccdd01";

std::string element(std::size_t i) {
    std::string digits = std::to_string(i);
    return "/Time/timeSettings/1e4c6a80-0000-1000-8000-" + std::string(12 - digits.size(), '0') + digits;
}

/// Loopback connections, made once for all benchmarks.
class World {
public:
    static World& get() {
        static World world;
        return world;
    }
    const Client& client(std::size_t i) {
        while (m_clients.size() <= i) m_clients.push_back(m_connections.connect());
        return m_clients[i];
    }

private:
    service_testing::Connections m_connections;
    std::deque<Client> m_clients;  // stays where it is as it grows
};

/// One subscription of `client` to `event`, with the request it came with.
struct Subscription {
    const Client* client;
    WebSocketRequestObject request;
    SubscriptionObjectPtr object;
};

Subscription make(const Client& client, const std::string& event) {
    WebSocketRequestObject request = subscribeFrame(event);
    SubscriptionObjectPtr object = service_testing::SubscriptionObject::Create(client.proxy, request);
    return Subscription{&client, request, object};
}

void add(SubscriptionTree& tree, Subscription& s) { tree.add(s.client->proxy, s.request, s.object); }

/// `count` subscriptions of the element (the same event text) held by the
/// connections 1, 2, ..., 1,000 each, one connection after the other.
std::vector<Subscription> others(std::size_t count) {
    std::vector<Subscription> out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) out.push_back(make(World::get().client(1 + i / PER_CONNECTION), ELEMENT));
    return out;
}

void addAll(benchmark::State& state, std::vector<Subscription>& subscriptions) {
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<SubscriptionTree> tree(new SubscriptionTree);
        state.ResumeTiming();
        for (Subscription& s : subscriptions) add(*tree, s);
        state.PauseTiming();
        tree.reset();
        state.ResumeTiming();
    }
    state.counters["per_add"] = benchmark::Counter(static_cast<double>(subscriptions.size()),
                                                   benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}

void BM_AddFragmentSubscriptions(benchmark::State& state) {
    std::vector<Subscription> subscriptions;
    for (int i = 0; i < state.range(0); ++i) {
        subscriptions.push_back(make(World::get().client(i / PER_CONNECTION), ELEMENT + "#f" + std::to_string(i)));
    }
    addAll(state, subscriptions);
}

void BM_AddDistinctElements(benchmark::State& state) {
    std::vector<Subscription> subscriptions;
    for (int i = 0; i < state.range(0); ++i) {
        subscriptions.push_back(make(World::get().client(i / PER_CONNECTION), element(static_cast<std::size_t>(i))));
    }
    addAll(state, subscriptions);
}

void BM_UnsubscribeNotHeld(benchmark::State& state) {
    std::vector<Subscription> held = others(static_cast<std::size_t>(state.range(0)));
    SubscriptionTree tree;
    for (Subscription& s : held) add(tree, s);
    const Client& actor = World::get().client(0);
    const WebSocketRequestObject request = subscribeFrame(ELEMENT);
    SubscriptionList removed;
    for (auto _ : state) benchmark::DoNotOptimize(tree.remove(actor.proxy, request, removed));
    state.SetItemsProcessed(state.iterations());
}

void BM_SubscribeUnsubscribe(benchmark::State& state) {
    std::vector<Subscription> held = others(static_cast<std::size_t>(state.range(0)));
    SubscriptionTree tree;
    for (Subscription& s : held) add(tree, s);
    Subscription own = make(World::get().client(0), ELEMENT);
    SubscriptionList removed;
    for (auto _ : state) {
        add(tree, own);
        tree.remove(own.client->proxy, own.request, removed);
        removed.clear();
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_SubscribeTenAndClose(benchmark::State& state) {
    std::vector<Subscription> held = others(static_cast<std::size_t>(state.range(0)));
    SubscriptionTree tree;
    for (Subscription& s : held) add(tree, s);
    std::vector<Subscription> own;
    for (int i = 0; i < 10; ++i) own.push_back(make(World::get().client(0), ELEMENT));
    SubscriptionList removed;
    for (auto _ : state) {
        for (Subscription& s : own) add(tree, s);
        tree.remove(World::get().client(0).proxy, removed);
        removed.clear();
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_CloseAll(benchmark::State& state) {
    std::vector<Subscription> held = others(static_cast<std::size_t>(state.range(0)));
    const std::size_t connections = (held.size() + PER_CONNECTION - 1) / PER_CONNECTION;
    for (auto _ : state) {
        state.PauseTiming();
        SubscriptionTree tree;
        for (Subscription& s : held) add(tree, s);
        SubscriptionList removed;
        state.ResumeTiming();
        for (std::size_t c = 1; c <= connections; ++c) tree.remove(World::get().client(c).proxy, removed);
        state.PauseTiming();
        removed.clear();
        state.ResumeTiming();
    }
}

}  // namespace

BENCHMARK(BM_AddFragmentSubscriptions)->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddDistinctElements)->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnsubscribeNotHeld)->Arg(1)->Arg(1000)->Arg(10000)->Arg(80000);
BENCHMARK(BM_SubscribeUnsubscribe)->Arg(1)->Arg(1000)->Arg(10000)->Arg(80000);
BENCHMARK(BM_SubscribeTenAndClose)->Arg(1)->Arg(1000)->Arg(10000)->Arg(80000);
BENCHMARK(BM_CloseAll)->Arg(1000)->Arg(10000)->Arg(80000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
