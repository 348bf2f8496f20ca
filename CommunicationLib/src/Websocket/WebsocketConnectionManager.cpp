#include "Nubo/Net/WebsocketConnectionManager.h"

#include <sys/socket.h>

#include <Poco/Buffer.h>
#include <Poco/Clock.h>
#include <Poco/Net/HTTPServerRequestImpl.h>
#include <Poco/Net/HTTPServerSession.h>
#include <Poco/Net/NetException.h>
#include <Poco/NObserver.h>
#include <Poco/Util/TimerTaskAdapter.h>

#include "ApplicationServices.h"
#include "NetLog.h"
#include "Nubo/Net/ClientConnectionManager.h"
#include "Nubo/Net/RequestBodyGuard.h"
#include "PipeSocket.h"
#include "WebsocketFrameCodec.h"
#include "WebsocketNotifications.h"

namespace Nubo {
namespace Net {

namespace {
constexpr std::int64_t DEFAULT_PING_TIMEOUT_US = 60000000;
constexpr long MIN_PING_TIMEOUT_MS = 50;
}  // namespace

WebsocketConnectionManager::WebsocketConnectionManager() : WebsocketConnectionManager(Settings()) {}

WebsocketConnectionManager::WebsocketConnectionManager(const Settings& settings)
    : m_settings(settings),
      m_link(std::make_shared<WebsocketManagerLink>()),
      socketReactor([this] { betweenRounds(); }),
      pipeSocket(new PipeSocket()),
      receiveBuffer(204800, 0),
      surveillanceTimer(new Poco::Util::TimerFixed()),
      timeoutBeforePing(0) {
    m_link->manager = this;
    socketReactor.setTimeout(Poco::Timespan(0, 250000));
    socketReactor.addEventHandler(*pipeSocket, Poco::NObserver<WebsocketConnectionManager, Poco::Net::ReadableNotification>(
                                                   *this, &WebsocketConnectionManager::onSocketReadable));
    NET_LOG(8, "WSCM: Starting SocketReactor");
    reactorRunning = true;
    reactorThread.start(socketReactor.runnable());

    NET_LOG(8, "WSCM: Starting worker threads");
    workerThread.reset(new WorkerThread(*this, workerQueue, socketDataAvailable));
    workerRunner.start(*workerThread);

    NET_LOG(8, "WSCM: Starting surveillance timer task");
    Poco::Mutex::ScopedLock lock(connectionsMutex);
    surveillanceTask = new Poco::Util::TimerTaskAdapter<WebsocketConnectionManager>(
        *this, &WebsocketConnectionManager::onSurveillanceTimer);
    surveillanceTimer->scheduleAtFixedRate(surveillanceTask, 10000, 10000);
}

WebsocketConnectionManager::~WebsocketConnectionManager() {
    // Proxies lose the manager first; a call in flight ends before.
    {
        Poco::ScopedWriteRWLock lock(m_link->lock);
        m_link->manager = nullptr;
    }
    std::unique_ptr<Poco::Util::TimerFixed> timer;
    {
        Poco::Mutex::ScopedLock lock(connectionsMutex);
        if (!surveillanceTask.isNull()) surveillanceTask->cancel();
        timer = std::move(surveillanceTimer);
    }
    // The reactor is told first, so that it winds down while the timer
    // thread is joined. It never blocks on a socket, so its join ends; its
    // shutdown notification removes the connections it still watches, which
    // a surveillance pass still running may do as well: both take the table
    // lock, as they do while the manager runs.
    socketReactor.stop();
    reactorWakeUp();
    // Joins the timer thread (outside the table lock, which a running pass
    // may wait for): no surveillance pass runs from here on.
    timer.reset();
    reactorThread.join();
    reactorRunning = false;
    std::vector<Poco::Net::WebSocket> unbind, release;
    {
        Poco::FastMutex::ScopedLock lock(messageQueueMutex);
        unbind.swap(toUnbind);
        release.swap(toRelease);
        toBind.clear();
        toWatchWritable.clear();
        toPauseReading.clear();
        toResumeReading.clear();
        overflowed.clear();
    }
    for (const auto& socket : unbind) removeHandlers(socket);
    for (const auto& socket : release) closeReleasedSocket(socket);
    try {
        socketReactor.removeEventHandler(*pipeSocket,
                                         Poco::NObserver<WebsocketConnectionManager, Poco::Net::ReadableNotification>(
                                             *this, &WebsocketConnectionManager::onSocketReadable));
    } catch (const std::exception& e) {
        NET_LOG(4, std::string("Removing the wake-up pipe's event handler failed: ") + e.what());
    }
    clearConnections();

    // Behind everything queued: the worker first tells the subscribers of
    // every removal (those notices went to the head of its queue) and drops
    // the messages still waiting, whose connections are all gone.
    workerQueue.enqueueNotification(new WebsocketEventNotification(WebsocketEventNotification::SHUTDOWN));
    workerRunner.join();
    workerThread.reset();
}

std::int64_t WebsocketConnectionManager::now() { return Poco::Clock().raw(); }

std::size_t WebsocketConnectionManager::connectionCount() const {
    Poco::Mutex::ScopedLock lock(connectionsMutex);
    return connections.size();
}

std::string WebsocketConnectionManager::peerText(const Poco::Net::Socket& socket) {
    if (socket.impl() == nullptr || socket.impl()->sockfd() == POCO_INVALID_SOCKET) {
        NET_LOG(3, "Failed to get Websocket peerAddress - socket is not initialised");
        return "<uninitialised socket>";
    }
    try {
        return socket.peerAddress().toString();
    } catch (const Poco::Exception& e) {
        NET_LOG(3, "Failed to get Websocket peerAddress - caught exception: " + e.displayText());
    } catch (const std::exception& e) {
        NET_LOG(3, std::string("Failed to get Websocket peerAddress - caught exception: ") + e.what());
    } catch (...) {
        NET_LOG(3, "Failed to get Websocket peerAddress - caught unknown exception");
    }
    return "<invalid socket>";
}

WebSocketProxy WebsocketConnectionManager::addConnection(Poco::SharedPtr<Poco::Net::WebSocket>& socket,
                                                         long pingTimeoutMs) {
    return registerConnection(socket, pingTimeoutMs, std::string());
}

WebSocketProxy WebsocketConnectionManager::acceptConnection(Poco::Net::HTTPServerRequest& request,
                                                            Poco::Net::HTTPServerResponse& response,
                                                            long pingTimeoutMs) {
    // What follows an upgrade's head is the WebSocket's: a body the request
    // declares would be read as frames. Refused before anything is taken,
    // the body is still there to be dropped as the request's.
    if (!declaresNoBody(request)) {
        throw Poco::Net::WebSocketException("A WebSocket upgrade request must not declare a body",
                                            Poco::Net::WebSocket::WS_ERR_NO_HANDSHAKE);
    }
    // The HTTP server reads ahead into its session's buffer: what the client
    // sent right behind its request (it need not wait for the 101) is there,
    // not in the socket. Poco's WebSocket would keep it in a buffer of its
    // own, where the reactor's reads, straight from the socket, never look.
    // Taken out first, it becomes the connection's first input; a failed
    // handshake drops it with the request, and its refusal ends the
    // connection.
    std::string received;
    if (auto* served = dynamic_cast<Poco::Net::HTTPServerRequestImpl*>(&request)) {
        Poco::Buffer<char> ahead(0);
        served->session().drainBuffer(ahead);
        received.assign(ahead.begin(), ahead.size());
    }
    Poco::SharedPtr<Poco::Net::WebSocket> socket(new Poco::Net::WebSocket(request, response));
    return registerConnection(socket, pingTimeoutMs, std::move(received));
}

WebSocketProxy WebsocketConnectionManager::registerConnection(Poco::SharedPtr<Poco::Net::WebSocket>& socket,
                                                              long pingTimeoutMs, std::string received) {
    if (socket.isNull()) throw Poco::NullPointerException("Invalid Websocket Ptr");
    std::unique_ptr<WebSocketProxy> proxy;
    std::string peer;
    {
        Poco::Mutex::ScopedLock lock(connectionsMutex);
        // The proxy reads the socket's addresses and the peer text its
        // descriptor: both before the connection is in the table, from where
        // it may be removed and its socket closed at once (a Close frame that
        // came with the handshake), and a closed descriptor's number may
        // belong to the next connection by then. (A socket registered twice is
        // in the table, and open while the lock is held.)
        proxy.reset(new WebSocketProxy(socket, this));
        peer = peerText(*socket);
        NET_LOG(7, "New WebsocketConnection connection '" + peer + "'.");
        if (connections.count(socket->impl()) != 0) {
            NET_LOG(3, "Double registration of web socket source detected with address: " + peer +
                           ". Reject registration!");
            throw Poco::Net::ConnectionRefusedException();
        }
        Poco::SharedPtr<WebsocketData> data(new WebsocketData());
        data->socket = socket;
        data->lastAction = now();
        // Before the reactor can see the connection, which then owns it.
        data->input = std::move(received);
        if (pingTimeoutMs < 1) {
            data->pingTimeout = DEFAULT_PING_TIMEOUT_US;
        } else if (pingTimeoutMs < MIN_PING_TIMEOUT_MS) {
            NET_LOG(4, "Websocket Ping timeout of " + std::to_string(pingTimeoutMs) + " ms is smaller " +
                           std::to_string(MIN_PING_TIMEOUT_MS) + " ms, value changed to " +
                           std::to_string(MIN_PING_TIMEOUT_MS) + " ms");
            data->pingTimeout = MIN_PING_TIMEOUT_MS * 1000;
        } else {
            data->pingTimeout = static_cast<std::int64_t>(pingTimeoutMs) * 1000;
        }
        connections[socket->impl()] = data;
    }
    updateConnectionSurveillanceTimer();
    bindConnection(*socket, peer);
    reactorWakeUp();
    return *proxy;
}

bool WebsocketConnectionManager::addLimitedConnection(const ClientConnectionInformation& client,
                                                      Poco::Net::HTTPServerRequest& request,
                                                      Poco::Net::HTTPServerResponse& response) {
    auto clientManager = ApplicationServices::getService<ClientConnectionManager>();
    if (clientManager.isNull()) {
        NET_LOG(3, "No ClientConnectionManager found.");
        return false;
    }
    const Poco::Net::SocketAddress clientAddress = request.clientAddress();
    const Poco::Net::SocketAddress serverAddress = request.serverAddress();
    // Held across the handshake, so that two upgrades of one client cannot
    // both pass the check.
    Poco::Mutex::ScopedLock lock(connectionsMutex);
    for (const auto& entry : connections) {
        if (entry.second.isNull() || entry.second->socket.isNull()) {
            NET_LOG(4, "WebsocketConnectionManager connection list holds invalid data");
            continue;
        }
        try {
            const Poco::Net::WebSocket& socket = *entry.second->socket;
            ClientConnectionInformation other;
            if (!clientManager->getClientInfo(socket.peerAddress(), socket.address(), other)) break;
            if (other.clientId == client.clientId && socket.address().port() == serverAddress.port()) return false;
        } catch (const Poco::Exception& e) {
            NET_LOG(4, "Failed to check connection of socket " + clientAddress.toString() + ": " + e.displayText());
        } catch (const std::exception& e) {
            NET_LOG(4, "Failed to check connection of socket " + clientAddress.toString() + ": " + e.what());
        }
    }
    acceptConnection(request, response, 0);
    return true;
}

bool WebsocketConnectionManager::shutdownConnection(const WebSocketProxy& proxy) {
    if (proxy.socket().isNull()) return false;
    // The proxy's own address: the connection may have been removed, and
    // its socket closed, already.
    NET_LOG(7, "Shutdown Websocket Connection '" + proxy.peerAddress().toString() + "'.");
    {
        // Still in the table, its socket is open as long as this lock is
        // held. A connection that is gone was let go of by its removal.
        Poco::Mutex::ScopedLock lock(connectionsMutex);
        if (connections.count(proxy.socket()->impl()) != 0) removeAllBindings(*proxy.socket());
    }
    return removeConnection(*proxy.socket(), REMOVE_SHUTDOWN);
}

bool WebsocketConnectionManager::findWebsocketData(const Poco::Net::WebSocket& socket,
                                                   Poco::SharedPtr<WebsocketData>& data) const {
    Poco::Mutex::ScopedLock lock(connectionsMutex);
    auto it = connections.find(socket.impl());
    if (it == connections.end()) return false;
    data = it->second;
    return !data.isNull();
}

bool WebsocketConnectionManager::removeConnection(const Poco::Net::WebSocket& socket, unsigned char flags,
                                                  std::uint16_t closeCode) {
    NET_LOG(8, "WSCM: removeConnection(socket)");
    bool removed = false;
    try {
        Poco::Mutex::ScopedLock lock(connectionsMutex);
        auto it = connections.find(socket.impl());
        if (it == connections.end()) {
            NET_LOG(7, "Could not find websocket connection info for " + peerTextWhileOpen(socket) +
                           ". Can not remove websocket connection.");
            return false;
        }
        removeConnection(it, flags, closeCode);
        removed = true;
    } catch (const Poco::Exception& e) {
        if (e.code() == 107) {
            NET_LOG(4, "Caught exception while removing websocket - " + e.displayText());
        } else {
            NET_LOG(4, "Caught exception while removing websocket - " + e.displayText() + " (" +
                           std::to_string(e.code()) + ")");
        }
    } catch (const std::exception& e) {
        NET_LOG(4, std::string("Caught exception while removing websocket - ") + e.what());
    }
    updateConnectionSurveillanceTimer();
    return removed;
}

WebsocketConnectionManager::WebsocketDataContainer::iterator WebsocketConnectionManager::removeConnection(
    WebsocketDataContainer::iterator entry, unsigned char flags, std::uint16_t closeCode) {
    NET_LOG(8, "WSCM: removeConnection(iter) - flags: " + std::to_string(flags));
    Poco::Mutex::ScopedLock lock(connectionsMutex);
    if (entry == connections.end()) {
        NET_LOG(4, "WSCM: called removeConnection with invalid iterator");
        return entry;
    }
    Poco::SharedPtr<WebsocketData> data = entry->second;
    if (data.isNull()) {
        NET_LOG(8, "WSCM: removeConnection(iter): empty entry in WebsocketDataContainer");
        return connections.erase(entry);
    }
    if (data->socket.isNull()) return connections.erase(entry);
    const Poco::Net::WebSocket& socket = *data->socket;
    NET_LOG(8, "WSCM: removeConnection(iter): remove connection to " + peerText(socket));
    // Before anyone hears of the removal: the worker raises no message of
    // the connection from here on.
    data->removed = true;
    // Made while the socket is still connected, so that it knows the
    // connection's addresses.
    const WebSocketProxy connection(data->socket, this);
    const std::string reason = removalReason(flags);
    invokeCloseWebsocketConnection(connection, reason);

    if ((flags & REMOVE_SHUTDOWN) != 0) NET_LOG(7, "WSCM: shutdown websocket");
    else NET_LOG(8, "WSCM: removeConnection(iter): Suppress shutdown");
    // A removed connection is closed in any case: its peer sees the end at
    // once instead of when the last proxy lets go of the socket. Before the
    // unbinding, which drops the frames still queued for it.
    shutdownSocket(*data, (flags & REMOVE_SHUTDOWN) != 0, closeCode);

    // Whatever the flags say, the reactor lets go of the socket at once and
    // closes it: its place among the client connections and its descriptor
    // must not wait for the worker, which may have a long queue, nor for
    // whoever still holds the socket object. The unbind flag only chooses
    // the log line.
    if ((flags & REMOVE_UNBIND) != 0) NET_LOG(8, "WSCM: removeConnection(iter): Execute synchronous unbind");
    else NET_LOG(8, "WSCM: removeConnection(iter): Suppress unbind");
    releaseSocket(socket);
    // Ahead of the messages that wait for the worker (the connection's are
    // dropped) and behind the one it may be raising now: subscribers let go
    // of the connection as soon as it is done with that one.
    workerQueue.enqueueUrgentNotification(new WebsocketRemovedNotification(connection, reason, data));
    return connections.erase(entry);
}

void WebsocketConnectionManager::releaseSocket(const Poco::Net::WebSocket& socket) {
    if (mayChangeHandlers()) {
        closeReleasedSocket(socket);
        return;
    }
    {
        Poco::FastMutex::ScopedLock lock(messageQueueMutex);
        toRelease.push_back(socket);
    }
    reactorWakeUp();
}

void WebsocketConnectionManager::closeReleasedSocket(const Poco::Net::WebSocket& socket) noexcept {
    // The handlers go first: the reactor must never hold a closed socket,
    // whose descriptor number the next connection may get.
    removeHandlers(socket);
    Poco::Net::WebSocket closing(socket);
    // Under the send-queue lock. The reactor (or, once it has ended, the
    // destroying thread) is the only thread that closes; every other thread
    // that looks at a connection's descriptor (its number, its addresses)
    // either holds this lock and finds the descriptor still open
    // (`queueFrame`, `peerTextWhileOpen`), or holds the table lock and finds
    // the connection still in the table, which it leaves before its socket
    // is queued here (the removal, the surveillance, the worker making a
    // proxy, `addLimitedConnection`, `shutdownConnection`), or took what it
    // needs before the connection reached the table (`registerConnection`).
    Poco::FastMutex::ScopedLock lock(messageQueueMutex);
    messageQueuesMap.erase(socket.impl());
    try {
        closing.close();
    } catch (const std::exception& e) {
        NET_LOG(4, std::string("Closing a removed websocket failed: ") + e.what());
    }
}

void WebsocketConnectionManager::shutdownSocket(WebsocketData& data, bool sendClose, std::uint16_t closeCode) {
    const poco_socket_t fd = data.socket->impl()->sockfd();
    if (fd == POCO_INVALID_SOCKET) return;
    Poco::FastMutex::ScopedLock lock(messageQueueMutex);
    if (sendClose) {
        // The frames still queued go out before the close, as far as the
        // socket takes them now: the close must not overtake them. A
        // shutdown through `shutdownConnection` has dropped the queue
        // already, and with it every frame that had not gone out: only
        // frames queued since (by a `socketClosed` subscriber, say) are
        // still here.
        auto it = messageQueuesMap.find(data.socket->impl());
        if (it != messageQueuesMap.end() && !it->second.overflowed) {
            bool sent = false;
            drainSendQueue(*data.socket, it->second, data, sent);
        }
    }
    // A close frame in the middle of a partly written frame would corrupt the
    // stream; the connection is then only cut.
    if (sendClose && !data.midFrame) {
        const std::string frame = WebsocketFrameCodec::encodeClose(closeCode);
        if (::send(fd, frame.data(), frame.size(), MSG_DONTWAIT | MSG_NOSIGNAL) < 0) {
            NET_LOG(4, "Unexpected Exception while closing socket connection.");
        }
    }
    ::shutdown(fd, SHUT_RDWR);
}

void WebsocketConnectionManager::clearConnections() {
    Poco::Mutex::ScopedLock lock(connectionsMutex);
    auto it = connections.begin();
    while (it != connections.end()) it = removeConnection(it, REMOVE_SHUTDOWN | REMOVE_UNBIND | REMOVE_UNBIND_ON_WORKER,
                                                            WebsocketFrameCodec::CLOSE_NORMAL);
}

bool WebsocketConnectionManager::mayChangeHandlers() const { return !reactorRunning; }

void WebsocketConnectionManager::bindConnection(const Poco::Net::WebSocket& socket, const std::string& peer) {
    NET_LOG(7, "Bind event handler for connection '" + peer + "'.");
    {
        Poco::FastMutex::ScopedLock lock(messageQueueMutex);
        toBind.push_back(socket);
    }
    reactorWakeUp();
    NET_LOG(8, "Event handler registered.");
}

void WebsocketConnectionManager::unbindConnection(const Poco::Net::WebSocket& socket) {
    NET_LOG(7, "Unbind event handler for connection '" + peerText(socket) + "'.");
    if (mayChangeHandlers()) {
        removeHandlers(socket);
    } else {
        {
            Poco::FastMutex::ScopedLock lock(messageQueueMutex);
            toUnbind.push_back(socket);
        }
        reactorWakeUp();
    }
    NET_LOG(8, "Event handler unregistered.");
}

void WebsocketConnectionManager::removeHandlers(const Poco::Net::WebSocket& socket) noexcept {
    // The reactor throws when the system refuses to drop the socket from its
    // poll set. The socket leaves the reactor's table all the same, and the
    // other handlers must still go: this runs in the destructor too, and
    // between unbinds and removals that must not be skipped.
    const auto remove = [this, &socket](const Poco::AbstractObserver& observer) {
        try {
            socketReactor.removeEventHandler(socket, observer);
        } catch (const std::exception& e) {
            NET_LOG(4, std::string("Removing a websocket event handler failed: ") + e.what());
        }
    };
    remove(Poco::NObserver<WebsocketConnectionManager, Poco::Net::ReadableNotification>(
        *this, &WebsocketConnectionManager::onSocketReadable));
    remove(Poco::NObserver<WebsocketConnectionManager, Poco::Net::ErrorNotification>(
        *this, &WebsocketConnectionManager::onSocketError));
    remove(Poco::NObserver<WebsocketConnectionManager, Poco::Net::ShutdownNotification>(
        *this, &WebsocketConnectionManager::onReactorShutdown));
    remove(Poco::NObserver<WebsocketConnectionManager, Poco::Net::WritableNotification>(
        *this, &WebsocketConnectionManager::onSocketWriteable));
}

void WebsocketConnectionManager::removeAllBindings(const Poco::Net::WebSocket& socket) {
    try {
        NET_LOG(7, "Remove Bindings for Websocket " + peerText(socket));
        unbindConnection(socket);
        // Held only for short bookkeeping, never around a socket or reactor
        // call, so waiting for it is bounded.
        Poco::FastMutex::ScopedLock lock(messageQueueMutex);
        NET_LOG(8, "Remove MessageQueue entries for Websocket " + peerText(socket));
        messageQueuesMap.erase(socket.impl());
    } catch (const std::exception& e) {
        NET_LOG(3, std::string("Caught Exception while removing Websocket bindings: ") + e.what());
    }
}

std::string WebsocketConnectionManager::peerTextWhileOpen(const Poco::Net::WebSocket& socket) {
    Poco::FastMutex::ScopedLock lock(messageQueueMutex);
    if (socket.impl() == nullptr || socket.impl()->sockfd() == POCO_INVALID_SOCKET) return "<closed socket>";
    return peerText(socket);
}

}  // namespace Net
}  // namespace Nubo
