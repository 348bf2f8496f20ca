// Records per second through the NuBo library's compound log channel from
// many threads at once, beside a channel that hands its lock from thread to
// thread with every record (each record waits for the lock, then passes the
// members itself). The member writes each record with one system call, as
// the process's log sink does. Also counts the threads' sleeps per record
// (voluntary context switches).
//
// Run: cmake --preset bench && cmake --build --preset bench --target log_channel_bench
//      build/bench/bench/log_channel_bench

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include <Poco/AutoPtr.h>
#include <Poco/Channel.h>
#include <Poco/Message.h>
#include <Poco/Mutex.h>

#include "Logging/CompoundLogChannel.h"

namespace {

constexpr int kPerWriter = 2000;  // records per writer and iteration

/// Writes each record and a line end to /dev/null with one system call.
class SinkChannel : public Poco::Channel {
public:
    SinkChannel() : m_fd(::open("/dev/null", O_WRONLY | O_CLOEXEC)) {}
    void log(const Poco::Message& msg) override {
        m_line = msg.getText();
        m_line += '\n';
        benchmark::DoNotOptimize(::write(m_fd, m_line.data(), m_line.size()));
    }

protected:
    ~SinkChannel() override { ::close(m_fd); }

private:
    int m_fd;
    std::string m_line;  // used by one record at a time
};

/// The lock handed over with every record, for comparison: a writer that
/// finds it taken tries again for a while, then sleeps until it is free.
class LockedCompound : public Poco::Channel {
public:
    void addChannel(Poco::AutoPtr<Poco::Channel> channel) { m_members.push_back(channel); }
    void log(const Poco::Message& msg) override {
        int attempt = 0;
        while (attempt < 200 && !m_mutex.tryLock()) {
            __builtin_ia32_pause();
            ++attempt;
        }
        if (attempt == 200) m_mutex.lock();
        for (auto& member : m_members) member->log(msg);
        m_mutex.unlock();
    }

private:
    Poco::FastMutex m_mutex;
    std::vector<Poco::AutoPtr<Poco::Channel>> m_members;
};

long sleeps() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_nvcsw;
}

template <class Compound>
void BM_Records(benchmark::State& state) {
    const int writers = static_cast<int>(state.range(0));
    Poco::AutoPtr<Compound> compound(new Compound());
    compound->addChannel(Poco::AutoPtr<Poco::Channel>(new SinkChannel()));
    const Poco::Message msg("bench", "12:00:00.000 tid:  12 Info: createRequestHandler: GET /Time/times/",
                            Poco::Message::PRIO_INFORMATION);
    const long sleptBefore = sleeps();
    for (auto _ : state) {
        std::vector<std::thread> threads;
        for (int w = 0; w < writers; ++w) {
            threads.emplace_back([&] {
                for (int i = 0; i < kPerWriter; ++i) compound->log(msg);
            });
        }
        for (auto& t : threads) t.join();
    }
    const double records = static_cast<double>(state.iterations()) * writers * kPerWriter;
    state.SetItemsProcessed(static_cast<int64_t>(records));
    state.counters["sleeps/record"] = static_cast<double>(sleeps() - sleptBefore) / records;
}

BENCHMARK_TEMPLATE(BM_Records, Logging::CompoundLogChannel)->Arg(1)->Arg(8)->Arg(32)->Arg(100)->UseRealTime();
BENCHMARK_TEMPLATE(BM_Records, LockedCompound)->Arg(1)->Arg(8)->Arg(32)->Arg(100)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
