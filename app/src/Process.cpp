#include "hora/Process.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <pthread.h>
#include <exception>
#include <mutex>
#include <system_error>
#include <vector>
#include <unistd.h>

#include "ac/com/runtime/Component_singleton.h"
#include "ara/log/logging.h"
#include "hora/HORALoggerFactory.h"
#include "hora/MainModuleInterface.h"
#include "hora/ModuleFactoryImpl.h"
#include "hora/NuBoServiceSettings.h"
#include "hora/SignalRelay.h"
#include "hora/SignalSafeLog.h"
#include "hora/StandardStreams.h"
#include "zd/Version.h"

namespace hora {

std::shared_ptr<zd::log::LoggerFactoryBase> loggerFactory;
std::shared_ptr<zd::log::LoggerBase> logger;
std::weak_ptr<SignalInterface> signalInterface;

namespace {

constexpr const char* kApplicationId = "HORA";
constexpr const char* kApplicationDescription = "HORA";
constexpr const char* kProgramVersion = "3.7.00";
constexpr const char* kVersionSuffix = "HEXO1_ME_PROD";
constexpr const char* kNuBoLibVersion = "I5.42.4";
constexpr const char* kPlatformRelease = "AUTOSAR Adaptive Platform R20-11";

const int kHandledSignals[] = {SIGTERM, SIGINT, SIGSEGV, SIGABRT, SIGBUS, SIGUSR1, SIGUSR2};
// Signals that come from outside the process. They are blocked in every
// thread but the signal relay's, so they always interrupt that one thread.
// SIGSEGV and SIGBUS stay open everywhere: a fault must reach the handler on
// the faulting thread. abort() unblocks SIGABRT in the aborting thread itself.
const std::vector<int> kExternalSignals = {SIGTERM, SIGINT, SIGABRT, SIGUSR1, SIGUSR2};

// Guards the three process-wide objects against the signal relay's thread,
// which reads them while the main thread sets them up and tears them down.
std::mutex& processStateMutex() {
    static std::mutex mutex;
    return mutex;
}

// The process logger as the signal handler sees it: a plain pointer that a
// handler can read without locks. Cleared before the logger goes away.
std::atomic<zd::log::LoggerBase*> handlerLogger{nullptr};

bool endsProcess(int signal) { return signal == SIGBUS || signal == SIGSEGV; }
bool needsStackTrace(int signal) { return signal == SIGABRT || endsProcess(signal); }

// Main thread, before any other thread is created: the threads created
// later inherit the mask.
void blockExternalSignals() {
    sigset_t blocked;
    sigemptyset(&blocked);
    for (const int signal : kExternalSignals) sigaddset(&blocked, signal);
    const int rc = ::pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
    if (rc != 0) throw std::system_error(rc, std::generic_category(), "pthread_sigmask");
}

void installSignalHandler(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : kHandledSignals) {
        if (::sigaction(signal, &action, nullptr) == -1) {
            throw std::system_error(errno, std::generic_category(), "sigaction");
        }
    }
}

// Where the process stands with its receiver of signals. A stop request
// that comes before the main module can take it is kept for it; one that
// comes after the main module is gone is only reported.
enum class ReceiverPhase { kNotYetPublished, kPublished, kWithdrawn };

// All three guarded by processStateMutex().
ReceiverPhase receiverPhase = ReceiverPhase::kNotYetPublished;
int pendingStopSignal = 0;
bool pendingStopLogged = false;

bool isStopRequest(int signal) { return signal == SIGTERM || signal == SIGINT; }

void logSignalReceived(int signal) {
    if (logger) logger->getLogStream(zd::log::LogLevel::INFO) << "Signal received: " << static_cast<zd::Signal>(signal);
}

// Publishes the main module as receiver of signals while setupAndRunMainModule
// runs and unpublishes it when that leaves, also by an exception, so that the
// main module is always destroyed on the main thread.
struct SignalReceiverScope {
    explicit SignalReceiverScope(const std::weak_ptr<SignalInterface>& receiver) {
        std::lock_guard<std::mutex> lock(processStateMutex());
        signalInterface = receiver;
        receiverPhase = ReceiverPhase::kPublished;
        if (pendingStopSignal == 0) return;
        // A service manager that stops the process right after starting it
        // must be obeyed: the main module ends its loop at once after start.
        if (!pendingStopLogged) logSignalReceived(pendingStopSignal);
        if (auto main = receiver.lock()) {
            main->receivedSignal(zd::TransactionId(), static_cast<zd::Signal>(pendingStopSignal));
        }
        pendingStopSignal = 0;
    }
    ~SignalReceiverScope() {
        std::lock_guard<std::mutex> lock(processStateMutex());
        signalInterface.reset();
        receiverPhase = ReceiverPhase::kWithdrawn;
    }
    SignalReceiverScope(const SignalReceiverScope&) = delete;
    SignalReceiverScope& operator=(const SignalReceiverScope&) = delete;
};

void resetReceiverPhase() {
    std::lock_guard<std::mutex> lock(processStateMutex());
    receiverPhase = ReceiverPhase::kNotYetPublished;
    pendingStopSignal = 0;
    pendingStopLogged = false;
}

}  // namespace

void initLoggingFeatures() {
    zd::log::LoggerBase::initLogging(kApplicationId, kApplicationDescription, zd::log::LogLevel::INFO);
    auto factory = std::make_shared<HORALoggerFactory>();
    auto processLogger = factory->getLogger("HORA");
    std::lock_guard<std::mutex> lock(processStateMutex());
    loggerFactory = factory;
    logger = processLogger;
    handlerLogger.store(logger.get());
}

void logVersionInformation(zd::log::LogLevel level) {
    logger->getLogStream(level) << "HORA version: " << kProgramVersion << " (" << kVersionSuffix << ")";
    logger->getLogStream(level) << "Zandor lib version: " << zd::getZandorLibVersion().getVersionString();
    logger->getLogStream(level) << "NuBo lib version: " << kNuBoLibVersion;
    logger->getLogStream(level) << "Platform: " << kPlatformRelease;
}

bool setupAndRunMainModule() {
    auto moduleFactory = std::make_shared<ModuleFactoryImpl>();
    auto mainModule = moduleFactory->createMainModule();
    SignalReceiverScope receiver(mainModule->getSignalInterface());
    mainModule->setModuleFactory(moduleFactory);
    mainModule->setLoggerFactory(loggerFactory);
    mainModule->setLogger(loggerFactory->getLogger("MAIN"));
    return mainModule->runHORA();
}

int runHORA() {
    try {
        initLoggingFeatures();
        logVersionInformation(zd::log::LogLevel::INFO);
        const bool ok = setupAndRunMainModule();
        const int exitCode = ok ? 0 : 1;
        if (!ok) {
            logger->getLogStream(zd::log::LogLevel::ERROR) << "Error while running the application!";
        }
        if (logger) {
            logger->getLogStream(zd::log::LogLevel::INFO) << "Exit mainHORA exitcode=" << exitCode;
        }
        return exitCode;
    } catch (const std::exception& e) {
        if (logger) {
            logger->getLogStream(zd::log::LogLevel::FATAL)
                << "mainHORA Caught exception: " << e.what() << " exitcode=1";
        }
    } catch (...) {
        if (logger) logger->getLogStream(zd::log::LogLevel::FATAL) << "mainHORA Caught unknown error exitcode=1";
    }
    return 1;
}

void receivedSignal(int signal) {
    const int savedErrno = errno;
    zd::log::LoggerBase* const log = handlerLogger.load();
    // Nothing here may lock or allocate: the interrupted thread may hold the
    // very lock or be inside the allocator. Records go straight to the log
    // output; everything else is left to the relay thread.
    if (needsStackTrace(signal) && log != nullptr) {
        char number[24];
        const char* const name = zd::getSignalName(static_cast<zd::Signal>(signal));
        signalsafe::formatDecimal(signal, number);
        if (log->isLogEnabled(zd::log::LogLevel::INFO)) {
            const char* const parts[] = {"Signal received: ", name, " (", number, ")"};
            signalsafe::writeRecord("HORA", "info", parts, 5);
        }
        if (log->isLogEnabled(zd::log::LogLevel::DEBUG)) {
            const char* const parts[] = {"StackTrace for signal: ", name, " (", number, ")"};
            signalsafe::writeRecord("HORA", "debug", parts, 5);
        }
        if (log->isLogEnabled(zd::log::LogLevel::WARN)) {
            signalsafe::writeStackFrames();
        }
    }
    if (endsProcess(signal)) {
        // The process state is not trustworthy after a fault: no destructors,
        // no atexit handlers.
        ::_exit(1);
    }
    SignalRelay::instance().notify(signal);
    errno = savedErrno;
}

void processReceivedSignal(int signal) {
    // The main loop takes the request only after a start in progress, which
    // may be waiting for the registry; the stop's bound on the registry
    // therefore begins here.
    if (isStopRequest(signal)) cutRegistryExchanges();
    std::lock_guard<std::mutex> lock(processStateMutex());
    // The handler itself has already written this record for these signals.
    if (!needsStackTrace(signal)) logSignalReceived(signal);
    if (auto receiver = signalInterface.lock()) {
        receiver->receivedSignal(zd::TransactionId(), static_cast<zd::Signal>(signal));
    } else if (isStopRequest(signal) && receiverPhase == ReceiverPhase::kNotYetPublished) {
        // Kept for the main module; a second stop request adds nothing.
        if (pendingStopSignal == 0) {
            pendingStopSignal = signal;
            pendingStopLogged = logger != nullptr;
        }
    } else if (logger) {
        logger->getLogStream(zd::log::LogLevel::WARN) << "Cannot process received signal: "
                                                      << static_cast<zd::Signal>(signal);
    }
}

int runProcess(void (*handler)(int)) {
    int exitCode = 1;
    std::unique_ptr<ac::com::runtime::Component_singleton> runtime;
    try {
        // First of all, so that no pipe, socket or file of the process gets
        // the number of a standard stream and receives what is meant for it.
        openClosedStandardStreams();
        resetReceiverPhase();
        signalsafe::prepare();
        blockExternalSignals();
        // The handler must be in place before the relay's thread unblocks the
        // signals: one already pending would otherwise take its default
        // action and end the process.
        installSignalHandler(handler);
        SignalRelay::instance().start(&processReceivedSignal, kExternalSignals);
        runtime = std::make_unique<ac::com::runtime::Component_singleton>(false, "");
        exitCode = runHORA();
        ara::log::LogDebug() << "Exit Main exitcode=" << exitCode;
        runtime.reset();
    } catch (const std::system_error& e) {
        runtime.reset();
        exitCode = 1;
        ara::log::LogFatal() << "Main Caught system_error: " << e.what() << ". Exit program exitcode=1";
    } catch (const std::exception& e) {
        runtime.reset();
        exitCode = 1;
        ara::log::LogFatal() << "Main Caught exception: " << e.what() << ". Exit program exitcode=1";
    } catch (...) {
        runtime.reset();
        exitCode = 1;
        ara::log::LogFatal() << " Main Caught unknown error. Exit program exitcode=1";
    }
    // Signals that still arrive stay in the relay's pipe unread; the process
    // is ending anyway.
    SignalRelay::instance().stop();
    handlerLogger.store(nullptr);
    return exitCode;
}

}  // namespace hora
