#pragma once
// The handle by which the rest of the system names one WebSocket connection.

#include <functional>
#include <memory>
#include <string>

#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/WebSocket.h>
#include <Poco/SharedPtr.h>

namespace Nubo {
namespace Net {

class WebsocketConnectionManager;
struct WebsocketManagerLink;

/// Shares the connection's WebSocket object and holds the manager weakly:
/// once the manager is gone, `write` and `shutdown` do nothing. Two proxies
/// are the same connection when they hold the same WebSocket object.
/// Holding a proxy does not keep the connection open. Copies may be used on
/// any thread.
class WebSocketProxy {
public:
    WebSocketProxy(const Poco::SharedPtr<Poco::Net::WebSocket>& socket, WebsocketConnectionManager* manager);
    WebSocketProxy(const WebSocketProxy& other);
    WebSocketProxy& operator=(const WebSocketProxy& other);
    ~WebSocketProxy();

    Poco::Net::SocketAddress address() const;
    Poco::Net::SocketAddress peerAddress() const;

    /// Queues `text` as one final text frame. Throws
    /// `Poco::NullPointerException` without a socket.
    void write(const std::string& text) const;
    /// Closes and removes the connection; false when it is not (or no longer)
    /// managed. What is still queued for it is dropped: frames `write`
    /// queued that have not gone out yet never reach the peer (the close
    /// frame does not wait for them).
    bool shutdown();
    /// True once the manager no longer holds the connection, or is gone;
    /// false for a proxy made without a manager.
    bool isRemoved() const;
    /// For a subscriber of the manager's data event, while it handles a
    /// message of this connection: leaves `rest` of that message for later
    /// (`WebsocketConnectionManager::continueLater`). False, with nothing
    /// kept, when the manager cannot take it (another thread, a removed
    /// connection, no manager).
    bool continueLater(std::function<bool()> rest) const;
    /// Runs `task` on the manager's timer thread `delayMs` from now
    /// (`WebsocketConnectionManager::runAfter`); false, with nothing kept,
    /// without a manager.
    bool runAfter(long delayMs, std::function<void()> task) const;

    bool operator<(const WebSocketProxy& other) const;
    bool operator==(const WebSocketProxy& other) const;
    /// Same socket implementation; throws `Poco::NullPointerException`
    /// without a socket.
    bool operator==(const Poco::Net::WebSocket& socket) const;

    const Poco::SharedPtr<Poco::Net::WebSocket>& socket() const { return m_socket; }

private:
    Poco::SharedPtr<Poco::Net::WebSocket> m_socket;
    std::weak_ptr<WebsocketManagerLink> m_manager;
    bool m_managed = false;
    Poco::Net::SocketAddress m_address;
    Poco::Net::SocketAddress m_peerAddress;
};

}  // namespace Net
}  // namespace Nubo
