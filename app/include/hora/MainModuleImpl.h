#pragma once
// The main module: creates, wires and drives every other module of the process.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "hora/ApplicationStatusInterface.h"
#include "hora/CoreModuleInterface.h"
#include "hora/DiagnosisModuleInterface.h"
#include "hora/MainModuleInterface.h"
#include "hora/MessageTypeMain.h"
#include "hora/ModuleFactory.h"
#include "hora/NuBoModuleInterface.h"
#include "hora/SignalInterface.h"
#include "hora/StateManagerInterface.h"
#include "hora/TimeServiceSomeIPModuleInterface.h"
#include "zd/ApplicationStateControllerBase.h"
#include "zd/ComponentClientBase.h"
#include "zd/RunnableModule.h"
#include "zd/ThreadPoolBase.h"
#include "zd/TimeMonitor.h"
#include "zd/TimerManagerBase.h"
#include "zd/TransactionIdGenerator.h"
#include "zd/health/HealthManagerBase.h"
#include "zd/health/HealthModuleInterface.h"
#include "zd/log/LoggerFactoryBase.h"

namespace hora {

/// Creates the modules and shared parts through the module factory, hands
/// each module the interfaces of the others (always as weak references) and
/// runs them through fixed, timed chains:
///   initialize   NUBO, TIME, CORE, HEAL, DIAG
///   start        thread pool, NUBO, TIME, CORE, DIAG, HEAL
///   stop         thread pool, CORE, TIME, NUBO, DIAG
///   reinitialize TIME, NUBO, CORE, HEAL, DIAG
///   shutdown     stop HEAL, then HEAL, CORE, TIME, NUBO, DIAG
/// Each chain ends at the first module that fails. A module that does not
/// exist in this build is left out of every chain.
///
/// Its message loop runs on the thread that calls `runHORA` (the process's
/// first thread): signals, component-state requests and internal restarts
/// are queued by other threads and handled there, one at a time.
///
/// Threading: `receivedSignal`, `receivedComponentState` and
/// `requestInternalRestart` from any thread; everything else on the thread
/// that calls `runHORA`. Always owned by a shared pointer.
class MainModuleImpl : public std::enable_shared_from_this<MainModuleImpl>,
                       public zd::RunnableModule<MainModuleInterface, MessageTypeMain>,
                       public SignalInterface,
                       public ApplicationStatusInterface {
public:
    using Status = zd::BasicModule::Status;

    MainModuleImpl() = default;
    /// Stops and releases whatever is still running (after a failed run).
    ~MainModuleImpl() override;

    // zd::BasicModule
    bool initialize() override;
    bool reinitialize() override;
    bool shutdown() override;
    bool start() override;
    bool stop() override;
    Status getStatus() override;

    // MainModuleInterface
    std::weak_ptr<SignalInterface> getSignalInterface() override;
    std::weak_ptr<ApplicationStatusInterface> getApplicationStatusInterface() override;
    bool runHORA() override;
    void setModuleFactory(std::shared_ptr<ModuleFactory> factory) override;
    void setLoggerFactory(std::shared_ptr<zd::log::LoggerFactoryBase> factory) override;

    // SignalInterface
    zd::TransactionId receivedSignal(zd::TransactionId id, zd::Signal signal) override;

    // ApplicationStatusInterface
    zd::TransactionId requestInternalRestart(zd::TransactionId id) override;

    /// Queues a component-state request (0 kOn, 1 kPrepSD, 255 other) and
    /// returns at once. Called by the component client on a platform thread.
    void receivedComponentState(unsigned int sequenceNumber, unsigned char componentState);

protected:
    // zd::RunnableModule
    bool checkRequiredInterfaces() override;
    /// The main loop; returns when SIGINT, SIGTERM or a failed internal
    /// restart asked it to stop.
    void run() override;
    bool processMessage(zd::Message<MessageTypeMain>& message) override;

    virtual bool processSignal(zd::Signal signal);

    /// Creates the modules and shared parts and wires them.
    virtual void setupModules();
    virtual bool initializeModules();
    virtual bool reinitializeModules();
    virtual bool startModules();
    virtual bool stopModules();
    virtual bool shutdownModules();

    /// Run the module's operation and, with debug enabled, log
    /// "<verb><tag> <microseconds> microseconds <1|0>".
    virtual bool initializeModuleWithMeasuredTime(const std::shared_ptr<zd::BasicModule>& module,
                                                  const std::string& tag, zd::TimeMonitor& monitor);
    virtual bool reinitializeModuleWithMeasuredTime(const std::shared_ptr<zd::BasicModule>& module,
                                                    const std::string& tag, zd::TimeMonitor& monitor);
    virtual bool startModuleWithMeasuredTime(const std::shared_ptr<zd::BasicModule>& module, const std::string& tag,
                                             zd::TimeMonitor& monitor);
    virtual bool stopModuleWithMeasuredTime(const std::shared_ptr<zd::BasicModule>& module, const std::string& tag,
                                            zd::TimeMonitor& monitor);
    virtual bool shutdownModuleWithMeasuredTime(const std::shared_ptr<zd::BasicModule>& module,
                                                const std::string& tag, zd::TimeMonitor& monitor);

    virtual void suspendToRAM();
    virtual void restartFromRAM();
    virtual void internalRestart();
    virtual void processComponentStateChanged(unsigned int sequenceNumber, unsigned char componentState);
    virtual void switchToStateRunning(unsigned int sequenceNumber);
    virtual void switchToStatePrepareForShutdown(unsigned int sequenceNumber);

    /// Releases every member; afterwards the module holds and logs nothing.
    virtual void freeResources();

    /// Parts of the set-up, in the order `setupModules` runs them.
    void createModules();
    void setupCommons();
    void setupCoreModule();
    /// The NuBo module: its generator, logger "NUBO", the core's
    /// resettable-service and time-in interfaces, then its time output and
    /// its factory-reset output at the core (before the SOME/IP module's).
    void setupNuBoModule();
    /// The SOME/IP time module: its generator, logger "TIME", the core's
    /// time-in interface, the state manager, then its output at the core.
    void setupSomeIpModule();
    /// Without a core, loads the persisted state as the core would, so that
    /// a later kPrepSD stores what was read instead of default values.
    void loadStateWithoutCore();
    /// The diagnosis module: its generator, logger "DIAG", a service factory
    /// for the state manager and the core's time input, the timer manager,
    /// then its status interface at the core.
    void setupDiagnosisModule();
    void setupHealthModule();

    /// Puts `module` into the chains under `tag` ("CORE", "NUBO", "TIME",
    /// "DIAG" or "HEAL"); an empty pointer takes it out.
    void registerModule(const std::string& tag, std::shared_ptr<zd::BasicModule> module);

    std::shared_ptr<zd::log::LoggerBase> createLogger(const std::string& context) const;

private:
    using ModuleStep = bool (MainModuleImpl::*)(const std::shared_ptr<zd::BasicModule>&, const std::string&,
                                                zd::TimeMonitor&);
    template <std::size_t N>
    bool runChain(const char* const (&order)[N], ModuleStep step, zd::TimeMonitor& monitor);
    bool measured(const char* verb, bool (zd::BasicModule::*operation)(),
                  const std::shared_ptr<zd::BasicModule>& module, const std::string& tag, zd::TimeMonitor& monitor);
    bool initializeCore();
    void reportState(zd::ApplicationState state, const char* failureText);
    void logTimeNeeded(const char* what, zd::TimeMonitor& monitor);
    /// After a failed run: stops what still runs, shuts down what stopped,
    /// then releases everything, so no module thread outlives its module.
    void tearDown();

    std::uint8_t status_ = 0;
    std::shared_ptr<ModuleFactory> moduleFactory_;
    std::shared_ptr<zd::health::HealthManagerBase> healthManager_;
    std::shared_ptr<zd::log::LoggerFactoryBase> loggerFactory_;
    std::shared_ptr<CoreModuleInterface> coreModule_;
    std::shared_ptr<NuBoModuleInterface> nuboModule_;
    std::shared_ptr<TimeServiceSomeIPModuleInterface> timeServiceSomeIPModule_;
    std::shared_ptr<DiagnosisModuleInterface> diagnosisModule_;
    std::shared_ptr<zd::health::HealthModuleInterface> healthModule_;
    std::shared_ptr<zd::ApplicationStateControllerBase> applicationStateController_;
    std::shared_ptr<zd::ThreadPoolBase> threadPool_;
    std::shared_ptr<StateManagerInterface> stateManager_;
    std::shared_ptr<zd::ComponentClientBase> componentClient_;
    std::shared_ptr<zd::TimerManagerBase> timerManager_;
    std::shared_ptr<zd::TransactionIdGenerator> transactionIdGenerator_;

    /// Every existing module by its tag; the chains look them up here.
    std::map<std::string, std::shared_ptr<zd::BasicModule>> modules_;

    /// Set by SIGINT, SIGTERM or a failed internal restart; main thread only.
    bool stopRequested_ = false;
    std::unique_ptr<zd::Message<MessageTypeMain>> inProcess_;
};

}  // namespace hora
