/*
 * Runs the main module's message loop on the main thread and turns signals, restart requests and
 * component-state changes into work for it. receivedSignal, requestInternalRestart and
 * receivedComponentState only wrap their input in a message and enqueue it; run takes messages one
 * at a time and hands each to processMessage, which dispatches on the message type. The flag
 * stopRequested_, set by a stop signal or a failed internal restart, is the only way out of the
 * loop. Component-state requests are always answered through componentClient_, when one is set,
 * with the sequence number they came with.
 */
#include "hora/MainModuleImpl.h"

#include <csignal>
#include <exception>
#include <memory>

#include "hora/ComponentStateChangedMessage.h"
#include "hora/SignalReceivedMessage.h"

// The running side of the main module: the loop on the main thread and what
// it does with signals, component states and restart requests.

namespace hora {
namespace {

// Values compared against the received component state and echoed back in the confirmation.
constexpr unsigned char kComponentStateOn = 0;
constexpr unsigned char kComponentStatePrepareShutdown = 1;

using Status = zd::BasicModule::Status;

// status_ is compared as a byte, so each Status is converted before comparing.
std::uint8_t code(Status status) { return static_cast<std::uint8_t>(status); }

}  // namespace

// The transaction id travels on the message; the caller gets back whatever enqueue returns for it.
zd::TransactionId MainModuleImpl::receivedSignal(zd::TransactionId id, zd::Signal signal) {
    auto message = std::make_unique<SignalReceivedMessage>(signal);
    message->setTransactionId(id);
    return getMessageQueue().enqueue(std::move(message));
}

zd::TransactionId MainModuleImpl::requestInternalRestart(zd::TransactionId id) {
    auto message = std::make_unique<zd::Message<MessageTypeMain>>(MessageTypeMain::INTERNAL_RESTART_REQUEST);
    message->setTransactionId(id);
    return getMessageQueue().enqueue(std::move(message));
}

// Carries no transaction id; the sequence number is kept so the later confirmation can name the
// same request.
void MainModuleImpl::receivedComponentState(unsigned int sequenceNumber, unsigned char componentState) {
    getMessageQueue().enqueue(std::make_unique<ComponentStateChangedMessage>(sequenceNumber, componentState));
}

// stopRequested_ is checked only between messages, so a stop takes effect after the current
// message is done and the next dequeue has returned. An exception in one message is logged and the
// loop goes on.
void MainModuleImpl::run() {
    while (!stopRequested_) {
        try {
            inProcess_ = getMessageQueue().blockingDequeue();
            if (LogEnabled(zd::log::LogLevel::DEBUG)) {
                zd::log::LogStream stream = LogDebug();
                stream << "Process ";
                inProcess_->print(stream);
            }
            if (!processMessage(*inProcess_) && LogEnabled(zd::log::LogLevel::WARN)) {
                zd::log::LogStream stream = LogWarn();
                stream << "Cannot process ";
                inProcess_->print(stream);
            }
        } catch (const std::exception& e) {
            if (LogEnabled(zd::log::LogLevel::ERROR)) LogError() << "Caught Exception in run: " << e.what();
        } catch (...) {
            if (LogEnabled(zd::log::LogLevel::ERROR)) LogError() << "Caught Exception in run";
        }
        // Releases the finished message also after an exception, so inProcess_ holds a message
        // only while it is being handled.
        inProcess_.reset();
    }
}

// Each static_cast relies on the type tag belonging to the concrete message class; unknown types
// return false and are only logged as a warning in run.
bool MainModuleImpl::processMessage(zd::Message<MessageTypeMain>& message) {
    switch (message.getType()) {
        case MessageTypeMain::SIGNAL_RECEIVED:
            return processSignal(static_cast<SignalReceivedMessage&>(message).getSignal());
        case MessageTypeMain::INTERNAL_RESTART_REQUEST:
            internalRestart();
            return true;
        case MessageTypeMain::COMPONENT_STATE_CHANGE_REQUEST: {
            const auto& request = static_cast<ComponentStateChangedMessage&>(message);
            processComponentStateChanged(request.getSequenceNumber(), request.getComponentState());
            return true;
        }
        default:
            return false;
    }
}

// Returns false for a signal it does not handle, such as SIGABRT, which run then logs as not
// processable.
bool MainModuleImpl::processSignal(zd::Signal signal) {
    switch (static_cast<int>(signal)) {
        case SIGINT:
        case SIGTERM:
            stopRequested_ = true;
            return true;
        case SIGUSR1:
            suspendToRAM();
            return true;
        case SIGUSR2:
            restartFromRAM();
            return true;
        case SIGBUS:
        case SIGSEGV:
            // The signal handler has already ended the process.
            return true;
        default:
            return false;
    }
}

void MainModuleImpl::suspendToRAM() {
    if (!stop() && LogEnabled(zd::log::LogLevel::ERROR)) LogError() << "Failed to stop application!";
    if (!reinitialize() && LogEnabled(zd::log::LogLevel::ERROR)) LogError() << "Failed to reinitialize application!";
}

void MainModuleImpl::restartFromRAM() {
    if (!start() && LogEnabled(zd::log::LogLevel::ERROR)) LogError() << "Failed to start application!";
}

// The checks are separate ifs, not else-ifs: each one sees the status the previous step left, so
// from RUNNING one call can go on to reinitialize and start when those steps move status_ on.
// result holds only the last step's outcome.
void MainModuleImpl::internalRestart() {
    const char* step = "unknown";
    bool result = true;
    if (status_ == code(Status::CREATED)) {
        step = "initialize";
        result = initialize();
    }
    if (status_ == code(Status::RUNNING)) {
        step = "stop";
        result = stop();
    }
    if (status_ == code(Status::STOPPED)) {
        step = "reinitialize";
        result = reinitialize();
    }
    if (status_ == code(Status::INITIALIZED)) {
        step = "start";
        result = start();
    }
    // A failed step ends the main loop instead of leaving the module half restarted.
    if (!result) {
        if (LogEnabled(zd::log::LogLevel::ERROR)) {
            LogError() << "Failed to perform internalRestart of application in step: " << step;
        }
        stopRequested_ = true;
    }
}

void MainModuleImpl::processComponentStateChanged(unsigned int sequenceNumber, unsigned char componentState) {
    switch (componentState) {
        case kComponentStatePrepareShutdown:
            switchToStatePrepareForShutdown(sequenceNumber);
            break;
        case kComponentStateOn:
            switchToStateRunning(sequenceNumber);
            break;
        // An unknown state is answered with kInvalid and the value as received, so the sender
        // still gets a reply for that sequence number.
        default:
            if (LogEnabled(zd::log::LogLevel::ERROR)) {
                LogError() << "Unknown component state received with sequence number: " << sequenceNumber;
            }
            if (componentClient_) {
                componentClient_->confirmComponentState(sequenceNumber, componentState,
                                                        zd::ComponentClientReturnType::kInvalid);
            }
            break;
    }
}

void MainModuleImpl::switchToStateRunning(unsigned int sequenceNumber) {
    if (LogEnabled(zd::log::LogLevel::INFO)) {
        LogInfo() << "Switching to component state kOn with sequence number: " << sequenceNumber;
    }
    if (stateManager_) stateManager_->start();
    if (componentClient_) {
        componentClient_->confirmComponentState(sequenceNumber, kComponentStateOn,
                                                zd::ComponentClientReturnType::kSuccess);
    }
}

// The state is persisted before the state manager stops. A std::exception from either step is
// answered with kGeneralError instead of kSuccess.
void MainModuleImpl::switchToStatePrepareForShutdown(unsigned int sequenceNumber) {
    try {
        if (LogEnabled(zd::log::LogLevel::INFO)) {
            LogInfo() << "Switching to component state kPrepSD with sequence number: " << sequenceNumber;
        }
        if (stateManager_) {
            stateManager_->persistState();
            stateManager_->stop();
        }
        if (componentClient_) {
            componentClient_->confirmComponentState(sequenceNumber, kComponentStatePrepareShutdown,
                                                    zd::ComponentClientReturnType::kSuccess);
        }
    } catch (const std::exception& e) {
        if (LogEnabled(zd::log::LogLevel::ERROR)) {
            LogError() << e.what();
            LogError() << "Unable to change component state: " << 1 << " with sequence number " << sequenceNumber;
        }
        if (componentClient_) {
            componentClient_->confirmComponentState(sequenceNumber, kComponentStatePrepareShutdown,
                                                    zd::ComponentClientReturnType::kGeneralError);
        }
    }
}

}  // namespace hora
