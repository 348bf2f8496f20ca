#pragma once
// The notifications that feed the WebSocket manager's worker thread.

#include <string>

#include <Poco/Net/WebSocket.h>
#include <Poco/Notification.h>
#include <Poco/SharedPtr.h>

#include "Nubo/Net/WebsocketConnectionManager.h"

namespace Nubo {
namespace Net {

class WebsocketEventNotification : public Poco::Notification {
public:
    enum Type { SHUTDOWN = 0, DATA_AVAILABLE = 1, SOCKET_REMOVED = 2, RESUME = 3 };

    explicit WebsocketEventNotification(int type_,
                                        const Poco::SharedPtr<Poco::Net::WebSocket>& socket_ = nullptr)
        : type(type_), socket(socket_) {}

    int type;
    Poco::SharedPtr<Poco::Net::WebSocket> socket;
};

class WebSocketDataReceivedNotification : public WebsocketEventNotification {
public:
    WebSocketDataReceivedNotification(const Poco::SharedPtr<WebsocketConnectionManager::WebsocketData>& connection_,
                                      const std::string& data_, int flags_)
        : WebsocketEventNotification(DATA_AVAILABLE), connection(connection_), data(data_), flags(flags_) {}

    Poco::SharedPtr<WebsocketConnectionManager::WebsocketData> connection;
    std::string data;
    int flags;
};

/// A connection left the table. Queued ahead of the messages that wait for
/// the worker (those of the connection are dropped), which raises
/// `socketReleased` once it is done with the message it is raising.
class WebsocketRemovedNotification : public WebsocketEventNotification {
public:
    WebsocketRemovedNotification(const WebSocketProxy& connection_, const std::string& reason_,
                                 const Poco::SharedPtr<WebsocketConnectionManager::WebsocketData>& data_)
        : WebsocketEventNotification(SOCKET_REMOVED, connection_.socket()),
          connection(connection_),
          reason(reason_),
          data(data_) {}

    WebSocketProxy connection;
    std::string reason;
    /// Whose deferred work is dropped.
    Poco::SharedPtr<WebsocketConnectionManager::WebsocketData> data;
};

/// The worker is to serve the next piece of a connection's deferred work:
/// the rest of a message, or the next message that waits behind it.
class WebsocketResumeNotification : public WebsocketEventNotification {
public:
    explicit WebsocketResumeNotification(const Poco::SharedPtr<WebsocketConnectionManager::WebsocketData>& connection_)
        : WebsocketEventNotification(RESUME), connection(connection_) {}

    Poco::SharedPtr<WebsocketConnectionManager::WebsocketData> connection;
};

}  // namespace Net
}  // namespace Nubo
