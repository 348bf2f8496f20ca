// The service database with one resource of 1k, 10k and 100k objects:
// inserts, value updates and exact-value searches through the attribute
// index, beside a linear scan of the same objects in the same run; a page of
// 10 objects of the resource built from the page alone, beside the same
// answer built from every object, without and with a search or a sort
// (repeated, and after a write each time).
//   cmake --preset bench && cmake --build --preset bench --target servicedb_bench
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <memory>
#include <string>

#include "JSONDataCache/JSONDataCache.h"
#include "Nubo/Command/HttpResponse.h"
#include "Nubo/Command/RequestBase.h"

namespace {

using namespace Nubo::DBData;
using Nubo::JSONDataCache::JSONDataCache;
using Poco::Dynamic::Var;

constexpr long DISTINCT_VALUES = 100;

/// A service "Time" whose resource "times" has the default attributes and
/// an integer "value".
struct Database {
    Database() {
        service = new Service;
        service->setName("Time");
        Poco::SharedPtr<Resource> resource(new Resource(*service));
        resource->setName("times");
        element = new Element(*resource);
        Element::AttributeMap attributes;
        for (const char* name : {"id", "name", "uri"}) attributes[name] = new Attribute(name, String, false);
        attributes["value"] = new Attribute("value", Integer, false);
        element->setAttributes(std::move(attributes));
        resource->setElement(element);
        service->addResource(resource);
        services["Time"] = service;
        db.reset(new JSONDataCache(services));
    }

    /// Inserts `count` objects whose values run through DISTINCT_VALUES.
    void fill(long count) {
        for (long i = 0; i < count; ++i) {
            XObject object(nullptr);
            db->insertXObject("Time", "times", object);
            AttributeValue value(*object.getValue("value"));
            value.setValue(Var(i % DISTINCT_VALUES), false);
            db->updateCacheAttributeValueById(value, false);
        }
    }

    JSONDataCache::ServiceMap services;
    Poco::SharedPtr<Service> service;
    Poco::SharedPtr<Element> element;
    std::unique_ptr<JSONDataCache> db;
};

std::size_t heapInUse() { return mallinfo2().uordblks; }

void BM_InsertObjects(benchmark::State& state) {
    const long count = state.range(0);
    double bytesPerObject = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto database = std::make_unique<Database>();
        const std::size_t before = heapInUse();
        state.ResumeTiming();
        database->fill(count);
        state.PauseTiming();
        bytesPerObject = static_cast<double>(heapInUse() - before) / static_cast<double>(count);
        database.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["bytes_per_object"] = bytesPerObject;
}

void BM_UpdateValue(benchmark::State& state) {
    Database database;
    database.fill(state.range(0));
    const auto ids = database.element->getAllXObjectIds();
    std::size_t next = 0;
    long counter = 0;
    for (auto _ : state) {
        const long id = ids[next++ % ids.size()];
        AttributeValue value(*database.db->getObjectCache().get(id)->getValue("value"));
        value.setValue(Var(++counter % DISTINCT_VALUES), false);
        benchmark::DoNotOptimize(database.db->updateCacheAttributeValueById(value, false));
    }
    state.SetItemsProcessed(state.iterations());
}

// Exact search through the index of "value".
void BM_SearchIndex(benchmark::State& state) {
    Database database;
    database.fill(state.range(0));
    const auto& index = database.element->getIndexes().at("value");
    for (auto _ : state) {
        auto found = index->find(Var(42L));
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations());
}

// Baseline: the same search as a scan of every stored object.
void BM_SearchScan(benchmark::State& state) {
    Database database;
    database.fill(state.range(0));
    const Var wanted(42L);
    for (auto _ : state) {
        std::vector<long> found;
        for (const auto& entry : database.element->getXObjectIds()) {
            const auto object = database.db->getObjectCache().get(entry.first);
            if (object->getValue("value")->compareValue(wanted) == Nubo::Util::Equal) found.push_back(entry.first);
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations());
}

// GET /Time/times/ with a search or $sortby and $limit=10 as the resource
// answer gives it: repeated while nothing changes (the selection is kept),
// and after a write each time (it is made anew); beside the same answer
// built from every object.
void queryPage(benchmark::State& state, const std::string& query, bool afterWrite) {
    Database database;
    database.fill(state.range(0));
    const Nubo::Command::RequestBase request("/Time/times/" + query);
    const long written = database.element->getAllXObjectIds().front();
    AttributeValue value(*database.db->getObjectCache().get(written)->getValue("value"));
    Nubo::Command::HttpResponse first;
    database.db->queryCacheResource(request, first);
    for (auto _ : state) {
        // The value it has: the answer stays the same, the cache has changed.
        if (afterWrite) database.db->updateCacheAttributeValueById(value, false);
        Nubo::Command::HttpResponse answer;
        benchmark::DoNotOptimize(database.db->queryCacheResource(request, answer));
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_ResourceQueryPage(benchmark::State& state, const std::string& query) { queryPage(state, query, false); }

void BM_ResourceQueryPageAfterWrite(benchmark::State& state, const std::string& query) {
    queryPage(state, query, true);
}

void BM_ResourceQueryPageFromEveryObject(benchmark::State& state, const std::string& query) {
    Database database;
    database.fill(state.range(0));
    const Nubo::Command::RequestBase request("/Time/times/" + query);
    for (auto _ : state) {
        Nubo::Command::HttpResponse answer;
        benchmark::DoNotOptimize(database.db->queryCacheResourceWhole(request, answer));
    }
    state.SetItemsProcessed(state.iterations());
}

// GET /Time/times/?$limit=10 as the resource answer gives it.
void BM_ResourcePage(benchmark::State& state) { queryPage(state, "?$limit=10", false); }

// Baseline: the same answer built from every object of the resource.
void BM_ResourcePageFromEveryObject(benchmark::State& state) {
    BM_ResourceQueryPageFromEveryObject(state, "?$limit=10");
}

// No criteria, a free text and an attribute search that every object
// passes, a search that one object in ten passes, a sort, and a search with
// a sort.
#define QUERY_PAGE_BENCHMARKS(function)                                                                   \
    BENCHMARK_CAPTURE(function, none, std::string("?$limit=10"))                                         \
        ->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);                             \
    BENCHMARK_CAPTURE(function, freetext_all, std::string("?$q=%25&$limit=10"))                          \
        ->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);                             \
    BENCHMARK_CAPTURE(function, attribute_all, std::string("?value=%25&$limit=10"))                      \
        ->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);                             \
    BENCHMARK_CAPTURE(function, attribute_tenth, std::string("?value=1%25&$limit=10"))                   \
        ->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);                             \
    BENCHMARK_CAPTURE(function, sortby, std::string("?$sortby=-value&$limit=10"))                        \
        ->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);                             \
    BENCHMARK_CAPTURE(function, search_sortby, std::string("?value=%25&$sortby=value,-id&$limit=10"))    \
        ->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond)

QUERY_PAGE_BENCHMARKS(BM_ResourceQueryPage);
QUERY_PAGE_BENCHMARKS(BM_ResourceQueryPageAfterWrite);
QUERY_PAGE_BENCHMARKS(BM_ResourceQueryPageFromEveryObject);

BENCHMARK(BM_InsertObjects)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpdateValue)->Arg(1000)->Arg(10000)->Arg(100000);
BENCHMARK(BM_SearchIndex)->Arg(1000)->Arg(10000)->Arg(100000);
BENCHMARK(BM_SearchScan)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ResourcePage)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ResourcePageFromEveryObject)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
