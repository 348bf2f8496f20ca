/*
 * Fakes for the collaborators of MainModuleImpl. FakeModuleFactory builds every fake on one
 * Journal and hands out the same objects on each call, so a test can inspect afterwards what the
 * main module received. LifeCycleScript holds a small status machine that FakeLifeCycle connects
 * to each module interface's life-cycle overrides; FakeWiredModule and its subclasses also journal
 * set-up calls. FakeComponentClient collects state confirmations and lets a test block until
 * enough arrive. TestMainModule registers three more FakeModules after the base setup.
 */
#pragma once
// Test doubles for the main module's collaborators. Every life-cycle call of
// the fake modules, the thread pool and the state reporter is written into
// one shared journal, so a test can check the order across all of them.

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "hora/InMemoryStateManager.h"
#include "hora/MainModuleImpl.h"
#include "hora/ModuleFactory.h"
#include "zd/ApplicationStateControllerBase.h"
#include "zd/ComponentClientBase.h"
#include "zd/ThreadPoolBase.h"
#include "zd/health/HealthModuleInterface.h"

namespace hora {
namespace testing {

// Every access holds the mutex; entries() returns a copy, so a test can read while other calls
// keep adding.
class Journal {
public:
    void add(const std::string& entry) {
        std::lock_guard<std::mutex> lock(mutex_);
        entries_.push_back(entry);
    }
    std::vector<std::string> entries() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return entries_;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        entries_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> entries_;
};

/// The runnable modules' transitions, journaled; operations named in
/// `failing` ("initialize", "start", ...) return false.
class LifeCycleScript {
public:
    using Status = zd::BasicModule::Status;

    // The tag ends each entry, as in "start CORE".
    LifeCycleScript(std::string tag, std::shared_ptr<Journal> journal) : tag_(std::move(tag)), journal_(std::move(journal)) {}

    // A named operation is journaled and then fails before any status check. For example, with
    // {"start"}, start journals "start X", returns false and leaves the status as it is.
    std::set<std::string> failing;
    /// The health module keeps running through a suspend: its reinitialize
    /// succeeds while it runs.
    bool reinitializeWhileRunning = false;

    // SHUTDOWN is a valid source, so a shut-down module can be initialized again.
    bool doInitialize() { return step("initialize", {Status::CREATED, Status::SHUTDOWN}, Status::INITIALIZED); }
    bool doReinitialize() {
        // Only the factory's health fake sets this. Its reinitialize while RUNNING is journaled
        // and succeeds without a status change; otherwise reinitialize goes from STOPPED to
        // INITIALIZED.
        if (reinitializeWhileRunning && status() == Status::RUNNING) {
            journal_->add("reinitialize " + tag_);
            return true;
        }
        return step("reinitialize", {Status::STOPPED}, Status::INITIALIZED);
    }
    bool doStart() { return step("start", {Status::INITIALIZED, Status::STOPPED}, Status::RUNNING); }
    bool doStop() {
        const bool ok = step("stop", {Status::RUNNING}, Status::STOPPED);
        // Like a runnable module: a failing stop still ends the thread.
        std::lock_guard<std::mutex> lock(mutex_);
        // A failed stop from RUNNING still leaves STOPPED, so a later start goes from STOPPED to
        // RUNNING.
        if (!ok && status_ == Status::RUNNING) status_ = Status::STOPPED;
        return ok;
    }
    bool doShutdown() {
        // A repeated shutdown is journaled and returns false, where step would have returned true
        // for a module already in its target.
        if (status() == Status::SHUTDOWN) {
            journal_->add("shutdown " + tag_);
            return false;
        }
        return step("shutdown", {Status::STOPPED, Status::INITIALIZED}, Status::SHUTDOWN);
    }
    Status status() {
        std::lock_guard<std::mutex> lock(mutex_);
        return status_;
    }
    void note(const std::string& entry) { journal_->add(entry + " " + tag_); }

private:
    // From one of `from` to `to`; a call that finds the module already in
    // `to` succeeds without a change.
    bool step(const std::string& operation, std::initializer_list<Status> from, Status to) {
        // The journal entry comes first, so refused and failing calls still show in the order.
        journal_->add(operation + " " + tag_);
        std::lock_guard<std::mutex> lock(mutex_);
        if (failing.count(operation)) return false;
        // Example: start on a RUNNING module returns true with no change, while start on a CREATED
        // module returns false.
        if (status_ == to) return true;
        bool allowed = false;
        for (const Status s : from) allowed = allowed || s == status_;
        if (!allowed) return false;
        status_ = to;
        return true;
    }

    std::string tag_;
    std::shared_ptr<Journal> journal_;
    std::mutex mutex_;
    Status status_ = Status::CREATED;
};

template <typename I>
class FakeLifeCycle : public I, public LifeCycleScript {
public:
    using LifeCycleScript::LifeCycleScript;
    bool initialize() override { return doInitialize(); }
    bool reinitialize() override { return doReinitialize(); }
    bool start() override { return doStart(); }
    bool stop() override { return doStop(); }
    bool shutdown() override { return doShutdown(); }
    zd::BasicModule::Status getStatus() override { return status(); }
};

/// Stands for the NuBo, SOME/IP time and diagnosis modules, and the health module.
class FakeModule : public FakeLifeCycle<zd::health::HealthModuleInterface> {
public:
    using FakeLifeCycle::FakeLifeCycle;

    void setHealthManager(std::shared_ptr<zd::health::HealthManagerBase> manager) override {
        // Only records whether a non-null manager arrived.
        healthManagerSet = manager != nullptr;
    }
    void setAliveSupervisionCyclicTime(unsigned int ms) override { aliveCycleMs = ms; }
    void setHealthStatusLoggingCyclicTime(unsigned int ms) override { loggingCycleMs = ms; }
    // this-> tells the member apart from the parameter of the same name.
    void setAliveSupervisionCheckpoint(zd::health::HealthCheckpoint checkpoint) override { this->checkpoint = checkpoint; }

    bool healthManagerSet = false;
    unsigned int aliveCycleMs = 0;
    unsigned int loggingCycleMs = 0;
    zd::health::HealthCheckpoint checkpoint = 0;
};

/// Journals the set-up calls ("set<what> CORE") besides the life cycle.
class FakeCore : public FakeLifeCycle<CoreModuleInterface> {
public:
    using FakeLifeCycle::FakeLifeCycle;

    void setLogger(std::shared_ptr<zd::log::LoggerBase> logger) override {
        note("setLogger");
        // The logger is still passed to the inherited setLogger after it is journaled.
        FakeLifeCycle::setLogger(std::move(logger));
    }
    void setTransactionIdGenerator(std::shared_ptr<zd::TransactionIdGenerator> generator) override {
        // An empty generator or state manager is journaled under a different entry, so a test can
        // tell null from set.
        note(generator ? "setTransactionIdGenerator" : "setTransactionIdGenerator(empty)");
    }
    void setTimerManager(std::shared_ptr<zd::TimerManagerBase>) override { note("setTimerManager"); }
    void setServiceFactory(std::shared_ptr<ServiceFactory>) override { note("setServiceFactory"); }
    // Both getters return null.
    std::shared_ptr<TimeInInterface> getTimeInInterface() override { return nullptr; }
    void addTimeOutInterface(std::weak_ptr<TimeOutInterface>) override { note("addTimeOutInterface"); }
    void setServiceStatusInterface(std::weak_ptr<ServiceStatusInterface>) override {
        note("setServiceStatusInterface");
    }
    std::shared_ptr<ResettableService> getResettableServiceInterface() override { return nullptr; }
    void setFactoryResetOutInterface(std::weak_ptr<FactoryResetOutInterface>) override {
        note("setFactoryResetOutInterface");
    }
    void setStateManager(std::shared_ptr<StateManagerInterface> stateManager) override {
        note(stateManager ? "setStateManager" : "setStateManager(empty)");
    }
};

/// A module whose logger and transaction-identifier generator are journaled
/// ("setLogger <tag>", "setTransactionIdGenerator <tag>").
template <typename I>
class FakeWiredModule : public FakeLifeCycle<I> {
public:
    using FakeLifeCycle<I>::FakeLifeCycle;

    void setLogger(std::shared_ptr<zd::log::LoggerBase> logger) override {
        // this-> is needed because the base depends on the template parameter.
        this->note("setLogger");
        FakeLifeCycle<I>::setLogger(std::move(logger));
    }
    void setTransactionIdGenerator(std::shared_ptr<zd::TransactionIdGenerator>) override {
        this->note("setTransactionIdGenerator");
    }
};

/// Journals the set-up calls ("set<what> DIAG") besides the life cycle.
class FakeDiagnosis : public FakeWiredModule<DiagnosisModuleInterface>, public ServiceStatusInterface {
public:
    using FakeWiredModule::FakeWiredModule;

    void setTimerManager(std::shared_ptr<zd::TimerManagerBase>) override { note("setTimerManager"); }
    void setDiagnosisServiceFactory(std::shared_ptr<diag::DiagnosisServiceFactory>) override {
        note("setDiagnosisServiceFactory");
    }
    std::shared_ptr<ServiceStatusInterface> getServiceStatusInterface() override {
        // Aliasing constructor with an empty owner: the pointer refers to this fake but owns
        // nothing, so the factory's handle alone keeps the fake alive.
        return std::shared_ptr<ServiceStatusInterface>(std::shared_ptr<void>(), this);
    }
    void setServiceTimeoutStatus(zd::TransactionId, const zd::ServiceTimeoutEvent&) override {}
    void setServiceImplausibleStatus(zd::TransactionId, const zd::ServiceImplausibleEvent&) override {}
    void setServiceErrorStatus(zd::TransactionId, const zd::ServiceErrorEvent&) override {}
};

class FakeThreadPool : public zd::ThreadPoolBase {
public:
    explicit FakeThreadPool(std::shared_ptr<Journal> journal) : journal_(std::move(journal)) {}
    // The call is still journaled when it fails.
    bool failStart = false;
    bool failStop = false;
    bool start() override {
        journal_->add("start POOL");
        return !failStart;
    }
    bool stop() override {
        journal_->add("stop POOL");
        return !failStop;
    }
    bool reset() override { return true; }
    // Accepts no work.
    bool enqueue(std::function<void()>) override { return false; }

private:
    std::shared_ptr<Journal> journal_;
};

class FakeStateController : public zd::ApplicationStateControllerBase {
public:
    explicit FakeStateController(std::shared_ptr<Journal> journal) : journal_(std::move(journal)) {}
    // A refused state is still journaled and still passed to onReport before false is returned.
    std::set<zd::ApplicationState> refused;
    std::function<void(zd::ApplicationState)> onReport;
    bool reportApplicationState(zd::ApplicationState state) override {
        journal_->add("report " + std::to_string(static_cast<int>(state)));
        if (onReport) onReport(state);
        return refused.count(state) == 0;
    }

private:
    std::shared_ptr<Journal> journal_;
};

/// Journals the calls the main module makes; `persistThrows` makes the
/// next persist fail.
class FakeStateManager : public InMemoryStateManager {
public:
    explicit FakeStateManager(std::shared_ptr<Journal> journal) : journal_(std::move(journal)) {}
    // While non-empty, each persist is journaled and then throws runtime_error with this text.
    std::string persistThrows;
    bool start() override {
        journal_->add("start STATE");
        return InMemoryStateManager::start();
    }
    bool stop() override {
        journal_->add("stop STATE");
        return InMemoryStateManager::stop();
    }
    // Journaled only; nothing is loaded. start and stop pass through to InMemoryStateManager.
    void loadState() override { journal_->add("load STATE"); }
    void persistState() override {
        journal_->add("persist STATE");
        if (!persistThrows.empty()) throw std::runtime_error(persistThrows);
    }

private:
    std::shared_ptr<Journal> journal_;
};

struct Confirmation {
    unsigned int sequenceNumber;
    unsigned char state;
    zd::ComponentClientReturnType result;
    // Compares all three fields, so EXPECT_EQ can check whole confirmation vectors.
    bool operator==(const Confirmation& o) const {
        return std::tie(sequenceNumber, state, result) == std::tie(o.sequenceNumber, o.state, o.result);
    }
};

class FakeComponentClient : public zd::ComponentClientBase {
public:
    explicit FakeComponentClient(ModuleFactory::ComponentStateCallback callback) : callback(std::move(callback)) {}

    // Public, so a test can call the callback the main module passed in.
    ModuleFactory::ComponentStateCallback callback;
    /// The next confirmation throws this (once).
    std::string throwOnce;

    void confirmComponentState(unsigned int sequenceNumber, unsigned char componentState,
                               zd::ComponentClientReturnType returnType) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!throwOnce.empty()) {
            const std::string what = throwOnce;
            // Cleared before the throw, so only the first confirmation after it is set throws and
            // is not recorded; the next one is recorded.
            throwOnce.clear();
            throw std::runtime_error(what);
        }
        confirmations_.push_back({sequenceNumber, componentState, returnType});
        changed_.notify_all();
    }
    void componentStateCallback(const ara::stm::ComponentClient&, unsigned int, const std::string&) override {}
    // The mappings return fixed values: 255, an empty name and kSuccess.
    unsigned char mapFromComponentState(const std::string&) override { return 255; }
    std::string mapToComponentState(unsigned char) override { return ""; }
    ara::stm::ComponentClientReturnType mapToComponentClientReturnType(const zd::ComponentClientReturnType&) override {
        return ara::stm::ComponentClientReturnType::kSuccess;
    }

    bool waitForConfirmations(std::size_t count, int timeoutMs = 5000) {
        std::unique_lock<std::mutex> lock(mutex_);
        // False when fewer than `count` confirmations arrived before the timeout.
        return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                 [&] { return confirmations_.size() >= count; });
    }
    std::vector<Confirmation> confirmations() {
        std::lock_guard<std::mutex> lock(mutex_);
        return confirmations_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Confirmation> confirmations_;
};

/// Journals its set-up calls ("set<what> NUBO") besides the life cycle.
class FakeNuBo : public FakeWiredModule<NuBoModuleInterface>, public std::enable_shared_from_this<FakeNuBo> {
public:
    using FakeWiredModule::FakeWiredModule;

    // shared_from_this needs a shared_ptr that already owns this object, which make_shared in the
    // factory gives.
    std::weak_ptr<TimeOutInterface> getTimeOutInterface() override { return shared_from_this(); }
    std::weak_ptr<FactoryResetOutInterface> getFactoryResetOutInterface() override { return shared_from_this(); }
    void setTimeInInterface(std::weak_ptr<TimeInInterface>) override { note("setTimeInInterface"); }
    void setResettableServiceInterface(std::weak_ptr<ResettableService>) override {
        note("setResettableServiceInterface");
    }
    void publishTimes(std::vector<HORA_DT_time_struct>, HORA_DT_standbyTime_struct,
                      HORA_DT_vehicleOffTime_struct) override {}
    void publishTimeSettings(HORA_DT_timeSettings_struct) override {}
    InputInterfaceType getInputInterfaceType() override { return InputInterfaceType::NUBO; }
    void publishFactoryReset(HORA_DT_reset_struct) override {}
};

/// Creates fakes and keeps a handle on each for the test.
class FakeModuleFactory : public ModuleFactory {
public:
    // Declared first because members are initialized in declaration order, so the journal exists
    // before every fake below that takes it.
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
    std::shared_ptr<FakeCore> core = std::make_shared<FakeCore>("CORE", journal);
    /// Off: the factory returns no core, as the production factory does today.
    bool withCore = true;
    int serviceFactoriesCreated = 0;
    std::shared_ptr<FakeModule> health = [this] {
        auto module = std::make_shared<FakeModule>("HEAL", journal);
        module->reinitializeWhileRunning = true;
        return module;
    }();
    std::shared_ptr<FakeThreadPool> pool = std::make_shared<FakeThreadPool>(journal);
    std::shared_ptr<FakeStateController> stateController = std::make_shared<FakeStateController>(journal);
    std::shared_ptr<FakeComponentClient> componentClient;
    std::shared_ptr<FakeStateManager> stateManager = std::make_shared<FakeStateManager>(journal);
    // Stays -1 until createThreadPool records the requested worker count.
    int threadPoolWorkers = -1;

    std::shared_ptr<MainModuleInterface> createMainModule() override { return nullptr; }
    std::shared_ptr<CoreModuleInterface> createCoreModule() override { return withCore ? core : nullptr; }
    // Counts calls even though each returns null.
    std::shared_ptr<ServiceFactory> createServiceFactory() override {
        ++serviceFactoriesCreated;
        return nullptr;
    }
    /// None: TestMainModule adds a fake TIME module of its own.
    std::shared_ptr<TimeServiceSomeIPModuleInterface> createTimeServiceSomeIPModule() override { return nullptr; }
    /// Off: none, and TestMainModule adds a fake NUBO module of its own.
    bool withNuBo = false;
    std::shared_ptr<FakeNuBo> nubo = std::make_shared<FakeNuBo>("NUBO", journal);
    // When off, TestMainModule's own NUBO fake is used; when on, the journaled FakeNuBo is
    // returned.
    std::shared_ptr<NuBoModuleInterface> createNuBoModule() override { return withNuBo ? nubo : nullptr; }
    /// Off: none, and TestMainModule adds a fake DIAG module of its own.
    bool withDiagnosis = false;
    std::shared_ptr<FakeDiagnosis> diagnosis = std::make_shared<FakeDiagnosis>("DIAG", journal);
    int diagnosisServiceFactoriesCreated = 0;
    std::shared_ptr<DiagnosisModuleInterface> createDiagnosisModule() override {
        return withDiagnosis ? diagnosis : nullptr;
    }
    std::shared_ptr<diag::DiagnosisServiceFactory> createDiagnosisServiceFactory(
        std::shared_ptr<StateManagerInterface>, std::weak_ptr<TimeInInterface>) override {
        ++diagnosisServiceFactoriesCreated;
        return nullptr;
    }
    std::shared_ptr<zd::health::HealthModuleInterface> createHealthModule() override { return health; }
    std::shared_ptr<zd::ApplicationStateControllerBase> createApplicationStateController() override {
        return stateController;
    }
    std::shared_ptr<StateManagerInterface> createStateManagerInterface() override { return stateManager; }
    std::shared_ptr<zd::health::HealthManagerBase> createHealthManager() override { return nullptr; }
    std::shared_ptr<zd::TimerManagerBase> createTimerManager(std::shared_ptr<zd::ThreadPoolBase>) override {
        return nullptr;
    }
    std::shared_ptr<zd::ThreadPoolBase> createThreadPool(std::uint8_t workers) override {
        threadPoolWorkers = workers;
        return pool;
    }
    std::shared_ptr<zd::ComponentClientBase> createComponentClient(const std::string& name,
                                                                   ComponentStateCallback callback) override {
        componentName = name;
        // Each call replaces componentClient with a fresh fake and copies confirmationThrowsOnce
        // into it, so that field must be set before the client is created.
        componentClient = std::make_shared<FakeComponentClient>(std::move(callback));
        componentClient->throwOnce = confirmationThrowsOnce;
        return componentClient;
    }
    std::string componentName;
    /// Handed to the component client when it is created.
    std::string confirmationThrowsOnce;
};

/// The main module with fake NUBO, TIME and DIAG modules beside the core and
/// health modules the factory creates.
class TestMainModule : public MainModuleImpl {
public:
    explicit TestMainModule(std::shared_ptr<Journal> journal) {
        for (const char* tag : {"NUBO", "TIME", "DIAG"}) {
            // The extra modules share the factory's journal when it is passed in, but the factory
            // holds no handle on them.
            extra[tag] = std::make_shared<FakeModule>(tag, journal);
        }
    }
    std::map<std::string, std::shared_ptr<FakeModule>> extra;

protected:
    void setupModules() override {
        MainModuleImpl::setupModules();
        // The base setup runs first. The map visits the extras in key order: DIAG, NUBO, TIME.
        for (auto& entry : extra) registerModule(entry.first, entry.second);
    }
};

}  // namespace testing
}  // namespace hora
