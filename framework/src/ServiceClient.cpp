#include "zd/ServiceClient.h"

#include <utility>

namespace zd {

// Shared between the client and its timer callback; the callback holds only a weak reference, so
// an expiry after the client is gone finds nothing to lock and returns.
struct ServiceClient::ExpiryTarget {
    std::mutex mutex;
    ServiceClient* client;
};

// No timer manager until setTimerManager provides one.
ServiceClient::ServiceClient() : ServiceClient(nullptr) {}

ServiceClient::ServiceClient(std::shared_ptr<TimerManagerBase> manager)
    : expiryTarget_(std::make_shared<ExpiryTarget>()),
      timeoutTimer_(manager, false),
      requestTimer_(manager),
      timerManager_(std::move(manager)) {
    // The timer callback reaches the client only through this pointer, which endSupervision
    // clears.
    expiryTarget_->client = this;
    std::weak_ptr<ExpiryTarget> target = expiryTarget_;
    timeoutTimer_.setTimerCallback([target](unsigned int timerId, ServiceTimeout timeout) {
        auto alive = target.lock();
        if (!alive) {
            return;
        }
        // Held while the expiry runs, so the destructor waits for it.
        std::lock_guard<std::mutex> lock(alive->mutex);
        if (alive->client != nullptr) {
            alive->client->timerExpired(timerId, timeout);
        }
    });
}

// Supervision ends before the callbacks are cleared, so a running expiry finishes and no later one
// can reach this object.
ServiceClient::~ServiceClient() {
    endSupervision();
    std::lock_guard<std::mutex> lock(callbackMutex_);
    implausibleCallback_ = nullptr;
    errorCallback_ = nullptr;
    timeoutCallback_ = nullptr;
}

void ServiceClient::setTimerManager(std::shared_ptr<TimerManagerBase> manager) {
    std::lock_guard<std::mutex> lock(supervisionMutex_);
    timerManager_ = manager;
    timeoutTimer_.setTimerManager(manager);
    requestTimer_.setTimerManager(std::move(manager));
}

// Hook a derived client overrides to suppress a timeout; returning false skips fireTimeout.
bool ServiceClient::customTimeout(ServiceTimeout) { return true; }

void ServiceClient::setInitialServiceTimeout(unsigned int milliseconds) { initialServiceTimeout_ = milliseconds; }

void ServiceClient::setGeneralServiceTimeout(unsigned int milliseconds) { generalServiceTimeout_ = milliseconds; }

void ServiceClient::setTimeoutCallback(TimeoutCallback callback) {
    std::lock_guard<std::mutex> lock(callbackMutex_);
    timeoutCallback_ = std::move(callback);
}

void ServiceClient::setErrorCallback(ErrorCallback callback) {
    std::lock_guard<std::mutex> lock(callbackMutex_);
    errorCallback_ = std::move(callback);
}

void ServiceClient::setImplausibleCallback(ImplausibleCallback callback) {
    std::lock_guard<std::mutex> lock(callbackMutex_);
    implausibleCallback_ = std::move(callback);
}

ServiceTimeout ServiceClient::getTimeoutStatus() const { return timeoutStatus_.load(); }

void ServiceClient::startInitialTimeoutTimer() {
    startSupervision(initialServiceTimeout_.load(), ServiceTimeout::INITIAL_SERVICE_TIMEOUT);
}

void ServiceClient::startGeneralTimeoutTimer() {
    startSupervision(generalServiceTimeout_.load(), ServiceTimeout::GENERAL_SERVICE_TIMEOUT);
}

// Stops first so the new duration and the timeout kind apply to a fresh run; calling it while
// supervising restarts the count.
void ServiceClient::startSupervision(unsigned int milliseconds, ServiceTimeout timeout) {
    std::lock_guard<std::mutex> lock(supervisionMutex_);
    timeoutTimer_.stop();
    timeoutTimer_.setDuration(milliseconds);
    timeoutTimer_.setData(timeout);
    timeoutTimer_.start();
}

void ServiceClient::stopTimeoutTimer() {
    std::lock_guard<std::mutex> lock(supervisionMutex_);
    timeoutTimer_.stop();
}

// Takes the target's mutex after stopping the timer, so it waits for an expiry already running and
// every later one sees a null client.
void ServiceClient::endSupervision() {
    stopTimeoutTimer();
    std::lock_guard<std::mutex> lock(expiryTarget_->mutex);
    expiryTarget_->client = nullptr;
}

void ServiceClient::timerExpired(unsigned int /*timerId*/, ServiceTimeout timeout) {
    if (customTimeout(timeout)) {
        fireTimeout(timeout);
    }
}

// Reports only changes: INITIAL_SERVICE_TIMEOUT twice in a row fires once, and the same kind fires
// again only after resetTimeoutStatus or another kind is stored.
void ServiceClient::fireTimeout(ServiceTimeout timeout) {
    // One atomic step: of two concurrent reports of the same state only one passes.
    if (timeoutStatus_.exchange(timeout) == timeout) {
        return;
    }
    // Copied under the lock and called outside it, so a callback may replace the callbacks without
    // deadlocking.
    TimeoutCallback callback;
    {
        std::lock_guard<std::mutex> lock(callbackMutex_);
        callback = timeoutCallback_;
    }
    if (callback) {
        callback(ServiceTimeoutEvent{timeout, getServiceId(), getServiceServerIpAddress(), getServiceServerPort()});
    }
}

// Unlike timeouts, errors are not deduplicated: each call reaches the callback.
void ServiceClient::fireError(const TransactionId& id, ServiceErrorStatus status, ServiceMethodId methodId) {
    ErrorCallback callback;
    {
        std::lock_guard<std::mutex> lock(callbackMutex_);
        callback = errorCallback_;
    }
    if (callback) {
        callback(id, ServiceErrorEvent{status, getServiceId(), methodId, getServiceServerIpAddress(),
                                       getServiceServerPort()});
    }
}

void ServiceClient::fireImplausible(const TransactionId& id, ServiceImplausibleStatus status,
                                    ServiceMethodId methodId) {
    ImplausibleCallback callback;
    {
        std::lock_guard<std::mutex> lock(callbackMutex_);
        callback = implausibleCallback_;
    }
    if (callback) {
        callback(id, ServiceImplausibleEvent{status, getServiceId(), methodId, getServiceServerIpAddress(),
                                             getServiceServerPort()});
    }
}

// Lets the next timeout of any kind, even the last one reported, fire again.
void ServiceClient::resetTimeoutStatus() { timeoutStatus_ = ServiceTimeout::NO_INFORMATION; }

}  // namespace zd
