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
    enum Type { SHUTDOWN = 0, DATA_AVAILABLE = 1, SOCKET_REMOVED = 2 };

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

/// A connection left the table. Queued behind every message of it that
/// waits for the worker, which lets go of the connection's bindings (when
/// asked to) and then raises `socketReleased`.
class WebsocketRemovedNotification : public WebsocketEventNotification {
public:
    WebsocketRemovedNotification(const WebSocketProxy& connection_, const std::string& reason_, bool unbind_)
        : WebsocketEventNotification(SOCKET_REMOVED, connection_.socket()),
          connection(connection_),
          reason(reason_),
          unbind(unbind_) {}

    WebSocketProxy connection;
    std::string reason;
    bool unbind;
};

}  // namespace Net
}  // namespace Nubo
