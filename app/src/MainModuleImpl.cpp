/*
 * Builds the application's modules through the module factory, wires them to each other and to
 * shared services, and drives them through initialize, start, stop, reinitialize and shutdown.
 * Modules are kept both in typed members and in modules_ under four-letter tags. Each life-cycle
 * chain walks a fixed tag order, times every step and stops at the first failure, while status_
 * gates which transition may run next. setModuleFactory and setLoggerFactory must come before
 * initialize, and the object must be owned by a shared_ptr, since wiring and the interface getters
 * use shared_from_this.
 */
#include "hora/MainModuleImpl.h"

#include <utility>

// Creation, wiring and the timed life-cycle chains of the main module.

namespace hora {
namespace {

constexpr std::uint8_t kThreadPoolWorkers = 4;
// Cycle of the alive supervision in milliseconds. The checkpoint number beside it, 1, is the only
// one HealthManager maps onto platform identifiers.
constexpr unsigned int kAliveSupervisionCycleMs = 800;
constexpr zd::health::HealthCheckpoint kAliveSupervisionCheckpoint = 1;
constexpr const char* kComponentName = "HORA";

// Tag orders of the chains; runChain skips a tag with no registered module. HEAL is absent from
// kStopOrder because shutdownModules stops the health module. DIAG starts before HEAL, although it
// is initialized after it.
const char* const kInitializeOrder[] = {"NUBO", "TIME", "CORE", "HEAL", "DIAG"};
const char* const kStartOrder[] = {"NUBO", "TIME", "CORE", "DIAG", "HEAL"};
const char* const kStopOrder[] = {"CORE", "TIME", "NUBO", "DIAG"};
const char* const kReinitializeOrder[] = {"TIME", "NUBO", "CORE", "HEAL", "DIAG"};
const char* const kShutdownOrder[] = {"HEAL", "CORE", "TIME", "NUBO", "DIAG"};

using Status = zd::BasicModule::Status;

// status_ holds the status as its underlying byte, so every comparison goes through this
// conversion.
std::uint8_t code(Status status) { return static_cast<std::uint8_t>(status); }

}  // namespace

// tearDown stops and shuts down whatever is still up. After a successful shutdown modules_ is
// already empty, so it only resets members.
MainModuleImpl::~MainModuleImpl() { tearDown(); }

// --- set-up -----------------------------------------------------------------

void MainModuleImpl::setModuleFactory(std::shared_ptr<ModuleFactory> factory) { moduleFactory_ = std::move(factory); }

void MainModuleImpl::setLoggerFactory(std::shared_ptr<zd::log::LoggerFactoryBase> factory) {
    loggerFactory_ = std::move(factory);
}

// shared_from_this needs an owning shared_ptr; the weak pointer lets the signal side reach the
// module without keeping it alive.
std::weak_ptr<SignalInterface> MainModuleImpl::getSignalInterface() {
    return std::static_pointer_cast<SignalInterface>(shared_from_this());
}

std::weak_ptr<ApplicationStatusInterface> MainModuleImpl::getApplicationStatusInterface() {
    return std::static_pointer_cast<ApplicationStatusInterface>(shared_from_this());
}

bool MainModuleImpl::checkRequiredInterfaces() {
    // All three must be present before initializeCore runs, because createLogger dereferences
    // loggerFactory_ without a check.
    return moduleFactory_ != nullptr && loggerFactory_ != nullptr && getLogger() != nullptr;
}

std::shared_ptr<zd::log::LoggerBase> MainModuleImpl::createLogger(const std::string& context) const {
    return loggerFactory_->getLogger(context);
}

void MainModuleImpl::registerModule(const std::string& tag, std::shared_ptr<zd::BasicModule> module) {
    // A null module erases its tag, so the chains and tearDown skip it; a factory that returns
    // null simply leaves that module out.
    if (module) {
        modules_[tag] = std::move(module);
    } else {
        modules_.erase(tag);
    }
}

void MainModuleImpl::setupModules() {
    // Shared components come before any wiring because each module receives them. Core is wired
    // first, since NuBo, Time and diagnosis take its interfaces.
    createModules();
    setupCommons();
    setupCoreModule();
    // The core publishes to the NuBo module first.
    setupNuBoModule();
    setupSomeIpModule();
    setupDiagnosisModule();
    setupHealthModule();
}

void MainModuleImpl::createModules() {
    if (LogEnabled(zd::log::LogLevel::INFO)) LogInfo() << "Creating Modules";
    coreModule_ = moduleFactory_->createCoreModule();
    registerModule("CORE", coreModule_);
    nuboModule_ = moduleFactory_->createNuBoModule();
    registerModule("NUBO", nuboModule_);
    timeServiceSomeIPModule_ = moduleFactory_->createTimeServiceSomeIPModule();
    registerModule("TIME", timeServiceSomeIPModule_);
    diagnosisModule_ = moduleFactory_->createDiagnosisModule();
    registerModule("DIAG", diagnosisModule_);
    healthModule_ = moduleFactory_->createHealthModule();
    registerModule("HEAL", healthModule_);
}

void MainModuleImpl::setupCommons() {
    if (LogEnabled(zd::log::LogLevel::INFO)) LogInfo() << "Creating shared components";
    threadPool_ = moduleFactory_->createThreadPool(kThreadPoolWorkers);
    // The timer manager runs on the pool; the pool itself is started in startModules and stopped
    // in stopModules.
    timerManager_ = moduleFactory_->createTimerManager(threadPool_);
    stateManager_ = moduleFactory_->createStateManagerInterface();
    if (stateManager_) stateManager_->setLogger(createLogger("CORE"));
    // The bound callback holds the main module weakly: the component client
    // is owned by this module and must not keep it alive.
    std::weak_ptr<MainModuleImpl> self = shared_from_this();
    componentClient_ = moduleFactory_->createComponentClient(
        kComponentName, [self](unsigned int sequenceNumber, unsigned char componentState) {
            if (auto main = self.lock()) main->receivedComponentState(sequenceNumber, componentState);
        });
    if (componentClient_) componentClient_->setLogger(createLogger("MAIN"));
    // The main module and every module get this same generator object for their transaction ids.
    transactionIdGenerator_ = std::make_shared<zd::TransactionIdGenerator>();
    setTransactionIdGenerator(transactionIdGenerator_);
}

void MainModuleImpl::setupCoreModule() {
    // Without a core module the persisted state is loaded here instead, and nothing is later wired
    // to core.
    if (!coreModule_) {
        loadStateWithoutCore();
        return;
    }
    coreModule_->setTransactionIdGenerator(transactionIdGenerator_);
    coreModule_->setStateManager(stateManager_);
    coreModule_->setLogger(createLogger("CORE"));
    coreModule_->setServiceFactory(moduleFactory_->createServiceFactory());
    coreModule_->setTimerManager(timerManager_);
}

void MainModuleImpl::setupNuBoModule() {
    if (!nuboModule_) return;
    nuboModule_->setTransactionIdGenerator(transactionIdGenerator_);
    nuboModule_->setLogger(createLogger("NUBO"));
    // Without core, NuBo keeps only its id generator and logger; the two-way wiring below needs
    // both modules.
    if (!coreModule_) return;
    nuboModule_->setResettableServiceInterface(coreModule_->getResettableServiceInterface());
    nuboModule_->setTimeInInterface(coreModule_->getTimeInInterface());
    coreModule_->addTimeOutInterface(nuboModule_->getTimeOutInterface());
    coreModule_->setFactoryResetOutInterface(nuboModule_->getFactoryResetOutInterface());
}

void MainModuleImpl::setupSomeIpModule() {
    if (!timeServiceSomeIPModule_) return;
    timeServiceSomeIPModule_->setTransactionIdGenerator(transactionIdGenerator_);
    timeServiceSomeIPModule_->setLogger(createLogger("TIME"));
    if (coreModule_) timeServiceSomeIPModule_->setTimeInInterface(coreModule_->getTimeInInterface());
    timeServiceSomeIPModule_->setStateManager(stateManager_);
    if (coreModule_) coreModule_->addTimeOutInterface(timeServiceSomeIPModule_->getTimeOutInterface());
}

void MainModuleImpl::setupDiagnosisModule() {
    if (!diagnosisModule_) return;
    diagnosisModule_->setTransactionIdGenerator(transactionIdGenerator_);
    diagnosisModule_->setLogger(createLogger("DIAG"));
    // Stays empty when there is no core; the diagnosis service factory then receives an empty weak
    // pointer.
    std::weak_ptr<TimeInInterface> timeIn;
    if (coreModule_) timeIn = coreModule_->getTimeInInterface();
    diagnosisModule_->setDiagnosisServiceFactory(moduleFactory_->createDiagnosisServiceFactory(stateManager_, timeIn));
    diagnosisModule_->setTimerManager(timerManager_);
    if (coreModule_) coreModule_->setServiceStatusInterface(diagnosisModule_->getServiceStatusInterface());
}

void MainModuleImpl::loadStateWithoutCore() {
    if (!stateManager_) return;
    // The calls run as initialize, start, loadState. A std::exception from any of them is logged,
    // and validateState runs either way; exceptions of other types pass through.
    try {
        stateManager_->initialize();
        stateManager_->start();
        stateManager_->loadState();
    } catch (const std::exception& e) {
        if (LogEnabled(zd::log::LogLevel::ERROR)) {
            LogError() << "Could not load persisted state, starting with default values.\n" << e.what();
        }
    }
    stateManager_->validateState();
}

void MainModuleImpl::setupHealthModule() {
    // Created even when there is no health module, so healthManager_ may exist unused.
    healthManager_ = moduleFactory_->createHealthManager();
    if (!healthModule_) return;
    healthModule_->setLogger(createLogger("HEAL"));
    healthModule_->setHealthManager(healthManager_);
    healthModule_->setAliveSupervisionCyclicTime(kAliveSupervisionCycleMs);
    healthModule_->setAliveSupervisionCheckpoint(kAliveSupervisionCheckpoint);
}

// --- timed steps and chains ---------------------------------------------------

bool MainModuleImpl::measured(const char* verb, bool (zd::BasicModule::*operation)(),
                              const std::shared_ptr<zd::BasicModule>& module, const std::string& tag,
                              zd::TimeMonitor& monitor) {
    // The shared monitor restarts for every step, so the time logged covers one module. For
    // example, a core initialize taking 1500 µs logs "Init CORE 1500 microseconds 1".
    monitor.start();
    const bool result = ((*module).*operation)();
    if (LogEnabled(zd::log::LogLevel::DEBUG)) {
        LogDebug() << verb << tag << " " << monitor.elapsed() << " microseconds " << (result ? 1 : 0);
    }
    return result;
}

bool MainModuleImpl::initializeModuleWithMeasuredTime(const std::shared_ptr<zd::BasicModule>& module,
                                                      const std::string& tag, zd::TimeMonitor& monitor) {
    return measured("Init ", &zd::BasicModule::initialize, module, tag, monitor);
}

bool MainModuleImpl::reinitializeModuleWithMeasuredTime(const std::shared_ptr<zd::BasicModule>& module,
                                                        const std::string& tag, zd::TimeMonitor& monitor) {
    return measured("Reinit ", &zd::BasicModule::reinitialize, module, tag, monitor);
}

bool MainModuleImpl::startModuleWithMeasuredTime(const std::shared_ptr<zd::BasicModule>& module,
                                                 const std::string& tag, zd::TimeMonitor& monitor) {
    return measured("Started ", &zd::BasicModule::start, module, tag, monitor);
}

bool MainModuleImpl::stopModuleWithMeasuredTime(const std::shared_ptr<zd::BasicModule>& module,
                                                const std::string& tag, zd::TimeMonitor& monitor) {
    return measured("Stopped ", &zd::BasicModule::stop, module, tag, monitor);
}

bool MainModuleImpl::shutdownModuleWithMeasuredTime(const std::shared_ptr<zd::BasicModule>& module,
                                                    const std::string& tag, zd::TimeMonitor& monitor) {
    return measured("Shut down ", &zd::BasicModule::shutdown, module, tag, monitor);
}

template <std::size_t N>
bool MainModuleImpl::runChain(const char* const (&order)[N], ModuleStep step, zd::TimeMonitor& monitor) {
    // Stops at the first false, so modules later in the order stay as they were. If TIME fails to
    // initialize, CORE, HEAL and DIAG are never initialized. An order with no registered tag
    // returns true.
    for (const char* tag : order) {
        const auto found = modules_.find(tag);
        if (found == modules_.end()) continue;
        if (!(this->*step)(found->second, tag, monitor)) return false;
    }
    return true;
}

bool MainModuleImpl::initializeModules() {
    if (LogEnabled(zd::log::LogLevel::INFO)) LogInfo() << "Initializing all modules";
    zd::TimeMonitor monitor;
    return runChain(kInitializeOrder, &MainModuleImpl::initializeModuleWithMeasuredTime, monitor);
}

bool MainModuleImpl::startModules() {
    zd::TimeMonitor monitor;
    // The pool must start before any module; a missing or failed pool fails the start without
    // touching the modules.
    if (!threadPool_ || !threadPool_->start()) return false;
    return runChain(kStartOrder, &MainModuleImpl::startModuleWithMeasuredTime, monitor);
}

bool MainModuleImpl::stopModules() {
    zd::TimeMonitor monitor;
    // The pool stops before the modules; a missing or failed pool leaves every module running.
    if (!threadPool_ || !threadPool_->stop()) return false;
    return runChain(kStopOrder, &MainModuleImpl::stopModuleWithMeasuredTime, monitor);
}

bool MainModuleImpl::reinitializeModules() {
    zd::TimeMonitor monitor;
    return runChain(kReinitializeOrder, &MainModuleImpl::reinitializeModuleWithMeasuredTime, monitor);
}

bool MainModuleImpl::shutdownModules() {
    zd::TimeMonitor monitor;
    // The health module keeps running through stop and suspend; it is
    // stopped only here, right before the shutdown chain.
    const auto health = modules_.find("HEAL");
    // A failed health stop aborts before any module is shut down.
    if (health != modules_.end() && !stopModuleWithMeasuredTime(health->second, "HEAL", monitor)) return false;
    return runChain(kShutdownOrder, &MainModuleImpl::shutdownModuleWithMeasuredTime, monitor);
}

// --- life cycle ----------------------------------------------------------------

void MainModuleImpl::logTimeNeeded(const char* what, zd::TimeMonitor& monitor) {
    if (LogEnabled(zd::log::LogLevel::INFO)) {
        LogInfo() << "Time needed to " << what << ": " << monitor.elapsed() << " microseconds ";
    }
}

void MainModuleImpl::reportState(zd::ApplicationState state, const char* failureText) {
    // The failure text is logged both when no controller exists and when the report returns false.
    if (applicationStateController_ && applicationStateController_->reportApplicationState(state)) return;
    if (LogEnabled(zd::log::LogLevel::ERROR)) LogError() << failureText;
}

Status MainModuleImpl::getStatus() { return static_cast<Status>(status_); }

bool MainModuleImpl::initializeCore() {
    // The controller is created first so that INITIALIZING is reported before any module exists;
    // on failure status_ keeps its previous value.
    applicationStateController_ = moduleFactory_->createApplicationStateController();
    reportState(zd::ApplicationState::INITIALIZING, "Setting application state to 'INITIALIZING' failed");
    setupModules();
    const bool result = initializeModules();
    if (result) status_ = code(Status::INITIALIZED);
    return result;
}

bool MainModuleImpl::initialize() {
    if (LogEnabled(zd::log::LogLevel::INFO)) LogInfo() << "Application HORA Boot Completed";
    zd::TimeMonitor monitor;
    monitor.start();
    // Allowed only from CREATED or SHUTDOWN; a rejected call returns before the time is logged.
    if (status_ != code(Status::CREATED) && status_ != code(Status::SHUTDOWN)) return false;
    const bool result = checkRequiredInterfaces() && initializeCore();
    logTimeNeeded("initialize", monitor);
    return result;
}

bool MainModuleImpl::start() {
    zd::TimeMonitor monitor;
    monitor.start();
    // Allowed from INITIALIZED or STOPPED; RUNNING is reported only after every registered module
    // has started.
    if (status_ != code(Status::INITIALIZED) && status_ != code(Status::STOPPED)) return false;
    const bool result = startModules();
    if (result) {
        status_ = code(Status::RUNNING);
        reportState(zd::ApplicationState::RUNNING, "Setting application state to 'RUNNING' failed");
    }
    logTimeNeeded("start", monitor);
    return result;
}

bool MainModuleImpl::stop() {
    zd::TimeMonitor monitor;
    monitor.start();
    // Only a RUNNING module can stop; success leads to STOPPED, from which start, reinitialize or
    // shutdown may follow.
    if (status_ != code(Status::RUNNING)) return false;
    const bool result = stopModules();
    if (result) status_ = code(Status::STOPPED);
    logTimeNeeded("stop", monitor);
    return result;
}

bool MainModuleImpl::reinitialize() {
    zd::TimeMonitor monitor;
    monitor.start();
    // Success returns the status to INITIALIZED, ready for start or shutdown.
    if (status_ != code(Status::INITIALIZED) && status_ != code(Status::STOPPED)) return false;
    const bool result = reinitializeModules();
    if (result) status_ = code(Status::INITIALIZED);
    logTimeNeeded("reinitialize", monitor);
    return result;
}

bool MainModuleImpl::shutdown() {
    if (LogEnabled(zd::log::LogLevel::INFO)) LogInfo() << "Application HORA Shutting Down";
    zd::TimeMonitor monitor;
    monitor.start();
    // Allowed from INITIALIZED or STOPPED; a RUNNING module must be stopped first.
    if (status_ != code(Status::INITIALIZED) && status_ != code(Status::STOPPED)) return false;
    reportState(zd::ApplicationState::SHUTTINGDOWN, "Setting application state to 'SHUTTINGDOWN' failed");
    const bool result = shutdownModules();
    if (result) status_ = code(Status::SHUTDOWN);
    logTimeNeeded("shut down", monitor);
    // Runs whatever the chain returned, so a failed shutdown still drops every module and factory.
    // A later initialize then fails at checkRequiredInterfaces because the factories are gone.
    freeResources();
    return result;
}

void MainModuleImpl::freeResources() {
    // Each tag is erased before its typed member is reset; modules_.clear() then drops any tag not
    // named here.
    registerModule("CORE", nullptr);
    coreModule_.reset();
    registerModule("DIAG", nullptr);
    diagnosisModule_.reset();
    registerModule("HEAL", nullptr);
    healthModule_.reset();
    healthManager_.reset();
    registerModule("NUBO", nullptr);
    nuboModule_.reset();
    registerModule("TIME", nullptr);
    timeServiceSomeIPModule_.reset();
    modules_.clear();
    applicationStateController_.reset();
    stateManager_.reset();
    threadPool_.reset();
    loggerFactory_.reset();
    moduleFactory_.reset();
    setLogger(nullptr);
    componentClient_.reset();
    timerManager_.reset();
    transactionIdGenerator_.reset();
}

void MainModuleImpl::tearDown() {
    // Component-state requests must not arrive while modules go away.
    componentClient_.reset();
    // Best effort, with results ignored: RUNNING modules are stopped in kStopOrder, then the
    // health module, then every STOPPED or INITIALIZED module is shut down in kShutdownOrder. A
    // module that failed to start stays INITIALIZED and is still shut down.
    for (const char* tag : kStopOrder) {
        const auto found = modules_.find(tag);
        if (found != modules_.end() && found->second->getStatus() == Status::RUNNING) found->second->stop();
    }
    const auto health = modules_.find("HEAL");
    if (health != modules_.end() && health->second->getStatus() == Status::RUNNING) health->second->stop();
    for (const char* tag : kShutdownOrder) {
        const auto found = modules_.find(tag);
        if (found == modules_.end()) continue;
        const Status status = found->second->getStatus();
        if (status == Status::STOPPED || status == Status::INITIALIZED) found->second->shutdown();
    }
    // The pool is stopped only after every module is down.
    if (threadPool_) threadPool_->stop();
    freeResources();
}

bool MainModuleImpl::runHORA() {
    // Once run returns, a status still RUNNING is stopped. When run leaves another status, such as
    // SHUTDOWN, true is returned with nothing more done. Any failure of initialize, start or stop
    // ends in tearDown.
    bool result = initialize() && start();
    if (result) {
        run();
        if (status_ == code(Status::RUNNING)) result = stop();
        if (result && (status_ == code(Status::INITIALIZED) || status_ == code(Status::STOPPED))) {
            // shutdown's result is returned directly, with no tearDown after it, since shutdown
            // has already freed everything.
            return shutdown();
        }
    }
    if (!result) tearDown();
    return result;
}

}  // namespace hora
