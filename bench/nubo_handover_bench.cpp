// Messages per second handed to the NuBo library's single worker with a
// synchronous result, beside a bare Poco notification queue hand-over with
// an event reply: what the priority queue, the open/close bookkeeping and
// the message protocol cost on top of the floor.
//
// Run: cmake --preset bench && cmake --build --preset bench --target nubo_handover_bench
//      build/bench/bench/nubo_handover_bench

#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>
#include <vector>

#include <Poco/AutoPtr.h>
#include <Poco/Event.h>
#include <Poco/Notification.h>
#include <Poco/NotificationQueue.h>
#include <Poco/Runnable.h>
#include <Poco/Thread.h>

#include "Logging/Log.h"
#include "Nubo/Util/MessageSync.h"

namespace {

constexpr int kPerSender = 2000;  // hand-overs per sender and iteration

// The library's protocol: the work runs in processData, the sender is
// released in destroyData.
class ResultMessage : public Nubo::Util::DataMessageBase {
public:
    explicit ResultMessage(int input) : m_input(input) {}
    void processData() override { m_result = m_input * 2; }
    void destroyData() override { m_done.set(); }
    int wait() {
        m_done.wait();
        return m_result;
    }

private:
    int m_input;
    int m_result = 0;
    Poco::Event m_done;
};

template <class Send>
void runSenders(benchmark::State& state, Send send) {
    const int senders = static_cast<int>(state.range(0));
    for (auto _ : state) {
        std::vector<std::thread> threads;
        for (int s = 0; s < senders; ++s) {
            threads.emplace_back([&send] {
                for (int i = 0; i < kPerSender; ++i) benchmark::DoNotOptimize(send(i));
            });
        }
        for (auto& t : threads) t.join();
    }
    state.SetItemsProcessed(state.iterations() * senders * kPerSender);
}

void BM_MessageSyncHandOver(benchmark::State& state) {
    Logging::Log::SetLogLevel(3, "bench");  // no queue-size records
    Nubo::Util::MessageSync sync;
    sync.start();
    runSenders(state, [&sync](int i) {
        Poco::AutoPtr<ResultMessage> message(new ResultMessage(i));
        if (!sync.enqueueDataMessage(message, Nubo::Util::MESSAGE_PRIO_DEFAULT)) return -1;
        return message->wait();
    });
}

// The floor: a plain FIFO notification queue, one worker, an event reply.
class BareMessage : public Poco::Notification {
public:
    explicit BareMessage(int input) : input(input) {}
    int input;
    int result = 0;
    Poco::Event done;
};

class BareWorker : public Poco::Runnable {
public:
    explicit BareWorker(Poco::NotificationQueue& queue) : m_queue(queue) {}
    void run() override {
        while (!stop.load()) {
            Poco::AutoPtr<Poco::Notification> next(m_queue.waitDequeueNotification(100));
            if (auto* message = dynamic_cast<BareMessage*>(next.get())) {
                message->result = message->input * 2;
                message->done.set();
            }
        }
    }
    std::atomic<bool> stop{false};

private:
    Poco::NotificationQueue& m_queue;
};

void BM_BareNotificationQueueHandOver(benchmark::State& state) {
    Poco::NotificationQueue queue;
    BareWorker worker(queue);
    Poco::Thread thread;
    thread.start(worker);
    runSenders(state, [&queue](int i) {
        Poco::AutoPtr<BareMessage> message(new BareMessage(i));
        queue.enqueueNotification(message);
        message->done.wait();
        return message->result;
    });
    worker.stop = true;
    queue.wakeUpAll();
    thread.join();
}

BENCHMARK(BM_MessageSyncHandOver)->Arg(1)->Arg(8)->UseRealTime();
BENCHMARK(BM_BareNotificationQueueHandOver)->Arg(1)->Arg(8)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
