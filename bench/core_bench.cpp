// Latency of one customer-time request, from updateCustomerTime to its
// return, with a time master that answers at once; next to the floor of the
// same round trip: one queue hand-over to another thread and one back.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "hora/CoreModuleImplSynchronized.h"
#include "hora/InMemoryStateManager.h"
#include "hora/TimeCalculator.h"
#include "zd/MessageQueue.h"
#include "zd/ThreadPoolImpl.h"
#include "zd/TimerManagerImpl.h"

namespace {

using Clock = std::chrono::steady_clock;

/// Shared life cycle of the fake clients.
template <typename Base>
class Fake : public Base {
public:
    // Each transition succeeds only when the current status equals the expected one. start accepts
    // INITIALIZED or STOPPED, and shutdown accepts INITIALIZED or STOPPED.
    bool initialize() override { return step(zd::Service::STATUS_CREATED, zd::Service::STATUS_INITIALIZED); }
    bool start() override {
        return step(zd::Service::STATUS_INITIALIZED, zd::Service::STATUS_RUNNING) ||
               step(zd::Service::STATUS_STOPPED, zd::Service::STATUS_RUNNING);
    }
    bool stop() override { return step(zd::Service::STATUS_RUNNING, zd::Service::STATUS_STOPPED); }
    bool reinitialize() override { return step(zd::Service::STATUS_STOPPED, zd::Service::STATUS_INITIALIZED); }
    bool shutdown() override {
        return step(zd::Service::STATUS_INITIALIZED, zd::Service::STATUS_CREATED) ||
               step(zd::Service::STATUS_STOPPED, zd::Service::STATUS_CREATED);
    }

private:
    // It returns false and leaves the status untouched when the current status differs from
    // `from`.
    bool step(std::uint8_t from, std::uint8_t to) {
        if (this->getStatus() != from) return false;
        this->setStatus(to);
        return true;
    }
};

// The HORA time is copied field by field into the wire record. Quality is fixed at 1 and both
// offsets are zero.
hora::TimemasterSynch_Time sample(const hora::HORA_DT_time_struct& time, int32_t sequenceNr) {
    hora::TimemasterSynch_Time s;
    s.type = static_cast<uint32_t>(time.type);
    s.sequenceNr = static_cast<uint32_t>(sequenceNr);
    s.year = static_cast<uint32_t>(time.year);
    s.month = static_cast<uint32_t>(time.month);
    s.day = static_cast<uint32_t>(time.day);
    s.hour = static_cast<uint32_t>(time.hour);
    s.minute = static_cast<uint32_t>(time.minute);
    s.second = static_cast<uint32_t>(time.second);
    s.quality = 1;
    s.pltOffsetSeconds = 0;
    s.pltOffsetNanoSeconds = 0;
    return s;
}

/// Answers each new customer offset at once with the customer time carrying its sequence number.
class AnsweringTimemaster : public Fake<hora::ServiceClientTimemasterSynch> {
public:
    // Each record's offset is turned into a time with calcFromSecondsToOrFrom2050, tagged as
    // customer time and delivered synchronously before returning true. The answer callback is
    // never called, so the core sees the reply only through updateTime.
    bool requestSetCustomerTimeOffset(List<hora::TimemasterSynch_CustomerTimeOffset> value, std::chrono::milliseconds,
                                      zd::TransactionId,
                                      AnswerCallback<hora::TimemasterSynch_CustomerTimeOffset>) override {
        for (const auto& record : *value) {
            hora::HORA_DT_time_struct customer = hora::TimeCalculator::calcFromSecondsToOrFrom2050(*record.offset);
            customer.type = hora::TimeType::CustomerTime;
            deliver(customer, *record.sequenceNr);
        }
        return true;
    }
    // A two-entry update is pushed: a UTC copy of the same time with sequence number 0, then the
    // customer time with the caller's sequence number.
    void deliver(const hora::HORA_DT_time_struct& customer, int32_t sequenceNr) {
        hora::HORA_DT_time_struct utc = customer;
        utc.type = hora::TimeType::UTC;
        std::vector<hora::TimemasterSynch_Time> list{sample(utc, 0), sample(customer, sequenceNr)};
        updateTime(list);
    }
    // The other requests do nothing, so the core never gets answers to them.
    void requestGetTime() override {}
    void requestSetNextDstChange(List<hora::TimemasterSynch_NextDstChange>, std::chrono::milliseconds,
                                 zd::TransactionId, AnswerCallback<hora::TimemasterSynch_NextDstChange>) override {}
    void requestGetStandbytime() override {}
    void requestSetAtResponse(List<hora::TimemasterSynch_AtResponse>, std::chrono::milliseconds, zd::TransactionId,
                              AnswerCallback<hora::TimemasterSynch_AtResponse>) override {}
    void requestGetAtRequest() override {}
    void subscribeToFields() override {}
    void unsubscribeToFields() override {}
};

class SilentRtd2 : public Fake<hora::ServiceClientRtd2> {
public:
    void requestGetTimezoneInformation() override {}
    void subscribeToFields() override {}
    void unsubscribeToFields() override {}
};

class SilentVerifier : public Fake<hora::ServiceClientVerifyAuthenticTime> {
public:
    void requestSetAtRequest(List<hora::VerifyAuthenticTime_AtRequest>, std::chrono::milliseconds, zd::TransactionId,
                             std::function<void(zd::TransactionId, List<hora::VerifyAuthenticTime_AtRequest>)>) override {}
    void requestGetAtResponse() override {}
    void subscribeToFields() override {}
    void unsubscribeToFields() override {}
};

// The factory keeps the timemaster it handed out so the benchmark can call deliver on it directly.
// Each call to createTimemasterSynchService replaces the kept one.
class Factory : public hora::ServiceFactory {
public:
    std::shared_ptr<hora::ServiceClientTimemasterSynch> createTimemasterSynchService() override {
        timemaster = std::make_shared<AnsweringTimemaster>();
        return timemaster;
    }
    std::shared_ptr<hora::ServiceClientRtd2> createRTD2Service() override { return std::make_shared<SilentRtd2>(); }
    std::shared_ptr<hora::ServiceClientVerifyAuthenticTime> createVerifyAuthenticTimeService() override {
        return std::make_shared<SilentVerifier>();
    }
    std::shared_ptr<hora::ServiceClientTypeIdAccess> createTypeIdAccessService() override {
        return std::make_shared<Fake<hora::ServiceClientTypeIdAccess>>();
    }
    // This stays null until the core asks for a timemaster service. The benchmark dereferences it
    // after the core has started.
    std::shared_ptr<AnsweringTimemaster> timemaster;
};

/// Discards every record.
class NullLogger : public zd::log::LoggerBase {
public:
    bool isLogEnabled(zd::log::LogLevel) override { return false; }
    // Records go nowhere, because every logging entry point below is empty and isLogEnabled
    // reports false.
    zd::log::LogStream getLogStream(zd::log::LogLevel level) override { return zd::log::LogStream(this, level); }
    void setLogLevel(zd::log::LogLevel) override {}
    void log(zd::log::LogLevel, const std::string&) override {}
    void fatal(const std::string&) override {}
    void error(const std::string&) override {}
    void warning(const std::string&) override {}
    void info(const std::string&) override {}
    void debug(const std::string&) override {}
    void verbose(const std::string&) override {}
};

// The samples are sorted in place. An empty vector leaves the counters unset, and otherwise the
// same p50/p99 indexing as the other benchmarks is used.
void reportPercentiles(benchmark::State& state, std::vector<double>& micros) {
    if (micros.empty()) return;
    std::sort(micros.begin(), micros.end());
    state.counters["p50_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}

void BM_CustomerTimeRequestRoundTrip(benchmark::State& state) {
    // The pool is started before the timer manager that runs on it is made.
    auto pool = std::make_shared<zd::ThreadPoolImpl>(4);
    pool->start();
    auto timers = std::make_shared<zd::TimerManagerImpl>(pool);
    auto factory = std::make_shared<Factory>();
    auto core = std::make_shared<hora::CoreModuleImplSynchronized>();
    core->setLogger(std::make_shared<NullLogger>());
    core->setTimerManager(timers);
    core->setServiceFactory(factory);
    core->setStateManager(std::make_shared<hora::InMemoryStateManager>());
    core->setKapsValidator(std::make_shared<hora::KapsValidator>());
    // Because of short-circuit evaluation, start is not attempted when initialize fails.
    if (!core->initialize() || !core->start()) {
        state.SkipWithError("core did not start");
        return;
    }
    hora::HORA_DT_time_struct now = hora::TimeCalculator::calcFromSecondsToOrFrom2050(-600000000);
    now.type = hora::TimeType::CustomerTime;
    // One UTC plus customer time update is pushed through the same deliver path the fake uses for
    // its answers, before any request is timed.
    factory->timemaster->deliver(now, 0);

    hora::HORA_DT_updateTime_struct request;
    request.type = hora::TimeType::CustomerTime;
    request.time = "12:00:00.000Z";
    // The two dates alternate, so consecutive requests never carry the same date.
    const std::string dates[2] = {"2030-06-01", "2030-06-02"};  // a new offset each time
    std::vector<double> micros;
    std::size_t i = 0;
    for (auto _ : state) {
        // i++ % 2 yields 0, 1, 0, 1, so iterations pick the first, second, first date in turn.
        request.date = dates[i++ % 2];
        const auto begin = Clock::now();
        // The fake answers inside requestSetCustomerTimeOffset, so the timed call includes
        // delivering the reply to the core.
        benchmark::DoNotOptimize(core->updateCustomerTime(request, hora::InputInterfaceType::SOMEIP));
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - begin).count());
    }
    reportPercentiles(state, micros);
    // Teardown runs in reverse of setup: core first, then the timer manager, then the pool it runs
    // on.
    core->stop();
    timers->reset();
    pool->stop();
}
BENCHMARK(BM_CustomerTimeRequestRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

enum class PingType : uint8_t { UNKNOWN = 0, STOP = 1, PING = 2 };

void BM_QueueHandOverFloor(benchmark::State& state) {
    zd::MessageQueue<PingType> there;
    zd::MessageQueue<PingType> back;
    // The echo thread returns every message on `back`, STOP included, and exits right after
    // forwarding STOP.
    std::thread echo([&] {
        for (;;) {
            auto message = there.blockingDequeue();
            const bool stop = message->getType() == PingType::STOP;
            back.enqueue(std::move(message));
            if (stop) return;
        }
    });
    std::vector<double> micros;
    for (auto _ : state) {
        const auto begin = Clock::now();
        there.enqueue(std::make_unique<zd::Message<PingType>>(PingType::PING));
        // This blocks until the echo thread has sent the PING back, so one sample is two queue
        // hand-overs.
        benchmark::DoNotOptimize(back.blockingDequeue());
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - begin).count());
    }
    // STOP is sent only after timing ends. The echoed STOP stays unread in `back`.
    there.enqueue(std::make_unique<zd::Message<PingType>>(PingType::STOP));
    echo.join();
    reportPercentiles(state, micros);
}
BENCHMARK(BM_QueueHandOverFloor)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
