// The WebSocket manager's worker thread, its events, the reactor's error and
// shutdown handlers and the ping surveillance.

#include <memory>

#include <Poco/Clock.h>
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
        receive(Poco::AutoPtr<Poco::Notification>(notification, true));
    } else if (event->type == WebsocketEventNotification::RESUME) {
        auto* resumed = dynamic_cast<WebsocketResumeNotification*>(event);
        if (resumed != nullptr && !resumed->connection.isNull()) resume(resumed->connection);
    } else if (event->type == WebsocketEventNotification::SOCKET_REMOVED) {
        auto* removed = dynamic_cast<WebsocketRemovedNotification*>(event);
        if (removed == nullptr || removed->socket.isNull()) return;
        NET_LOG(8, "Handle Websocket Removed Event");
        if (!removed->data.isNull()) dropDeferred(*removed->data);
        WebsocketEventPayload payload;
        payload.proxy = &removed->connection;
        payload.reason = removed->reason;
        m_manager.socketReleased.notify(this, payload);
    }
}

void WebsocketConnectionManager::WorkerThread::receive(Poco::AutoPtr<Poco::Notification> message) {
    auto* received = dynamic_cast<WebSocketDataReceivedNotification*>(message.get());
    if (received == nullptr) return;
    Poco::SharedPtr<WebsocketData> connection = received->connection;
    if (!connection.isNull() && (connection->rest || !connection->waiting.empty())) {
        // An earlier message of the connection is not done: this one must
        // not overtake it.
        connection->waiting.push_back(message);
        return;
    }
    // However the subscribers end, what they left for later is served.
    const ResumeIfDeferred deferred{*this, connection};
    raise(*received);
}

WebsocketConnectionManager::WorkerThread::ResumeIfDeferred::~ResumeIfDeferred() {
    if (!connection.isNull() && (connection->rest || !connection->waiting.empty())) worker.resumeLater(connection);
}

void WebsocketConnectionManager::WorkerThread::raise(Poco::Notification& message) {
    auto& received = static_cast<WebSocketDataReceivedNotification&>(message);
    NET_LOG(8, "Handle Websocket DataAvailable Event");
    // However the subscribers end, the message is off the connection's
    // backlog, and no subscriber may leave work for later any more.
    struct Taken {
        WorkerThread& worker;
        WebSocketDataReceivedNotification& message;
        ~Taken() {
            worker.m_raising = nullptr;
            if (!message.connection.isNull()) worker.m_manager.messageTaken(*message.connection, message.data.size());
        }
    } taken{*this, received};
    try {
        if (received.connection.isNull()) throw Poco::NullPointerException();
        std::unique_ptr<WebSocketProxy> proxy;
        {
            // Under the table lock, which a removal holds: a connection is
            // not removed, and its socket not closed, while its proxy reads
            // the socket's addresses.
            Poco::Mutex::ScopedLock lock(m_manager.connectionsMutex);
            if (!received.connection->removed) {
                proxy.reset(new WebSocketProxy(received.connection->socket, &m_manager));
            }
        }
        if (!proxy) {
            // Its subscribers have been told, or are about to be, that it is
            // gone: nothing may be started for it any more.
            NET_LOG(8, "Websocket data of a removed connection dropped");
            return;
        }
        WebsocketDataEventPayload payload;
        payload.proxy = proxy.get();
        payload.data = received.data;
        payload.flags = received.flags;
        if (payload.data.empty()) throw std::runtime_error("Received Data of element from JSON is empty");
        NET_LOG(8, "Websocket notify about new data: " + jsonTextForLog(payload.data));
        m_raising = received.connection.get();
        m_event.notify(this, payload);
    } catch (const std::exception& e) {
        NET_LOG(3, std::string("Caught Exception while sending DataAvailable notifications - ") + e.what());
    }
}

void WebsocketConnectionManager::WorkerThread::resume(Poco::SharedPtr<WebsocketData> connection) {
    WebsocketData& data = *connection;
    if (data.removed) {
        dropDeferred(data);
        return;
    }
    const ResumeIfDeferred deferred{*this, connection};
    if (data.rest) {
        bool more = false;
        try {
            more = data.rest();
        } catch (const std::exception& e) {
            NET_LOG(3, std::string("Caught Exception while sending DataAvailable notifications - ") + e.what());
        } catch (...) {
            NET_LOG(2, "Caught exception in WSCM WorkerThread: unknown exception");
        }
        // A rest that failed is dropped with what it had left.
        if (!more) data.rest = nullptr;
    } else if (!data.waiting.empty()) {
        Poco::AutoPtr<Poco::Notification> next = data.waiting.front();
        data.waiting.pop_front();
        raise(*next);
    }
}

void WebsocketConnectionManager::WorkerThread::resumeLater(const Poco::SharedPtr<WebsocketData>& connection) {
    // Behind what waits now: the other connections get their turn first.
    m_queue.enqueueNotification(new WebsocketResumeNotification(connection));
}

void WebsocketConnectionManager::WorkerThread::dropDeferred(WebsocketData& connection) {
    connection.rest = nullptr;
    for (const auto& message : connection.waiting) {
        const auto& received = static_cast<const WebSocketDataReceivedNotification&>(*message);
        m_manager.messageTaken(connection, received.data.size());
    }
    connection.waiting.clear();
}

bool WebsocketConnectionManager::continueLater(const WebSocketProxy& connection, std::function<bool()> rest) {
    if (!rest || connection.socket().isNull() || Poco::Thread::current() != &workerRunner) return false;
    Poco::SharedPtr<WebsocketData> data;
    if (!findWebsocketData(*connection.socket(), data)) return false;
    // Only for the message being raised, and once: the worker serves what
    // is left of it before anything else of the connection.
    if (data.get() != workerThread->m_raising || data->rest) return false;
    data->rest = std::move(rest);
    return true;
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

namespace {

/// A task of the surveillance timer that runs a function once.
class OnceTask : public Poco::Util::TimerTask {
public:
    explicit OnceTask(std::function<void()> task) : m_task(std::move(task)) {}
    void run() override {
        try {
            m_task();
        } catch (...) {
            // The task's own failure: the timer serves the connections.
        }
    }

private:
    std::function<void()> m_task;
};

}  // namespace

void WebsocketConnectionManager::runAfter(long delayMs, std::function<void()> task) {
    // Without the table lock, which the surveillance pass holds while it
    // raises events: callers may hold locks that those events' handlers
    // take. The timer goes only after every proxy has lost the manager, and
    // proxies call this under the link's lock.
    Poco::Clock at;
    at += static_cast<Poco::Clock::ClockDiff>(delayMs) * 1000;
    surveillanceTimer->schedule(Poco::Util::TimerTask::Ptr(new OnceTask(std::move(task))), at);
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
