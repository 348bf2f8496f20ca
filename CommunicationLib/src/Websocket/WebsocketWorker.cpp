// The WebSocket manager's worker thread, its events, the reactor's error and
// shutdown handlers and the ping surveillance.

#include <memory>

#include <Poco/Util/TimerTaskAdapter.h>

#include "DebugUtils.h"
#include "NetLog.h"
#include "Nubo/Net/WebsocketConnectionManager.h"
#include "WebsocketFrameCodec.h"
#include "WebsocketNotifications.h"

namespace Nubo {
namespace Net {

namespace {
constexpr std::int64_t MAX_SURVEILLANCE_PERIOD_US = 10000000;
}

WebsocketConnectionManager::WorkerThread::WorkerThread(WebsocketConnectionManager& manager,
                                                       Poco::NotificationQueue& queue,
                                                       Poco::BasicEvent<const WebsocketDataEventPayload>& event)
    : m_manager(manager), m_queue(queue), m_event(event) {
    NET_LOG(7, "Create WorkerThread");
}

void WebsocketConnectionManager::WorkerThread::run() {
    DebugUtils::setThreadName("WSCMWorker", "WebsocketConnectionManager::WorkerThread::run");
    // Only the shutdown notification ends the loop: every failure is logged
    // and the next notification served, so received data is never left
    // unprocessed by a worker that ended silently.
    while (true) {
        Poco::AutoPtr<Poco::Notification> notification;
        try {
            notification = dequeue();
        } catch (const std::exception& e) {
            NET_LOG(1, std::string("Caught Exception '") + e.what() + "' while retrieving an event for WSCM WorkerThread");
            continue;
        }
        auto* event = dynamic_cast<WebsocketEventNotification*>(notification.get());
        if (event == nullptr) continue;
        if (event->type == WebsocketEventNotification::SHUTDOWN) {
            NET_LOG(8, "Handle WorkerThread Shutdown Event");
            return;
        }
        try {
            handle(event);
        } catch (const std::exception& e) {
            NET_LOG(2, std::string("Caught exception in WSCM WorkerThread: ") + e.what());
        } catch (...) {
            NET_LOG(2, "Caught exception in WSCM WorkerThread: unknown exception");
        }
    }
}

Poco::Notification* WebsocketConnectionManager::WorkerThread::dequeue() { return m_queue.waitDequeueNotification(); }

void WebsocketConnectionManager::WorkerThread::handle(Poco::Notification* notification) {
    auto* event = static_cast<WebsocketEventNotification*>(notification);
    if (event->type == WebsocketEventNotification::DATA_AVAILABLE) {
        auto* received = dynamic_cast<WebSocketDataReceivedNotification*>(event);
        if (received == nullptr) return;
        NET_LOG(8, "Handle Websocket DataAvailable Event");
        // However the subscribers end, the message is off the connection's
        // backlog.
        struct Taken {
            WebsocketConnectionManager& manager;
            WebSocketDataReceivedNotification& message;
            ~Taken() {
                if (!message.connection.isNull()) manager.messageTaken(*message.connection, message.data.size());
            }
        } taken{m_manager, *received};
        try {
            if (received->connection.isNull()) throw Poco::NullPointerException();
            std::unique_ptr<WebSocketProxy> proxy;
            {
                // Under the table lock, which a removal holds: a connection
                // is not removed, and its socket not closed, while its proxy
                // reads the socket's addresses.
                Poco::Mutex::ScopedLock lock(m_manager.connectionsMutex);
                if (!received->connection->removed) {
                    proxy.reset(new WebSocketProxy(received->connection->socket, &m_manager));
                }
            }
            if (!proxy) {
                // Its subscribers have been told, or are about to be, that
                // it is gone: nothing may be started for it any more.
                NET_LOG(8, "Websocket data of a removed connection dropped");
                return;
            }
            WebsocketDataEventPayload payload;
            payload.proxy = proxy.get();
            payload.data = received->data;
            payload.flags = received->flags;
            if (payload.data.empty()) throw std::runtime_error("Received Data of element from JSON is empty");
            NET_LOG(8, "Websocket notify about new data: " + jsonTextForLog(payload.data));
            m_event.notify(this, payload);
        } catch (const std::exception& e) {
            NET_LOG(3, std::string("Caught Exception while sending DataAvailable notifications - ") + e.what());
        }
    } else if (event->type == WebsocketEventNotification::SOCKET_REMOVED) {
        auto* removed = dynamic_cast<WebsocketRemovedNotification*>(event);
        if (removed == nullptr || removed->socket.isNull()) return;
        NET_LOG(8, "Handle Websocket Removed Event");
        WebsocketEventPayload payload;
        payload.proxy = &removed->connection;
        payload.reason = removed->reason;
        m_manager.socketReleased.notify(this, payload);
    }
}

std::string WebsocketConnectionManager::removalReason(unsigned char flags) {
    if ((flags & REMOVE_PONG_TIMEOUT) != 0) return "PONG timeout";
    if ((flags & REMOVE_CYCLE_TIMEOUT) != 0) return "cycle timeout";
    if ((flags & REMOVE_SHUTDOWN) != 0) return "normal shutdown";
    return std::string();
}

void WebsocketConnectionManager::invokeCloseWebsocketConnection(const WebSocketProxy& connection,
                                                                const std::string& reason) {
    const std::string peer = peerText(*connection.socket());
    try {
        NET_LOG(8, "Send notification about closing of websocket to " + peer);
        WebsocketEventPayload payload;
        payload.proxy = &connection;
        payload.reason = reason;
        socketClosed.notify(this, payload);
    } catch (const Poco::Exception& e) {
        NET_LOG(3, "Some exception has been thrown while or notifying about socket close. '" + e.displayText() + "'");
    } catch (const std::exception& e) {
        NET_LOG(3, std::string("Some exception has been thrown while or notifying about socket close. ") + e.what());
    } catch (...) {
        NET_LOG(3, "Some exception has been thrown while or notifying about socket close. WS address: " + peer);
    }
}

void WebsocketConnectionManager::onSocketError(const Poco::AutoPtr<Poco::Net::ErrorNotification>& notification) {
    NET_LOG(8, "WSCM: onSocketError");
    try {
        Poco::Net::WebSocket socket(notification->socket());
        NET_LOG(4, "Some error occured on websocket with address: " + peerText(socket));
        removeConnection(socket, REMOVE_UNBIND);
    } catch (const Poco::Exception& e) {
        NET_LOG(3, "Caught exception during error handling for websocket connection: " + e.displayText());
    } catch (const std::exception& e) {
        NET_LOG(3, std::string("Caught exception during error handling for websocket connection: ") + e.what());
    }
}

void WebsocketConnectionManager::onReactorShutdown(const Poco::AutoPtr<Poco::Net::ShutdownNotification>& notification) {
    NET_LOG(8, "WSCM: onReactorShutdown");
    try {
        Poco::Net::WebSocket socket(notification->socket());
        removeConnection(socket, REMOVE_SHUTDOWN | REMOVE_UNBIND, WebsocketFrameCodec::CLOSE_NORMAL);
    } catch (const Poco::Exception& e) {
        NET_LOG(3, "Exception in onReactorShutdown: '" + e.displayText() + "'");
    } catch (const std::exception& e) {
        NET_LOG(3, std::string("Exception in onReactorShutdown: '") + e.what() + "'");
    } catch (...) {
        NET_LOG(3, "Unknown Exception in onReactorShutdown");
    }
}

void WebsocketConnectionManager::updateConnectionSurveillanceTimer() {
    Poco::Mutex::ScopedLock lock(connectionsMutex);
    if (!surveillanceTimer) return;  // being destroyed
    std::int64_t period = MAX_SURVEILLANCE_PERIOD_US;
    for (const auto& entry : connections) {
        if (entry.second.isNull()) throw Poco::NullPointerException();
        if (entry.second->pingTimeout < period) period = entry.second->pingTimeout;
    }
    // Stalled frames are found by the same pass.
    if (!connections.empty() && m_settings.frameReceiveTimeoutMs * 1000 < period) {
        period = m_settings.frameReceiveTimeoutMs * 1000;
    }
    const std::int64_t periodMs = period / 1000;
    if (periodMs == timeoutBeforePing) return;
    timeoutBeforePing = periodMs;
    // A cancelled task cannot be scheduled again: the old one ends, a new one
    // takes over, so exactly one schedule runs.
    if (!surveillanceTask.isNull()) surveillanceTask->cancel();
    surveillanceTask = new Poco::Util::TimerTaskAdapter<WebsocketConnectionManager>(
        *this, &WebsocketConnectionManager::onSurveillanceTimer);
    surveillanceTimer->scheduleAtFixedRate(surveillanceTask, static_cast<long>(periodMs), static_cast<long>(periodMs));
    NET_LOG(8, "TimeoutBeforePing timer updated to " + std::to_string(periodMs) + " ms");
}

void WebsocketConnectionManager::onSurveillanceTimer(Poco::Util::TimerTask&) {
    static thread_local bool named = false;
    if (!named) named = DebugUtils::setThreadName("WSCM_PingTi", "WebsocketConnectionManager Ping Timer");
    try {
        Poco::Mutex::ScopedLock lock(connectionsMutex);
        if (!connections.empty()) NET_LOG(8, "Websocket Surveillance timer called");
        const std::int64_t frameTimeout = m_settings.frameReceiveTimeoutMs * 1000;
        auto it = connections.begin();
        while (it != connections.end()) {
            Poco::SharedPtr<WebsocketData> data = it->second;
            if (data.isNull() || data->socket.isNull()) {
                NET_LOG(4, "Found invalid websocket connection info");
                it = removeConnection(it, REMOVE_SHUTDOWN | REMOVE_UNBIND | REMOVE_UNBIND_ON_WORKER,
                                      WebsocketFrameCodec::CLOSE_NORMAL);
                continue;
            }
            if (data->readPaused) {
                // The server holds the peer's bytes back: the peer is neither
                // stalled nor silent meanwhile, and its PONG could not be read.
                ++it;
                continue;
            }
            const std::int64_t current = now();
            const std::int64_t partialSince = data->partialSince;
            if (partialSince != 0 && current - partialSince >= frameTimeout) {
                NET_LOG(3, "Close Websocket " + peerText(*data->socket) + " because a frame stalled.");
                it = removeConnection(it,
                                      REMOVE_SHUTDOWN | REMOVE_UNBIND | REMOVE_UNBIND_ON_WORKER | REMOVE_CYCLE_TIMEOUT,
                                      WebsocketFrameCodec::CLOSE_POLICY_VIOLATION);
                continue;
            }
            if (current - data->lastAction < data->pingTimeout) {
                ++it;
                continue;
            }
            if (data->pongPending < 2) {
                sendFrame(*data->socket, MessageFrame{std::string(), WebsocketFrameCodec::FIN |
                                                                         WebsocketFrameCodec::OPCODE_PING});
                ++data->pongPending;
                data->lastAction = now();
                NET_LOG(8, "Websocket PING sent to " + peerText(*data->socket));
                ++it;
                continue;
            }
            NET_LOG(3, "Close Websocket " + peerText(*data->socket) + " because of timeout.");
            it = removeConnection(it,
                                  REMOVE_SHUTDOWN | REMOVE_UNBIND | REMOVE_UNBIND_ON_WORKER | REMOVE_PONG_TIMEOUT,
                                  WebsocketFrameCodec::CLOSE_NORMAL);
        }
    } catch (const Poco::Exception& e) {
        NET_LOG(3, "Caught Exception in onSurveillanceTimer: " + e.displayText());
    } catch (const std::exception& e) {
        NET_LOG(3, std::string("Caught Exception in onSurveillanceTimer: ") + e.what());
    }
}

}  // namespace Net
}  // namespace Nubo
