#pragma once
// What the clients of notified services share: life cycle, discovery of the
// service, ownership of its proxy, supervision of its availability and the
// checked hand-over of received samples to the client's base class.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "ac/com/cpp_binding/types.h"
#include "hora/client/ServiceDiscovery.h"
#include "hora/client/SetRequestChannel.h"
#include "zd/ServiceStatusTypes.h"
#include "zd/log/LogLevel.h"

namespace hora {
namespace client {

/// The texts by which a client names itself in its log records.
struct ClientTexts {
    /// Written before the number of handles ("Service handles changed: Rtd2").
    const char* handlesChanged;
    const char* handlesGone;
    /// Source path and lines written after a caught exception of a receive handler.
    const char* sourcePath;
    int systemErrorLine;
    int exceptionLine;
    int unknownErrorLine;
};

/// One notified field of proxy P: where it is, what it is called in the log
/// texts ("TimemasterSynch/Time") and whether its check looks at the
/// subscription state (otherwise its processing does).
template <class P, class Field>
struct NotifiedField {
    Field P::*member;
    const char* name;
    bool stateInCheck;
};

/// `Base` is the client's base class (on zd::ServiceClient), `S` the service,
/// `P` its proxy. The proxy is built from the first handle found and kept
/// for the client's life: a later handle list never replaces it.
///
/// Lock order: the proxy lock, then the base class's data lock. The proxy is
/// never destroyed under the proxy lock, because its destruction waits for
/// receive handlers that may be waiting for that lock.
///
/// Threading: life-cycle operations are serialised, because an owner may call
/// them from more than one thread (the core starts the navigation client from
/// its own start and from the time master's availability report, which comes
/// on a timer thread); `foundService` on
/// the search's strand; receive handlers on the fields' strands;
/// `customTimeout` on a timer worker. Always owned by a shared pointer (the
/// search reaches the client through a weak reference).
template <class Base, class S, class P>
class SubscribingClient : public Base, public std::enable_shared_from_this<SubscribingClient<Base, S, P>> {
public:
    using Handle = typename ServiceDiscovery<S>::Handle;

    explicit SubscribingClient(const ClientTexts& texts) : texts_(texts) {}

    ~SubscribingClient() override {
        // customTimeout uses members of this class: no expiry may run once
        // they start to go.
        this->endSupervision();
        releaseProxy();
    }

    bool initialize() override {
        std::lock_guard<std::recursive_mutex> lifecycle(lifecycleMutex_);
        if (this->getStatus() != zd::Service::STATUS_CREATED) return false;
        this->resetDataStates();
        this->setStatus(zd::Service::STATUS_INITIALIZED);
        return true;
    }

    bool start() override {
        std::lock_guard<std::recursive_mutex> lifecycle(lifecycleMutex_);
        const auto status = this->getStatus();
        if (status != zd::Service::STATUS_INITIALIZED && status != zd::Service::STATUS_STOPPED) return false;
        startFindService();
        this->setStatus(zd::Service::STATUS_RUNNING);
        return true;
    }

    bool stop() override {
        std::lock_guard<std::recursive_mutex> lifecycle(lifecycleMutex_);
        if (this->getStatus() != zd::Service::STATUS_RUNNING) return false;
        this->stopTimeoutTimer();
        this->unsubscribeToFields();
        stopFindService();
        this->setStatus(zd::Service::STATUS_STOPPED);
        return true;
    }

    bool reinitialize() override {
        std::lock_guard<std::recursive_mutex> lifecycle(lifecycleMutex_);
        if (this->getStatus() != zd::Service::STATUS_STOPPED) return false;
        resetOpenRequest();
        this->resetDataValues();
        this->resetDataStates();
        this->setStatus(zd::Service::STATUS_INITIALIZED);
        this->resetTimeoutStatus();
        return true;
    }

    bool shutdown() override {
        std::lock_guard<std::recursive_mutex> lifecycle(lifecycleMutex_);
        const auto status = this->getStatus();
        if (status != zd::Service::STATUS_INITIALIZED && status != zd::Service::STATUS_STOPPED) return false;
        releaseProxy();
        this->setTimeoutCallback(nullptr);
        this->setImplausibleCallback(nullptr);
        this->setErrorCallback(nullptr);
        this->clearDataCallbacks();
        resetOpenRequest();
        this->setStatus(zd::Service::STATUS_CREATED);
        return true;
    }

    /// Vetoes an expiry while the service is available; otherwise forgets the
    /// received data and the method states before the expiry is reported.
    bool customTimeout(zd::ServiceTimeout timeout) override {
        if (timeout != zd::ServiceTimeout::INITIAL_SERVICE_TIMEOUT &&
            timeout != zd::ServiceTimeout::GENERAL_SERVICE_TIMEOUT) {
            return true;
        }
        std::lock_guard<std::mutex> lock(proxyMutex_);
        if (serviceAvailable_) return false;
        this->resetDataValues();
        this->resetDataStates();
        return true;
    }

    virtual void startFindService() {
        {
            // A service that went away while the client was stopped must be
            // reported again: the flag from before the stop no longer holds.
            std::lock_guard<std::mutex> lock(proxyMutex_);
            serviceAvailable_ = false;
        }
        this->startInitialTimeoutTimer();
        std::weak_ptr<SubscribingClient> weak = this->weak_from_this();
        discovery_.start([weak](std::vector<Handle> handles) {
            if (auto self = weak.lock()) self->foundService(std::move(handles));
        });
    }

    virtual void stopFindService() {
        this->stopTimeoutTimer();
        discovery_.stop();
    }

    virtual void foundService(std::vector<Handle> handles) {
        {
            std::lock_guard<std::mutex> lock(proxyMutex_);
            if (this->LogEnabled(zd::log::LogLevel::VERBOSE)) {
                this->LogVerbose() << texts_.handlesChanged << handles.size();
            }
            if (handles.empty()) {
                if (!proxy_) return;
                if (this->LogEnabled(zd::log::LogLevel::VERBOSE)) this->LogVerbose() << texts_.handlesGone;
                this->startGeneralTimeoutTimer();
                serviceAvailable_ = false;
                return;
            }
            this->stopTimeoutTimer();
            this->fireTimeout(zd::ServiceTimeout::SERVICE_AVAILABLE);
            if (!proxy_) proxy_ = std::make_unique<P>(handles.front());
            serviceAvailable_ = true;
        }
        this->subscribeToFields();
    }

    /// For tests and the owner: whether a proxy exists.
    bool hasProxy() {
        std::lock_guard<std::mutex> lock(proxyMutex_);
        return proxy_ != nullptr;
    }

protected:
    /// Takes the proxy out under the lock and destroys it after unlocking;
    /// waits for the fields' running receive handlers. A derived client calls
    /// it first in its destructor, before the members its handlers use go.
    void releaseProxy() {
        std::unique_ptr<P> gone;
        {
            std::lock_guard<std::mutex> lock(proxyMutex_);
            gone = std::move(proxy_);
        }
    }

    /// Drops the open SET requests (clients without SET requests have none).
    virtual void resetOpenRequest() {}

    /// Sets the receive handler and subscribes the field (newest sample,
    /// one slot) unless the platform reports it subscribed or pending.
    /// Caller holds the proxy lock and a proxy exists.
    template <class Field, class Handler>
    void subscribeField(Field& field, Handler handler) {
        if (field.GetSubscriptionState() != ac::com::cpp_binding::Subscription_state::not_subscribed) return;
        field.notifier().set_receive_handler(std::move(handler));
        field.Subscribe(ac::com::cpp_binding::Event_cache_update_policy::replace, 1);
    }

    /// Unsubscribes a subscribed or pending field. Caller holds the proxy lock.
    template <class Field>
    static void unsubscribeField(Field& field) {
        if (field.GetSubscriptionState() != ac::com::cpp_binding::Subscription_state::not_subscribed) {
            field.Unsubscribe();
        }
    }

    /// Runs a receive handler's steps; nothing escapes: whatever they throw
    /// is logged with the client's source path and line.
    template <class Steps>
    void guarded(Steps steps) {
        try {
            steps();
        } catch (const std::system_error& e) {
            if (this->LogEnabled(zd::log::LogLevel::ERROR)) {
                this->LogError() << "Caught system_error: " << e.what() << " File:" << texts_.sourcePath
                                 << " Line:" << texts_.systemErrorLine;
            }
        } catch (const std::exception& e) {
            if (this->LogEnabled(zd::log::LogLevel::ERROR)) {
                this->LogError() << "Caught exception: " << e.what() << " File:" << texts_.sourcePath
                                 << " Line:" << texts_.exceptionLine;
            }
        } catch (...) {
            if (this->LogEnabled(zd::log::LogLevel::ERROR)) {
                this->LogError() << "Caught unknown error: " << " File:" << texts_.sourcePath
                                 << " Line:" << texts_.unknownErrorLine;
            }
        }
    }

    /// The check of a notification: true when a new sample is in the cache.
    template <class Field>
    bool checkField(const NotifiedField<P, Field>& field) {
        std::lock_guard<std::mutex> lock(proxyMutex_);
        if (!proxy_) {
            warn("Update discarded: ", field.name, " received update  without a valid proxy!");
            return false;
        }
        auto& member = (*proxy_).*(field.member);
        if (!member.notifier().update_cache()) {
            warn("Update discarded: ", field.name, " received an empty update!");
            return false;
        }
        if (field.stateInCheck) warnIfNotSubscribed(member, field.name);
        return true;
    }

    /// The processing of the cached sample: each record converted with
    /// `convert` into `conversion` (emptied again afterwards, also on a
    /// failure), `print` called per converted record, the list handed to
    /// `update` of the base class.
    template <class Field, class Internal, class Convert, class Print>
    void processField(const NotifiedField<P, Field>& field, std::vector<Internal>& conversion, Convert convert,
                      bool (Base::*update)(std::vector<Internal>&), Print print) {
        std::lock_guard<std::mutex> lock(proxyMutex_);
        // The proxy may have gone between the check and now (shutdown).
        if (!proxy_) {
            warn("Update discarded: ", field.name, " received update  without a valid proxy!");
            return;
        }
        auto& member = (*proxy_).*(field.member);
        if (!field.stateInCheck) warnIfNotSubscribed(member, field.name);
        const auto cache = member.notifier().cache();
        if (cache.empty() || !cache.back()) {
            warn("Update discarded: ", field.name,
                 " received update but it contained invalid values! (Empty vector or null pointer)");
            return;
        }
        struct Emptied {
            std::vector<Internal>& list;
            ~Emptied() { list.clear(); }
        } emptied{conversion};
        const auto& sample = *cache.back();
        conversion.reserve(sample.size());
        for (const auto& record : sample) {
            conversion.push_back(convert(record));
            print(*this, conversion.back());
        }
        if (!(static_cast<Base&>(*this).*update)(conversion) && this->LogEnabled(zd::log::LogLevel::VERBOSE)) {
            this->LogVerbose() << "Update discarded: No modification of converted " << field.name << " detected.";
        }
    }

    /// Sends a SET of `field` through `channel` under the proxy lock and
    /// reports its outcome as the error status of `method`; empty when there
    /// is no proxy (nothing is sent or reported then). The answer and time-out
    /// reach `onAnswer` and `onTimeout` of `Derived` only while it exists.
    template <class Derived, class Internal, class External, class SetField>
    std::optional<SendOutcome> sendSet(
        SetRequestChannel<Internal, External>& channel, SetField P::*field, zd::ServiceMethodId method,
        void (Derived::*onAnswer)(const zd::ServiceRequestId&, const zd::TransactionId&,
                                  eb::com::Future<std::vector<External>>),
        void (Derived::*onTimeout)(const zd::ServiceRequestId&, const zd::TransactionId&),
        const std::vector<Internal>& values, std::chrono::milliseconds timeout, zd::TransactionId tid,
        typename SetRequestChannel<Internal, External>::Callback callback, std::atomic<std::uint16_t>& counter) {
        std::lock_guard<std::mutex> lock(proxyMutex_);
        if (!proxy_) return std::nullopt;
        std::weak_ptr<Derived> weak = std::static_pointer_cast<Derived>(this->weak_from_this().lock());
        auto& setter = (*proxy_).*field;
        return channel.send(
            values, timeout, tid, std::move(callback), [&setter](const std::vector<External>& v) { return setter.Set(v); },
            [weak, onAnswer](zd::ServiceRequestId id, zd::TransactionId t, eb::com::Future<std::vector<External>> a) {
                if (auto self = weak.lock()) ((*self).*onAnswer)(id, t, std::move(a));
            },
            [weak, onTimeout](zd::ServiceRequestId id, zd::TransactionId t) {
                if (auto self = weak.lock()) ((*self).*onTimeout)(id, t);
            },
            counter, this->getRequestTimer(), *this, reporter(method));
    }

    /// The report of a SET method's outcome to the base class.
    std::function<void(const zd::TransactionId&, zd::ServiceErrorStatus)> reporter(zd::ServiceMethodId method) {
        return [this, method](const zd::TransactionId& tid, zd::ServiceErrorStatus status) {
            this->updateErrorStatus(tid, status, method, false);
        };
    }

    std::recursive_mutex lifecycleMutex_;
    std::mutex proxyMutex_;
    std::unique_ptr<P> proxy_;

private:
    template <class Member>
    void warnIfNotSubscribed(Member& member, const char* name) {
        if (member.GetSubscriptionState() == ac::com::cpp_binding::Subscription_state::not_subscribed) {
            warn("", name, " received update while not subscribed. Update will be processed.");
        }
    }

    void warn(const char* before, const char* name, const char* after) {
        if (this->LogEnabled(zd::log::LogLevel::WARN)) this->LogWarn() << before << name << after;
    }

    const ClientTexts texts_;
    bool serviceAvailable_ = false;  // under proxyMutex_
    ServiceDiscovery<S> discovery_;
};

/// No printing of converted records.
struct NoPrint {
    template <class Client, class Record>
    void operator()(Client&, const Record&) const {}
};

}  // namespace client
}  // namespace hora
