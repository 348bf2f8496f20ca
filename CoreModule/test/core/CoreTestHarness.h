#pragma once
// A running core with fake service clients, recording receivers and short durations.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "RecordingLogger.h"
#include "hora/CoreModuleImplSynchronized.h"
#include "hora/InMemoryStateManager.h"
#include "zd/ThreadPoolImpl.h"
#include "zd/TimerManagerImpl.h"
#include "zd/TransactionIdGenerator.h"

namespace hora::test {

using namespace std::chrono_literals;

/// Bound of every wait in these tests.
constexpr std::chrono::milliseconds WAIT_LIMIT = 3000ms;

/// Condition shared by a recorder and the tests that wait on it.
class Signal {
public:
    void notify() {
        std::lock_guard<std::mutex> lock(mutex);
        cv.notify_all();
    }
    /// Waits until `predicate` (evaluated under the recorder's lock) holds.
    template <typename P>
    bool waitFor(P predicate, std::chrono::milliseconds limit = WAIT_LIMIT) {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, limit, predicate);
    }
    std::mutex mutex;
    std::condition_variable cv;
};

template <typename T, typename = void>
struct HasDataResets : std::false_type {};
template <typename T>
struct HasDataResets<T, std::void_t<decltype(std::declval<T&>().resetDataStates())>> : std::true_type {};

/// Status of a zd::Service as the client implementations move it.
template <typename Base>
class FakeLifecycle : public Base {
public:
    bool initialize() override {
        if (this->getStatus() != zd::Service::STATUS_CREATED) return false;
        if constexpr (HasDataResets<Base>::value) this->resetDataStates();
        this->setStatus(zd::Service::STATUS_INITIALIZED);
        return true;
    }
    bool start() override {
        const auto status = this->getStatus();
        if (status != zd::Service::STATUS_INITIALIZED && status != zd::Service::STATUS_STOPPED) return false;
        ++starts;
        this->setStatus(zd::Service::STATUS_RUNNING);
        return true;
    }
    bool stop() override {
        if (this->getStatus() != zd::Service::STATUS_RUNNING) return false;
        ++stops;
        this->setStatus(zd::Service::STATUS_STOPPED);
        return true;
    }
    bool reinitialize() override {
        if (this->getStatus() != zd::Service::STATUS_STOPPED) return false;
        if constexpr (HasDataResets<Base>::value) {
            this->resetDataValues();
            this->resetDataStates();
        }
        this->resetTimeoutStatus();
        ++reinitializations;
        this->setStatus(zd::Service::STATUS_INITIALIZED);
        return true;
    }
    bool shutdown() override {
        const auto status = this->getStatus();
        if (status != zd::Service::STATUS_INITIALIZED && status != zd::Service::STATUS_STOPPED) return false;
        this->setStatus(zd::Service::STATUS_CREATED);
        return true;
    }
    /// The service was found (raises SERVICE_AVAILABLE once per change).
    void becomeAvailable() { this->fireTimeout(zd::ServiceTimeout::SERVICE_AVAILABLE); }

    std::atomic<int> starts{0};
    std::atomic<int> stops{0};
    std::atomic<int> reinitializations{0};
};

/// A received time sample; every member present.
TimemasterSynch_Time timeSample(TimeType type, int32_t sequenceNr, int year, int month, int day, int hour, int minute,
                                int second, uint32_t quality = 1);
/// Same date and time as `time`, all members present.
TimemasterSynch_Time timeSample(const HORA_DT_time_struct& time, int32_t sequenceNr);

/// A time master that records the SETs and, when answering, reports the
/// customer time of each new offset with its sequence number at once.
class FakeTimemasterSynch : public FakeLifecycle<ServiceClientTimemasterSynch> {
public:
    bool requestSetCustomerTimeOffset(List<TimemasterSynch_CustomerTimeOffset> value, std::chrono::milliseconds timeout,
                                      zd::TransactionId id,
                                      AnswerCallback<TimemasterSynch_CustomerTimeOffset> answer) override;
    void requestGetTime() override {}
    void requestSetNextDstChange(List<TimemasterSynch_NextDstChange> value, std::chrono::milliseconds timeout,
                                 zd::TransactionId id, AnswerCallback<TimemasterSynch_NextDstChange> answer) override;
    void requestGetStandbytime() override {}
    void requestSetAtResponse(List<TimemasterSynch_AtResponse> value, std::chrono::milliseconds timeout,
                              zd::TransactionId id, AnswerCallback<TimemasterSynch_AtResponse> answer) override;
    void requestGetAtRequest() override {}
    void subscribeToFields() override {}
    void unsubscribeToFields() override {}

    /// Delivers UTC and customer time as the time master's `time` field.
    void deliverTimes(const HORA_DT_time_struct& utc, const HORA_DT_time_struct& customer, int32_t sequenceNr);
    void deliver(std::vector<TimemasterSynch_Time> samples) { updateTime(samples); }

    std::vector<TimemasterSynch_CustomerTimeOffset> offsets();
    std::vector<TimemasterSynch_NextDstChange> dstChanges();
    std::vector<TimemasterSynch_AtResponse> atResponses();
    bool waitForOffsets(std::size_t count);
    bool waitForDstChanges(std::size_t count);
    bool waitForAtResponses(std::size_t count);

    /// Answer new offsets with a customer time carrying their sequence number.
    std::atomic<bool> answering{true};
    /// False: as a client without a proxy, offsets are neither recorded nor sent.
    std::atomic<bool> sending{true};
    /// The UTC time reported with each answer.
    HORA_DT_time_struct utcForAnswers;

private:
    Signal signal;
    std::vector<TimemasterSynch_CustomerTimeOffset> offsetRecords;
    std::vector<TimemasterSynch_NextDstChange> dstRecords;
    std::vector<TimemasterSynch_AtResponse> atResponseRecords;
};

class FakeRtd2 : public FakeLifecycle<ServiceClientRtd2> {
public:
    void requestGetTimezoneInformation() override {}
    void subscribeToFields() override {}
    void unsubscribeToFields() override {}
    /// As the implementation: the exception of the core's callback reaches the notification's thread.
    bool deliver(std::vector<Rtd2_TimezoneInformation> list) { return updateTimezoneInformation(list); }
};

class FakeVerifyAuthenticTime : public FakeLifecycle<ServiceClientVerifyAuthenticTime> {
public:
    void requestSetAtRequest(List<VerifyAuthenticTime_AtRequest> value, std::chrono::milliseconds timeout,
                             zd::TransactionId id,
                             std::function<void(zd::TransactionId, List<VerifyAuthenticTime_AtRequest>)> answer) override;
    void requestGetAtResponse() override {}
    void subscribeToFields() override {}
    void unsubscribeToFields() override {}
    bool deliver(std::vector<VerifyAuthenticTime_AtResponse> list) { return updateAtResponse(list); }

    std::vector<VerifyAuthenticTime_AtRequest> atRequests();
    bool waitForAtRequests(std::size_t count);

private:
    Signal signal;
    std::vector<VerifyAuthenticTime_AtRequest> records;
};

class FakeTypeIdAccess : public FakeLifecycle<ServiceClientTypeIdAccess> {};

/// Creates the fakes and keeps the last of each kind for the test.
class TestServiceFactory : public ServiceFactory {
public:
    std::shared_ptr<ServiceClientTimemasterSynch> createTimemasterSynchService() override;
    std::shared_ptr<ServiceClientRtd2> createRTD2Service() override;
    std::shared_ptr<ServiceClientVerifyAuthenticTime> createVerifyAuthenticTimeService() override;
    std::shared_ptr<ServiceClientTypeIdAccess> createTypeIdAccessService() override;

    std::shared_ptr<FakeTimemasterSynch> timemaster;
    std::shared_ptr<FakeRtd2> rtd2;
    std::shared_ptr<FakeVerifyAuthenticTime> verifier;
    std::shared_ptr<FakeTypeIdAccess> typeIdAccess;
};

struct TimesPublication {
    std::vector<HORA_DT_time_struct> times;
    uint32_t standbyTime = 0;
    uint32_t vehicleOffTime = 0;
};

/// Records what the core publishes to one output module.
class RecordingTimeOut : public TimeOutInterface {
public:
    explicit RecordingTimeOut(InputInterfaceType type) : type(type) {}
    void publishTimes(std::vector<HORA_DT_time_struct> times, HORA_DT_standbyTime_struct standbyTime,
                      HORA_DT_vehicleOffTime_struct vehicleOffTime) override;
    void publishTimeSettings(HORA_DT_timeSettings_struct settings) override;
    InputInterfaceType getInputInterfaceType() override { return type; }

    std::vector<TimesPublication> timesPublished();
    std::vector<HORA_DT_timeSettings_struct> settingsPublished();
    bool waitForTimes(std::size_t count);
    bool waitForSettings(std::size_t count);
    /// Waits for a publication of times that satisfies `predicate`.
    bool waitForTimesWhere(const std::function<bool(const TimesPublication&)>& predicate,
                           std::chrono::milliseconds limit = WAIT_LIMIT);

private:
    const InputInterfaceType type;
    Signal signal;
    std::vector<TimesPublication> times;
    std::vector<HORA_DT_timeSettings_struct> settings;
};

class RecordingResetOut : public FactoryResetOutInterface {
public:
    void publishFactoryReset(HORA_DT_reset_struct reset) override;
    std::vector<HORA_DT_reset_struct> published();
    bool waitFor(std::size_t count);

private:
    Signal signal;
    std::vector<HORA_DT_reset_struct> resets;
};

class RecordingStatus : public ServiceStatusInterface {
public:
    void setServiceTimeoutStatus(zd::TransactionId id, const zd::ServiceTimeoutEvent& event) override;
    void setServiceImplausibleStatus(zd::TransactionId id, const zd::ServiceImplausibleEvent& event) override;
    void setServiceErrorStatus(zd::TransactionId id, const zd::ServiceErrorEvent& event) override;

    std::vector<std::pair<zd::TransactionId, zd::ServiceTimeoutEvent>> timeouts();
    std::vector<zd::ServiceImplausibleEvent> implausibles();

private:
    std::mutex mutex;
    std::vector<std::pair<zd::TransactionId, zd::ServiceTimeoutEvent>> timeoutEvents;
    std::vector<zd::ServiceImplausibleEvent> implausibleEvents;
};

/// The synchronized core with a way to wait until its queue has been worked off.
class TestCore : public CoreModuleImplSynchronized {
public:
    using CoreModuleImplSynchronized::CoreModuleImplSynchronized;
    using CoreModuleImplSynchronized::blockAndWaitForCustomerOffsetResponse;
    using CoreModuleImplSynchronized::resetCustomerOffsetNonBlocking;
    /// Returns once every message queued before has been handled, also those
    /// that handling queued (`rounds` hand-overs deep).
    void settle(int rounds = 3);
    uint32_t lastSequenceNr() const { return lastRequestSequenceNr.load(); }

protected:
    bool processMessage(zd::Message<MessageTypeCore>& message) override;

private:
    Signal drained;
    uint64_t markersQueued = 0;
    uint64_t markersSeen = 0;
};

struct HarnessOptions {
    std::chrono::milliseconds lockTimeout = 1000ms;
    uint32_t openRequestTimeoutMs = 1000;
    /// Long unless a test is about the supervision, so that no replacement interferes.
    uint32_t implausibleTimeoutMs = 60000;
    uint32_t timeTimeoutMs = 60000;
    bool withKapsValidator = true;
    bool withResetOut = true;
    bool withStatus = true;
};

/// Everything the core needs, real framework timers included. The
/// destructor stops the core before the timers and the pool go away.
class CoreHarness {
public:
    explicit CoreHarness(HarnessOptions options = HarnessOptions());
    ~CoreHarness();

    bool initialize() { return core->initialize(); }
    /// initialize, start, and the time master becomes available.
    void startAvailable();
    /// Good UTC and customer times of the same moment (customer time carrying sequence number `seq`).
    void deliverGoodTimes(const HORA_DT_time_struct& utc, int32_t seq = 0);

    FakeTimemasterSynch& timemaster() { return *factory->timemaster; }
    FakeRtd2& rtd2() { return *factory->rtd2; }
    FakeVerifyAuthenticTime& verifier() { return *factory->verifier; }
    FakeTypeIdAccess& typeIdAccess() { return *factory->typeIdAccess; }

    std::shared_ptr<zd::ThreadPoolImpl> pool;
    std::shared_ptr<zd::TimerManagerImpl> timers;
    std::shared_ptr<InMemoryStateManager> state;
    std::shared_ptr<RecordingLogger> logger;
    std::shared_ptr<TestServiceFactory> factory;
    std::shared_ptr<RecordingTimeOut> nubo;
    std::shared_ptr<RecordingTimeOut> someip;
    std::shared_ptr<RecordingResetOut> resetOut;
    std::shared_ptr<RecordingStatus> status;
    std::shared_ptr<TestCore> core;
};

/// Time-zone information of Rtd2 (standard zone, daylight-saving zone, flag).
Rtd2_TimezoneInformation zoneInfo(int stHours, int dstHours, bool dstActive, int year = 2024);

}  // namespace hora::test
