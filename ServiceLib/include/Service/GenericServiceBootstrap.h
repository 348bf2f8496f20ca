#pragma once
// Starts and stops the NuBo side of an application: the client connection
// table, the WebSocket subsystem with its subscriptions, and an error handler
// for exceptions that escape Poco threads.

#include <memory>

#include <Poco/BasicEvent.h>
#include <Poco/SharedPtr.h>

#include "Nubo/Net/ClientConnectionManager.h"
#include "Nubo/Util/SimpleErrorHandler.h"
#include "Service/WebsocketSubsystem.h"
#include "SubscriptionHandling/SubscriptionTrigger.h"

namespace Nubo {
namespace Service {

/// Announces start and stop; published in the root locator so any component
/// can listen without knowing the bootstrap. The sender is the bootstrap.
class ServiceNotifications {
public:
    Poco::BasicEvent<void> serviceStarted;
    Poco::BasicEvent<void> serviceStopping;
};

/// Everything specific to a service (database, HTTP servers, registration)
/// is the subclass's, in the hooks. `startup`, `shutdown` and the destructor
/// run on one thread of the application. A subclass calls `shutdown` in its
/// own destructor: the hooks cannot run from this class's destructor.
class GenericServiceBootstrap {
public:
    GenericServiceBootstrap();
    virtual ~GenericServiceBootstrap();

    GenericServiceBootstrap(const GenericServiceBootstrap&) = delete;
    GenericServiceBootstrap& operator=(const GenericServiceBootstrap&) = delete;

    /// Throws when the subclass provides no subscription trigger or the
    /// WebSocket subsystem cannot be initialized.
    bool startup();
    /// True when stopped (also when never started); false when
    /// `shutdownImpl` failed.
    bool shutdown();

    Poco::SharedPtr<ServiceNotifications> getNotifications() const { return m_notifications; }
    Poco::SharedPtr<WebsocketSubsystem> getWebsocketSubsystem() const { return m_subsystem; }
    bool isStarted() const { return m_started; }

protected:
    virtual bool startupImpl() = 0;
    virtual bool shutdownImpl() = 0;
    virtual Poco::SharedPtr<SubscriptionTrigger> createSubscriptionInterface() = 0;
    virtual Poco::SharedPtr<Nubo::Net::ClientConnectionManager> createClientConnectionManager();

private:
    void restoreDefaultErrorHandler();

    bool m_started = false;
    Poco::SharedPtr<WebsocketSubsystem> m_subsystem;
    Poco::SharedPtr<ServiceNotifications> m_notifications;
    std::unique_ptr<Nubo::Util::SimpleErrorHandler> m_errorHandler;
};

}  // namespace Service
}  // namespace Nubo
