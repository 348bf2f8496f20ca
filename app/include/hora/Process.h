#pragma once
// The process shell: logging set-up, version records, the main module's run,
// signal hand-over and exit codes.

#include <memory>

#include "hora/SignalInterface.h"
#include "zd/log/LogLevel.h"
#include "zd/log/LoggerBase.h"
#include "zd/log/LoggerFactoryBase.h"

namespace hora {

/// The process's logger factory; empty until `initLoggingFeatures`.
extern std::shared_ptr<zd::log::LoggerFactoryBase> loggerFactory;
/// The process logger, context "HORA"; empty until `initLoggingFeatures`.
extern std::shared_ptr<zd::log::LoggerBase> logger;
/// The main module as receiver of signals, held weakly; set while the main
/// module runs.
extern std::weak_ptr<SignalInterface> signalInterface;

/// The whole process: installs `handler` for SIGTERM, SIGINT, SIGSEGV,
/// SIGABRT, SIGBUS, SIGUSR1 and SIGUSR2, creates the communication runtime,
/// runs `runHORA` and writes the exit record. Returns the exit code.
/// Main thread.
int runProcess(void (*handler)(int));

/// Sets up logging, logs the versions and runs the main module; 0 or 1.
int runHORA();
void initLoggingFeatures();
void logVersionInformation(zd::log::LogLevel level);
/// Creates the module factory and the main module, wires and runs it.
bool setupAndRunMainModule();

/// The body of the signal handler. Async-signal-safe: for SIGABRT, SIGBUS
/// and SIGSEGV it writes the record and the stack trace directly to the log
/// output, and SIGBUS and SIGSEGV end the process with exit code 1; every
/// other signal (and SIGABRT) is handed to `processReceivedSignal` on the
/// signal relay's thread.
void receivedSignal(int signal);

/// The part of the signal handling that runs on an ordinary thread: writes
/// "Signal received: " and hands the signal to the main module, or writes
/// "Cannot process received signal: " when there is none.
void processReceivedSignal(int signal);

}  // namespace hora
