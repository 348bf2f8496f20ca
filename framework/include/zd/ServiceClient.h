#pragma once
// Base of every consumed service: supervision of the remote service's
// availability and the time-out, error and implausible events its owner gets.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "zd/DataTimer.h"
#include "zd/Service.h"
#include "zd/ServiceEvents.h"
#include "zd/ServiceStatusTypes.h"
#include "zd/StartAndForgetTimer.h"
#include "zd/TimerManagerBase.h"
#include "zd/TransactionId.h"

namespace zd {

/// A derived client drives the supervision: it starts the initial time-out
/// when discovery begins, stops it and fires SERVICE_AVAILABLE when the
/// service is found, starts the general time-out when the service disappears
/// and stops the supervision when discovery stops. An expiry reports
/// INITIAL_SERVICE_TIMEOUT or GENERAL_SERVICE_TIMEOUT unless customTimeout
/// vetoes it. A time-out state is reported once per change; errors and
/// implausible data every time they are fired.
///
/// Threading: callbacks and durations are set during set-up, before events
/// can be raised. Events are raised on the thread that fires them: expiries
/// on a thread-pool worker, the others on the derived client's threads. No
/// lock of this class is held while a callback runs, so callbacks must only
/// hand the event over. A derived client stops its supervision before it is
/// destroyed.
class ServiceClient : public Service {
public:
    using TimeoutCallback = std::function<void(const ServiceTimeoutEvent&)>;
    using ErrorCallback = std::function<void(const TransactionId&, const ServiceErrorEvent&)>;
    using ImplausibleCallback = std::function<void(const TransactionId&, const ServiceImplausibleEvent&)>;

    ServiceClient();
    explicit ServiceClient(std::shared_ptr<TimerManagerBase> manager);
    ~ServiceClient() override;
    ServiceClient(const ServiceClient&) = delete;
    ServiceClient& operator=(const ServiceClient&) = delete;

    /// Used by the supervision and offered to derived clients' request timers.
    virtual void setTimerManager(std::shared_ptr<TimerManagerBase> manager);
    /// Asked at each expiry of the supervision; false vetoes the report. A
    /// derived client may clear its data here first.
    virtual bool customTimeout(ServiceTimeout timeout);

    /// Durations in milliseconds, 0 until set; used from the next start of the supervision.
    void setInitialServiceTimeout(unsigned int milliseconds);
    void setGeneralServiceTimeout(unsigned int milliseconds);

    /// Each replaces the previous callback; an empty one drops the events.
    void setTimeoutCallback(TimeoutCallback callback);
    void setErrorCallback(ErrorCallback callback);
    void setImplausibleCallback(ImplausibleCallback callback);

    ServiceTimeout getTimeoutStatus() const;

protected:
    /// Abandon a running supervision and start the initial (general) one.
    /// Throw std::runtime_error("TimerManager not set") without a timer manager.
    void startInitialTimeoutTimer();
    void startGeneralTimeoutTimer();
    void stopTimeoutTimer();
    /// Stops the supervision and waits for an expiry that is running; no
    /// expiry reaches this client afterwards. A derived client whose
    /// customTimeout uses its own members calls this first in its destructor,
    /// since those members are gone before this base's destructor runs.
    /// Never call it from inside customTimeout.
    void endSupervision();

    /// Reports `timeout` unless it is already the current time-out state.
    void fireTimeout(ServiceTimeout timeout);
    void fireError(const TransactionId& id, ServiceErrorStatus status, ServiceMethodId methodId);
    void fireImplausible(const TransactionId& id, ServiceImplausibleStatus status, ServiceMethodId methodId);

    /// Target of the supervision timer: reports `timeout` unless customTimeout vetoes it.
    void timerExpired(unsigned int timerId, ServiceTimeout timeout);

    /// Back to NO_INFORMATION without an event (a derived client's reinitialize).
    void resetTimeoutStatus();

    /// One-shot timers for the time-outs of a derived client's requests.
    StartAndForgetTimer& getRequestTimer() { return requestTimer_; }

private:
    struct ExpiryTarget;

    void startSupervision(unsigned int milliseconds, ServiceTimeout timeout);

    // An expiry may already be on its way to a pool worker when the client is
    // destroyed; it reaches the client only through this shared target.
    std::shared_ptr<ExpiryTarget> expiryTarget_;
    DataTimer<ServiceTimeout> timeoutTimer_;
    StartAndForgetTimer requestTimer_;
    std::atomic<unsigned int> initialServiceTimeout_{0};
    std::atomic<unsigned int> generalServiceTimeout_{0};
    std::shared_ptr<TimerManagerBase> timerManager_;
    std::mutex supervisionMutex_;  // one start or stop of the supervision at a time
    mutable std::mutex callbackMutex_;
    TimeoutCallback timeoutCallback_;
    ErrorCallback errorCallback_;
    ImplausibleCallback implausibleCallback_;
    std::atomic<ServiceTimeout> timeoutStatus_{ServiceTimeout::NO_INFORMATION};
};

}  // namespace zd
