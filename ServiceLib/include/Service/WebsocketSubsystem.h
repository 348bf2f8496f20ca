#pragma once
// The WebSocket side of a NuBo service: subscription manager, frame
// splitter and request processor, wired to the process's WebSocket
// connection manager.

#include <memory>

#include <Poco/Mutex.h>
#include <Poco/SharedPtr.h>

#include "Nubo/Net/WebsocketConnectionManager.h"
#include "Nubo/Net/WebsocketDataObjectSplitter.h"
#include "Service/WebSocketGenericRequestProcessor.h"
#include "SubscriptionHandling/ISubscriptionDelegateFactory.h"
#include "SubscriptionHandling/SubscriptionManager.h"
#include "SubscriptionHandling/SubscriptionSurveillance.h"
#include "SubscriptionHandling/SubscriptionTrigger.h"

namespace Nubo {
namespace Service {

/// One subsystem per process may be initialized at a time (the subscription
/// trigger and the connection manager are published in the root locator).
///
/// Threading: initialization, uninitialization and `isInitialized` run on
/// the thread that starts and stops the service and are serialized by the
/// mutex; `onSocketClosed`, `onSocketReleased` and the request processor run
/// on the connection manager's threads.
class WebsocketSubsystem {
public:
    /// Without a factory, one that hands out the trigger.
    static Poco::SharedPtr<WebsocketSubsystem> create(Poco::SharedPtr<SubscriptionTrigger> trigger,
                                                      Poco::SharedPtr<ISubscriptionDelegateFactory> factory);

    /// Unhooks itself from the shared connection manager when it is still
    /// initialized, so the manager never calls into released objects.
    ~WebsocketSubsystem();

    WebsocketSubsystem(const WebsocketSubsystem&) = delete;
    WebsocketSubsystem& operator=(const WebsocketSubsystem&) = delete;

    /// True when initialized (also already); false without a trigger. Throws
    /// `Poco::AssertionViolationException` when the root locator holds a
    /// subscription trigger already.
    bool initializeSystem();
    void uninitializeSystem();
    bool isInitialized() const;
    /// Logs the closed connection; never throws.
    void onSocketClosed(const Nubo::Net::WebsocketEventPayload& payload);
    /// Drops the released connection's subscriptions, on the connection
    /// manager's worker after the last of the connection's messages: a
    /// subscribe that message made goes as well. Never throws.
    void onSocketReleased(const Nubo::Net::WebsocketEventPayload& payload);

    Poco::SharedPtr<SubscriptionManager> getSubscriptionManager() const { return m_manager; }
    Poco::SharedPtr<Nubo::Net::WebsocketConnectionManager> getConnectionManager() const { return m_connections; }

private:
    WebsocketSubsystem() = default;

    Poco::SharedPtr<Nubo::Net::WebsocketConnectionManager> m_connections;
    Poco::SharedPtr<Nubo::Net::WebsocketDataObjectSplitter> m_splitter;
    Poco::SharedPtr<WebSocketGenericRequestProcessor> m_processor;
    Poco::SharedPtr<ISubscriptionDelegateFactory> m_factory;
    Poco::SharedPtr<SubscriptionTrigger> m_trigger;
    Poco::SharedPtr<SubscriptionManager> m_manager;
    /// Watches the on-change subscriptions of every manager this subsystem
    /// makes; shared with them, so it outlives each.
    std::shared_ptr<SubscriptionSurveillance> m_surveillance = std::make_shared<SubscriptionSurveillance>();
    mutable Poco::Mutex m_mutex;
    bool m_initialized = false;
};

}  // namespace Service
}  // namespace Nubo
