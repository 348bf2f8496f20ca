/*
 * Starts and stops a service around a WebSocket subsystem. startup finds or creates a shared
 * client connection manager in the application's locator, builds the subsystem from the subclass's
 * subscription trigger, installs its own error handler only over Poco's default, then runs the
 * subclass's startupImpl; a failed start undoes these steps. shutdown notifies listeners and
 * reverses them. The destructor stops whatever remains started when shutdown was not called.
 */
#include "Service/GenericServiceBootstrap.h"

#include <Poco/ErrorHandler.h>
#include <Poco/Timestamp.h>

#include "ApplicationServices.h"
#include "Nubo/Timestamp.h"
#include "ServiceLog.h"

namespace Nubo {
namespace Service {

using Nubo::Net::ClientConnectionManager;

namespace {

/// Reaches Poco's own handler, the one installed before anyone sets another.
struct PocoDefaultHandler : Poco::ErrorHandler {
    // defaultHandler is a protected static of Poco::ErrorHandler, reachable only through a derived
    // type.
    static Poco::ErrorHandler* get() { return defaultHandler(); }
};

Poco::ErrorHandler* pocoDefaultHandler() { return PocoDefaultHandler::get(); }

}  // namespace

GenericServiceBootstrap::GenericServiceBootstrap() : m_notifications(new ServiceNotifications()) {
    ServiceLocator* locator = ApplicationServices::getLocator();
    // Registers the notifications only when the locator does not already hold this same object.
    if (locator != nullptr && locator->getService<ServiceNotifications>() != m_notifications) {
        locator->insert(&typeid(ServiceNotifications), m_notifications);
    }
    Nubo::Timestamp::initSystemTime(Poco::Timestamp());
}

GenericServiceBootstrap::~GenericServiceBootstrap() {
    // The subclass is gone by now: its hooks cannot be called from here (a
    // subclass stops its own parts with `shutdown` in its destructor). What
    // this class started goes; the subsystem unhooks itself from the shared
    // connection manager when it is released.
    if (m_started) {
        SERVICE_LOG(4, "Service released while started; stopping the WebSocket subsystem only");
        if (!m_subsystem.isNull()) m_subsystem->uninitializeSystem();
        m_started = false;
    }
    // Restores Poco's default only while this object's handler is still current; a handler set
    // later by someone else stays.
    if (m_errorHandler && Poco::ErrorHandler::get() == m_errorHandler.get()) restoreDefaultErrorHandler();
    m_errorHandler.reset();
    ServiceLocator* locator = ApplicationServices::getLocator();
    if (locator != nullptr) {
        // Loops until erase removes nothing, so every registration of the type is dropped.
        while (locator->erase(&typeid(ServiceNotifications))) {
        }
    }
    m_notifications.reset();
    m_subsystem.reset();
}

Poco::SharedPtr<ClientConnectionManager> GenericServiceBootstrap::createClientConnectionManager() {
    return new ClientConnectionManager();
}

void GenericServiceBootstrap::restoreDefaultErrorHandler() { Poco::ErrorHandler::set(pocoDefaultHandler()); }

bool GenericServiceBootstrap::startup() {
    ServiceLocator* locator = ApplicationServices::getLocator();
    Poco::SharedPtr<ClientConnectionManager> clients =
        locator != nullptr ? locator->getService<ClientConnectionManager>() : Poco::SharedPtr<ClientConnectionManager>();
    if (clients.isNull()) {
        clients = createClientConnectionManager();
        if (locator != nullptr) locator->insert(&typeid(ClientConnectionManager), clients);
    }
    // A subsystem is built only when none is held; after a failed start or a shutdown it is null,
    // so a fresh one is made.
    if (m_subsystem.isNull()) {
        Poco::SharedPtr<SubscriptionTrigger> trigger = createSubscriptionInterface();
        if (trigger.isNull()) {
            SERVICE_LOG(2, "Unable to start service without SubscriptionInterface");
            throw Poco::AssertionViolationException("No subscription interface provided");
        }
        m_subsystem = WebsocketSubsystem::create(trigger, Poco::SharedPtr<ISubscriptionDelegateFactory>());
    }
    m_subsystem->initializeSystem();
    // A handler the application set itself is left in place.
    if (Poco::ErrorHandler::get() == pocoDefaultHandler()) {
        if (!m_errorHandler) m_errorHandler.reset(new Nubo::Util::SimpleErrorHandler());
        Poco::ErrorHandler::set(m_errorHandler.get());
    }
    if (startupImpl()) {
        m_notifications->serviceStarted.notify(this);
        m_started = true;
        return true;
    }
    // The subclass's shutdownImpl runs even though its startupImpl failed; then the subsystem is
    // stopped and dropped.
    shutdownImpl();
    m_subsystem->uninitializeSystem();
    m_subsystem.reset();
    if (m_errorHandler && Poco::ErrorHandler::get() == m_errorHandler.get()) restoreDefaultErrorHandler();
    SERVICE_LOG(3, "Service startup failed");
    return false;
}

bool GenericServiceBootstrap::shutdown() {
    if (!m_started) return true;
    m_notifications->serviceStopping.notify(this);
    // On failure the subsystem keeps running and m_started stays true, so shutdown can be called
    // again.
    if (!shutdownImpl()) {
        SERVICE_LOG(3, "Service shutdown failed");
        return false;
    }
    if (!m_subsystem.isNull()) {
        m_subsystem->uninitializeSystem();
        m_subsystem.reset();
    }
    ServiceLocator* locator = ApplicationServices::getLocator();
    if (locator != nullptr) {
        // The connection manager leaves the locator even when startup found it there rather than
        // creating it.
        while (locator->erase(&typeid(ClientConnectionManager))) {
        }
    }
    m_started = false;
    return true;
}

}  // namespace Service
}  // namespace Nubo
