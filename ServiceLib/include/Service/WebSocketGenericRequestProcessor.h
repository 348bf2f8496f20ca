#pragma once
// Interprets the JSON frames NuBo clients send over their WebSocket
// connections: subscribe and unsubscribe, answered on the same connection.

#include <Poco/SharedPtr.h>

#include "Nubo/Net/WebsocketEvents.h"
#include "SubscriptionHandling/ISubscriptionDelegateFactory.h"
#include "SubscriptionHandling/SubscriptionManager.h"

namespace Nubo {
namespace Service {

/// Keeps no state between frames. Runs on the WebSocket connection
/// manager's worker thread, one frame after another; a failure while
/// handling one frame is logged (and answered when possible) and never
/// reaches the worker.
class WebSocketGenericRequestProcessor {
public:
    WebSocketGenericRequestProcessor(SubscriptionManager* manager,
                                     const Poco::SharedPtr<ISubscriptionDelegateFactory>& factory);

    void webSocketRequestReceived(const Nubo::Net::WebsocketDataEventPayload& payload);
    /// The new subscription, or empty when it was refused (and answered).
    SubscriptionObjectPtr subscribe(const Nubo::Net::WebsocketDataEventPayload& payload,
                                    Nubo::Command::WebSocketRequestObject& request);

private:
    void handle(Nubo::Net::WebSocketProxy& connection, const std::string& text);
    void start(Nubo::Net::WebSocketProxy& connection, Nubo::Command::WebSocketRequestObject& request,
               const SubscriptionObjectPtr& subscription);
    void unsubscribe(Nubo::Net::WebSocketProxy& connection, Nubo::Command::WebSocketRequestObject& request,
                     const std::string& text);

    SubscriptionManager* m_manager;
    Poco::SharedPtr<ISubscriptionDelegateFactory> m_factory;
};

}  // namespace Service
}  // namespace Nubo
