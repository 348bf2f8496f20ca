/*
 * Binds the application to state management as one component client. The constructor registers a
 * callback that turns each requested state name into a state code and passes it, with its sequence
 * number, to the owner's callback; the owner answers through confirmComponentState, which maps the
 * code and return type back to the platform's types. Requests arrive on state management's thread,
 * so the logger used for debug output is kept behind its own mutex.
 */
#include "zd/ComponentClientAraImpl.h"

#include <string>
#include <utility>

namespace zd {
namespace {

// The only two state names that map to codes of their own; every other name is unknown.
const std::string STATE_ON = "kOn";
const std::string STATE_PREPARE_SHUTDOWN = "kPrepSD";
const std::string STATE_UNKNOWN = "Unknown";

// Readable name for the debug log; a value that matches none of the three cases is logged as its
// decimal number.
std::string returnTypeName(ComponentClientReturnType returnType) {
    switch (returnType) {
        case ComponentClientReturnType::kSuccess: return "kSuccess";
        case ComponentClientReturnType::kGeneralError: return "kGeneralError";
        case ComponentClientReturnType::kInvalid: return "kInvalid";
    }
    return std::to_string(static_cast<unsigned int>(returnType));
}

}  // namespace

ComponentClientAraImpl::ComponentClientAraImpl(std::string componentName, Callback callback)
    : callback_(std::move(callback)) {
    // The callback captures `this`, so it must not outlive the object; the destructor resets
    // `client_` first for that reason.
    client_ = ara::stm::createComponentClient(
        componentName, [this](const ara::stm::ComponentClient& client, unsigned int sequenceNumber,
                              const std::string& componentState) {
            componentStateCallback(client, sequenceNumber, componentState);
        });
}

ComponentClientAraImpl::~ComponentClientAraImpl() {
    // Deregister first: no request may reach the callback while it is destroyed.
    client_.reset();
}

void ComponentClientAraImpl::setLogger(std::shared_ptr<log::LoggerBase> logger) {
    // The first request ("kOn") can arrive on state management's thread before
    // the owner has set the logger, so the logger is guarded here.
    std::lock_guard<std::mutex> lock(loggerMutex_);
    // A second copy kept under the mutex, so the state-management thread can read it without
    // touching the mix-in's unguarded pointer.
    logger_ = logger;
    HasLogger::setLogger(std::move(logger));
}

// Copies the logger under the lock and returns it only when DEBUG is enabled, so callers skip
// building the text otherwise; it returns null before any logger is set.
std::shared_ptr<log::LoggerBase> ComponentClientAraImpl::debugLogger() {
    std::shared_ptr<log::LoggerBase> logger;
    {
        std::lock_guard<std::mutex> lock(loggerMutex_);
        logger = logger_;
    }
    if (logger && logger->isLogEnabled(log::LogLevel::DEBUG)) {
        return logger;
    }
    return nullptr;
}

void ComponentClientAraImpl::componentStateCallback(const ara::stm::ComponentClient& /*client*/,
                                                    unsigned int sequenceNumber, const std::string& componentState) {
    if (auto logger = debugLogger()) {
        logger->getLogStream(log::LogLevel::DEBUG) << "Trigger component state callback, seqNmbr: " << sequenceNumber
                                                   << " , compState: " << componentState;
    }
    // For example "kPrepSD" gives COMPONENT_STATE_PREPARE_SHUTDOWN, while "kOff" or an empty name
    // gives COMPONENT_STATE_UNKNOWN.
    const unsigned char state = mapFromComponentState(componentState);
    // Runs on state management's thread without any lock held.
    callback_(sequenceNumber, state);
    if (auto logger = debugLogger()) {
        logger->getLogStream(log::LogLevel::DEBUG) << "Callback triggered";
    }
}

void ComponentClientAraImpl::confirmComponentState(unsigned int sequenceNumber, unsigned char componentState,
                                                   ComponentClientReturnType returnType) {
    if (auto logger = debugLogger()) {
        logger->getLogStream(log::LogLevel::DEBUG)
            << "Confirming component state, seqNmbr: " << sequenceNumber
            << " , compState: " << static_cast<unsigned int>(componentState) << " , return type "
            << returnTypeName(returnType);
    }
    // The sequence number should be the one the callback received, so the confirmation answers
    // that request.
    client_->ConfirmComponentState(sequenceNumber, mapToComponentState(componentState),
                                   mapToComponentClientReturnType(returnType));
}

unsigned char ComponentClientAraImpl::mapFromComponentState(const std::string& componentState) {
    if (componentState == STATE_ON) return COMPONENT_STATE_ON;
    if (componentState == STATE_PREPARE_SHUTDOWN) return COMPONENT_STATE_PREPARE_SHUTDOWN;
    return COMPONENT_STATE_UNKNOWN;
}

// Reverse of mapFromComponentState; any code other than the two known ones is sent as "Unknown".
std::string ComponentClientAraImpl::mapToComponentState(unsigned char componentState) {
    switch (componentState) {
        case COMPONENT_STATE_ON: return STATE_ON;
        case COMPONENT_STATE_PREPARE_SHUTDOWN: return STATE_PREPARE_SHUTDOWN;
        default: return STATE_UNKNOWN;
    }
}

ara::stm::ComponentClientReturnType ComponentClientAraImpl::mapToComponentClientReturnType(
    const ComponentClientReturnType& returnType) {
    switch (returnType) {
        case ComponentClientReturnType::kSuccess: return ara::stm::ComponentClientReturnType::kSuccess;
        case ComponentClientReturnType::kGeneralError: return ara::stm::ComponentClientReturnType::kGeneralError;
        // Any value outside the two known cases goes out as kInvalid.
        default: return ara::stm::ComponentClientReturnType::kInvalid;
    }
}

}  // namespace zd
