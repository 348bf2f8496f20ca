#include "Service/WebsocketSubsystem.h"

#include <Poco/Delegate.h>

#include "ApplicationServices.h"
#include "ServiceLog.h"

namespace Nubo {
namespace Service {

using Nubo::Net::WebsocketConnectionManager;

Poco::SharedPtr<WebsocketSubsystem> WebsocketSubsystem::create(Poco::SharedPtr<SubscriptionTrigger> trigger,
                                                               Poco::SharedPtr<ISubscriptionDelegateFactory> factory) {
    Poco::SharedPtr<WebsocketSubsystem> subsystem(new WebsocketSubsystem());
    if (!trigger.isNull() && factory.isNull()) {
        SERVICE_LOG(7, "Create WebsocketSubsystem with DefaultSubscriptionDelegateFactory");
        factory = new DefaultSubscriptionDelegateFactory(trigger.get());
    }
    subsystem->m_trigger = trigger;
    subsystem->m_factory = factory;
    return subsystem;
}

WebsocketSubsystem::~WebsocketSubsystem() {
    uninitializeSystem();
    // The manager's updater thread may be inside a fetch of the trigger (the
    // subscriptions hold it as a plain data source): the manager goes first,
    // and its destruction waits for that thread.
    m_manager.reset();
    m_factory.reset();
    m_trigger.reset();
}

bool WebsocketSubsystem::initializeSystem() {
    Poco::Mutex::ScopedLock lock(m_mutex);
    if (m_initialized) return true;
    ServiceLocator* locator = ApplicationServices::getLocator();
    if (locator->contains(&typeid(SubscriptionTrigger))) {
        throw Poco::AssertionViolationException("SubscriptionTrigger is already registered");
    }
    if (!m_trigger.isNull()) locator->insert(&typeid(SubscriptionTrigger), m_trigger);
    m_connections = locator->getService<WebsocketConnectionManager>();
    if (m_connections.isNull()) {
        m_connections = new WebsocketConnectionManager();
        locator->insert(&typeid(WebsocketConnectionManager), m_connections);
    }
    m_splitter = new Nubo::Net::WebsocketDataObjectSplitter();
    m_manager = new SubscriptionManager(m_surveillance);
    if (m_trigger.isNull()) {
        SERVICE_LOG(3, "Subscription subsystem is disabled.");
        return false;
    }
    m_trigger->initialise(*m_manager);
    m_processor = new WebSocketGenericRequestProcessor(m_manager.get(), m_factory);
    m_connections->socketDataAvailable += Poco::delegate(m_splitter.get(),
                                                         &Nubo::Net::WebsocketDataObjectSplitter::onDataBlockAvailable);
    m_connections->socketClosed += Poco::delegate(this, &WebsocketSubsystem::onSocketClosed);
    m_connections->socketReleased += Poco::delegate(this, &WebsocketSubsystem::onSocketReleased);
    m_splitter->socketDataAvailable +=
        Poco::delegate(m_processor.get(), &WebSocketGenericRequestProcessor::webSocketRequestReceived);
    m_initialized = true;
    return true;
}

void WebsocketSubsystem::uninitializeSystem() {
    SERVICE_LOG(8, "uninitializeSystem");
    Poco::Mutex::ScopedLock lock(m_mutex);
    if (!m_initialized) return;
    if (!m_splitter.isNull() && !m_connections.isNull() && !m_processor.isNull()) {
        m_splitter->socketDataAvailable -=
            Poco::delegate(m_processor.get(), &WebSocketGenericRequestProcessor::webSocketRequestReceived);
        m_connections->socketDataAvailable -=
            Poco::delegate(m_splitter.get(), &Nubo::Net::WebsocketDataObjectSplitter::onDataBlockAvailable);
        m_connections->socketClosed -= Poco::delegate(this, &WebsocketSubsystem::onSocketClosed);
        // Waits for a release being handled: the subscription manager stays
        // until then.
        m_connections->socketReleased -= Poco::delegate(this, &WebsocketSubsystem::onSocketReleased);
    }
    // May wait for work the trigger handed to the database worker; none of
    // it takes the mutex.
    if (!m_trigger.isNull()) m_trigger->deinitialise();
    m_connections.reset();
    m_splitter.reset();
    m_processor.reset();
    ServiceLocator* locator = ApplicationServices::getLocator();
    while (locator->erase(&typeid(WebsocketConnectionManager))) {
    }
    while (locator->erase(&typeid(SubscriptionTrigger))) {
    }
    m_initialized = false;
}

bool WebsocketSubsystem::isInitialized() const {
    Poco::Mutex::ScopedLock lock(m_mutex);
    return m_initialized;
}

void WebsocketSubsystem::onSocketClosed(const Nubo::Net::WebsocketEventPayload& payload) {
    if (payload.proxy == nullptr) return;
    try {
        SERVICE_LOG(6, "Closed websocket connection:" + payload.proxy->address().toString());
    } catch (const std::exception& e) {
        // The connection manager's threads serve every connection.
        SERVICE_LOG(3, std::string("WebsocketSubsystem::onSocketClosed failed: ") + e.what());
    }
}

void WebsocketSubsystem::onSocketReleased(const Nubo::Net::WebsocketEventPayload& payload) {
    if (payload.proxy == nullptr) return;
    // Without the mutex: `uninitializeSystem` holds it while it unhooks this
    // handler, which waits for a call in progress. The manager is replaced
    // only while the handler is unhooked.
    SubscriptionManager* manager = m_manager.get();
    if (manager == nullptr) {
        SERVICE_LOG(2, "WebsocketSubsystem::onSocketReleased: SubscriptionManager is not available!");
        return;
    }
    try {
        Nubo::Net::WebSocketProxy connection = *payload.proxy;
        manager->removeAllSubscriptions(connection);
    } catch (const std::exception& e) {
        SERVICE_LOG(3, std::string("Removing the subscriptions of a closed connection failed: ") + e.what());
    }
}

}  // namespace Service
}  // namespace Nubo
