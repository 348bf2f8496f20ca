// Throughput of a module's message queue against a plain locked deque, and
// lateness of timer expiries with 100 timers pending at once.
//
// Run: cmake --preset bench && cmake --build --preset bench --target framework_bench
//      build/bench/bench/framework_bench

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "zd/BasicModule.h"
#include "zd/RunnableModule.h"
#include "zd/ThreadPoolImpl.h"
#include "zd/TimerManagerImpl.h"

namespace {

// The batch is split evenly for 1 and 4 producers, for example 5000 each with 4.
constexpr int kBatch = 20000;  // messages per benchmark iteration

enum class BenchType : std::uint8_t { UNKNOWN = 0, STOP = 1, WORK = 2 };

// Logs nothing, so the loop's log checks cost no formatting.
class SilentLogger : public zd::log::LoggerBase {
public:
    bool isLogEnabled(zd::log::LogLevel) override { return false; }
    // The stream is built with no logger behind it.
    zd::log::LogStream getLogStream(zd::log::LogLevel level) override { return zd::log::LogStream(nullptr, level); }
    void setLogLevel(zd::log::LogLevel) override {}
    void log(zd::log::LogLevel, const std::string&) override {}
    void fatal(const std::string&) override {}
    void error(const std::string&) override {}
    void warning(const std::string&) override {}
    void info(const std::string&) override {}
    void debug(const std::string&) override {}
    void verbose(const std::string&) override {}
};

// Counts handled messages and wakes the benchmark thread at a target.
class Countdown {
public:
    // This must run before the batch is enqueued. Otherwise early ticks would decrement the old
    // count.
    void arm(int count) {
        std::lock_guard<std::mutex> lock(mutex_);
        remaining_ = count;
    }
    void tick() {
        std::lock_guard<std::mutex> lock(mutex_);
        // The notification fires only on the exact transition to zero. wait() also accepts counts
        // below zero.
        if (--remaining_ == 0) done_.notify_all();
    }
    void wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [this] { return remaining_ <= 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable done_;
    int remaining_ = 0;
};

class BenchInterface : public zd::BasicModule {};

class BenchModule : public zd::RunnableModule<BenchInterface, BenchType> {
public:
    explicit BenchModule(Countdown& countdown) : countdown_(countdown) {}
    // Stopping in the destructor also ends the module's processing when the benchmark returns
    // without calling stop.
    ~BenchModule() override { stop(); }
    // Producers enqueue straight onto the module's own queue, and the module's thread consumes it.
    zd::MessageQueue<BenchType>& queue() { return getMessageQueue(); }

protected:
    bool checkRequiredInterfaces() override { return true; }
    // Each handled message ticks once, so the countdown reaches zero after kBatch messages.
    bool processMessage(zd::Message<BenchType>&) override {
        countdown_.tick();
        return true;
    }

private:
    Countdown& countdown_;
};

// Runs `produce(share)` on `producers` threads, each sending its share of kBatch.
template <typename Produce>
void runProducers(int producers, Produce produce) {
    std::vector<std::thread> threads;
    // The lambda captures produce by reference. This is valid because every thread is joined
    // before runProducers returns.
    for (int p = 0; p < producers; ++p) threads.emplace_back([&produce, producers] { produce(kBatch / producers); });
    for (auto& thread : threads) thread.join();
}

void BM_ModuleMessageQueue(benchmark::State& state) {
    const int producers = static_cast<int>(state.range(0));
    Countdown countdown;
    BenchModule module(countdown);
    module.setLogger(std::make_shared<SilentLogger>());
    module.setTransactionIdGenerator(std::make_shared<zd::TransactionIdGenerator>());
    // The module is initialized and started once, outside the timed loop.
    module.initialize();
    module.start();
    for (auto _ : state) {
        countdown.arm(kBatch);
        runProducers(producers, [&module](int share) {
            for (int i = 0; i < share; ++i) module.queue().enqueue(std::make_unique<zd::Message<BenchType>>(BenchType::WORK));
        });
        // Waiting for the countdown makes each iteration include consumption of all 20000
        // messages, not just enqueueing.
        countdown.wait();
    }
    module.stop();
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_ModuleMessageQueue)->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);

// The simplest alternative: one deque of owned messages under a mutex, a
// condition variable and a consumer thread.
class PlainQueue {
public:
    void push(std::unique_ptr<zd::Message<BenchType>> message) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            items_.push_back(std::move(message));
        }
        // The notification is sent after the lock is released, so the woken consumer does not
        // block straight away on the mutex.
        available_.notify_one();
    }
    std::unique_ptr<zd::Message<BenchType>> pop() {
        std::unique_lock<std::mutex> lock(mutex_);
        available_.wait(lock, [this] { return !items_.empty(); });
        auto message = std::move(items_.front());
        items_.pop_front();
        return message;
    }

private:
    std::mutex mutex_;
    std::condition_variable available_;
    std::deque<std::unique_ptr<zd::Message<BenchType>>> items_;
};

void BM_PlainDequeQueue(benchmark::State& state) {
    const int producers = static_cast<int>(state.range(0));
    Countdown countdown;
    PlainQueue queue;
    std::atomic<bool> running{true};
    // pop blocks, so the running flag alone cannot wake the consumer. The STOP message pushed
    // after the loop is what ends it.
    std::thread consumer([&] {
        while (running.load()) {
            if (queue.pop()->getType() == BenchType::STOP) break;
            countdown.tick();
        }
    });
    for (auto _ : state) {
        countdown.arm(kBatch);
        runProducers(producers, [&queue](int share) {
            for (int i = 0; i < share; ++i) queue.push(std::make_unique<zd::Message<BenchType>>(BenchType::WORK));
        });
        countdown.wait();
    }
    running = false;
    // STOP is pushed after running is cleared. Whichever check the consumer reaches first, it
    // leaves the loop.
    queue.push(std::make_unique<zd::Message<BenchType>>(BenchType::STOP));
    consumer.join();
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_PlainDequeQueue)->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);

// 100 one-shot timers pending at once, due 1 ms apart; lateness is measured
// in the callback on the pool worker, as a timer user sees it.
void BM_TimerLateness(benchmark::State& state) {
    constexpr int kTimers = 100;
    using Clock = std::chrono::steady_clock;
    auto pool = std::make_shared<zd::ThreadPoolImpl>(4);
    pool->start();
    auto manager = std::make_shared<zd::TimerManagerImpl>(pool);
    std::mutex mutex;
    std::vector<double> latenessUs;
    Countdown countdown;
    for (auto _ : state) {
        countdown.arm(kTimers);
        // The first deadline is 5 ms away, and the others follow at 1 ms steps up to base plus 99
        // ms. Each iteration therefore lasts at least about 104 ms.
        const auto base = Clock::now() + std::chrono::milliseconds(5);
        for (int i = 0; i < kTimers; ++i) {
            const auto deadline = base + std::chrono::milliseconds(i);
            manager->startTimer(
                [deadline, &mutex, &latenessUs, &countdown] {
                    // Lateness is measured from the deadline. A timer that fires early gives a
                    // negative value.
                    const auto late = std::chrono::duration<double, std::micro>(Clock::now() - deadline).count();
                    {
                        std::lock_guard<std::mutex> lock(mutex);
                        latenessUs.push_back(late);
                    }
                    countdown.tick();
                },
                deadline);
        }
        countdown.wait();
    }
    // The timer manager is released before the pool it runs on is stopped.
    manager.reset();
    pool->stop();
    std::sort(latenessUs.begin(), latenessUs.end());
    // The index is floor(p*(n-1)). With 20 iterations of 100 timers there are 2000 samples, so p99
    // uses index 1979.
    const auto percentile = [&latenessUs](double p) {
        if (latenessUs.empty()) return 0.0;
        return latenessUs[static_cast<std::size_t>(p * static_cast<double>(latenessUs.size() - 1))];
    };
    state.counters["p50_us"] = percentile(0.50);
    state.counters["p99_us"] = percentile(0.99);
    state.counters["max_us"] = latenessUs.empty() ? 0.0 : latenessUs.back();
}
// A fixed 20 iterations bounds the run to roughly two seconds of timer waits.
BENCHMARK(BM_TimerLateness)->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
