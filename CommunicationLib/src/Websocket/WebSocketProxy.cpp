/*
 * A copyable handle to a WebSocket that reaches its manager through a shared link, held weakly.
 * Every call takes the link's read lock and checks that the manager is still set; the manager's
 * destructor clears it under the write lock, so no call runs into a destroyed manager. The
 * addresses are cached at construction. Proxies compare by socket identity.
 */
#include "Nubo/Net/WebSocketProxy.h"

#include "NetLog.h"
#include "Nubo/Net/WebsocketConnectionManager.h"

namespace Nubo {
namespace Net {

WebSocketProxy::WebSocketProxy(const Poco::SharedPtr<Poco::Net::WebSocket>& socket,
                               WebsocketConnectionManager* manager)
    : m_socket(socket) {
    // m_managed separates a proxy made without a manager (isRemoved is false) from one whose
    // manager has gone (isRemoved is true).
    if (manager != nullptr) {
        m_manager = manager->link();
        m_managed = true;
    }
    if (m_socket.isNull()) return;
    // The addresses are read once. On failure this is logged and they keep their defaults.
    try {
        m_address = m_socket->impl()->address();
        m_peerAddress = m_socket->impl()->peerAddress();
    } catch (const Poco::Exception& e) {
        NET_LOG(4, std::string("WebSocketProxy") + " failed to initialize members due to " + e.what());
    } catch (...) {
        NET_LOG(4, std::string("WebSocketProxy") + " failed to initialize members due to unknown exception");
    }
}

WebSocketProxy::WebSocketProxy(const WebSocketProxy& other) = default;
WebSocketProxy& WebSocketProxy::operator=(const WebSocketProxy& other) = default;
WebSocketProxy::~WebSocketProxy() = default;

Poco::Net::SocketAddress WebSocketProxy::address() const { return m_address; }
Poco::Net::SocketAddress WebSocketProxy::peerAddress() const { return m_peerAddress; }

// Throws on a null socket, but does nothing when the manager is gone.
void WebSocketProxy::write(const std::string& text) const {
    if (m_socket.isNull()) throw Poco::NullPointerException();
    std::shared_ptr<WebsocketManagerLink> link = m_manager.lock();
    if (!link) return;
    Poco::ScopedReadRWLock lock(link->lock);
    if (link->manager != nullptr) link->manager->sendMessage(*m_socket, text);
}

bool WebSocketProxy::shutdown() {
    std::shared_ptr<WebsocketManagerLink> link = m_manager.lock();
    if (!link) return false;
    Poco::ScopedReadRWLock lock(link->lock);
    return link->manager != nullptr && link->manager->shutdownConnection(*this);
}

bool WebSocketProxy::isRemoved() const {
    if (!m_managed) return false;
    std::shared_ptr<WebsocketManagerLink> link = m_manager.lock();
    if (!link) return true;
    Poco::ScopedReadRWLock lock(link->lock);
    Poco::SharedPtr<WebsocketConnectionManager::WebsocketData> data;
    // The proxy counts as removed once its manager or socket is missing, or once the manager's
    // table no longer holds the socket.
    return link->manager == nullptr || m_socket.isNull() || !link->manager->findWebsocketData(*m_socket, data);
}

bool WebSocketProxy::continueLater(std::function<bool()> rest) const {
    std::shared_ptr<WebsocketManagerLink> link = m_manager.lock();
    if (!link) return false;
    Poco::ScopedReadRWLock lock(link->lock);
    return link->manager != nullptr && link->manager->continueLater(*this, std::move(rest));
}

// A true result only means the task was handed to the manager.
bool WebSocketProxy::runAfter(long delayMs, std::function<void()> task) const {
    std::shared_ptr<WebsocketManagerLink> link = m_manager.lock();
    if (!link) return false;
    Poco::ScopedReadRWLock lock(link->lock);
    if (link->manager == nullptr) return false;
    link->manager->runAfter(delayMs, std::move(task));
    return true;
}

// Orders proxies by the address of the socket object, so copies of one proxy compare equal.
bool WebSocketProxy::operator<(const WebSocketProxy& other) const { return m_socket.get() < other.m_socket.get(); }

bool WebSocketProxy::operator==(const WebSocketProxy& other) const { return m_socket.get() == other.m_socket.get(); }

// Unlike the other comparisons, this one compares socket objects and throws on a null socket.
bool WebSocketProxy::operator==(const Poco::Net::WebSocket& socket) const {
    if (m_socket.isNull()) throw Poco::NullPointerException();
    return *m_socket == socket;
}

}  // namespace Net
}  // namespace Nubo
