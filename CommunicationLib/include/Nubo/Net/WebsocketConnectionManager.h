#pragma once
// Owns the open WebSocket connections of a NuBo service: one reactor thread
// for every read and write, one worker thread that raises received data, and
// a ping surveillance on a timer thread.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <Poco/AutoPtr.h>
#include <Poco/BasicEvent.h>
#include <Poco/Mutex.h>
#include <Poco/RWLock.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/SocketNotification.h>
#include <Poco/Net/WebSocket.h>
#include <Poco/NotificationQueue.h>
#include <Poco/Runnable.h>
#include <Poco/SharedPtr.h>
#include <Poco/Thread.h>
#include <Poco/Util/TimerFixed.h>
#include <Poco/Util/TimerTask.h>

#include "Nubo/Net/ClientConnectionInformation.h"
#include "Nubo/Net/WebSocketProxy.h"
#include "Nubo/Net/WebsocketEvents.h"
#include "Nubo/Net/WebsocketReactor.h"

class PipeSocket;

namespace Nubo {
namespace Net {

/// The manager's weak face for proxies: the pointer is cleared, under the
/// write lock, before the manager is torn down.
struct WebsocketManagerLink {
    Poco::RWLock lock;
    WebsocketConnectionManager* manager = nullptr;
};

/// Takes over sockets whose HTTP upgrade succeeded and keeps them until they
/// are removed: on request, on a close frame, on an error, on an oversized or
/// stalled frame, on a send queue above its bound, or after two unanswered
/// PINGs.
///
/// Every socket read and write happens on the reactor thread and never
/// blocks: frames are read by their declared length and written as far as
/// the socket takes them, so one slow or hostile peer does not stall the
/// others. Other threads only queue frames (`sendMessage`, `sendFrame`).
///
/// Events: `socketDataAvailable` is raised on the worker thread, once per
/// complete message (fragments are joined). A connection's messages are
/// raised in the order they were read, and so are the messages of different
/// connections, except that the messages that wait behind the rest of a long
/// one (`continueLater`) come after the other connections' later messages.
/// `socketClosed` is raised on the thread that removes a connection,
/// with the connection table locked and the connection still in it;
/// `socketReleased` follows on the worker thread, with no manager lock held,
/// right after the message the worker is raising when the connection goes
/// (ahead of the messages that wait): no data of the connection is raised
/// after it (its waiting messages are dropped), so whatever a subscriber
/// keeps for the connection is let go there for good.
///
/// A removed connection's socket is closed by the reactor as soon as its
/// handlers are gone: its place in the client connection table and its
/// descriptor do not wait for the worker, nor for whoever still holds the
/// socket object (a proxy, a waiting message).
///
/// Locks: `connectionsMutex` (recursive) before `messageQueueMutex`, never the
/// other way round. Closing a removed connection's socket takes
/// `messageQueueMutex`, then the socket's own close lock, then the client
/// connection table's lock (the socket leaves that table as it closes).
/// While the reactor runs, connection handlers are registered and removed
/// only by its thread, never while a manager lock is held (everyone else
/// queues the change and wakes the reactor): a Poco observer holds its own
/// lock while its handler runs, and its handlers take the manager's locks.
/// When no reactor runs, no handler runs either, and the constructing and
/// destroying thread changes handlers itself: the constructor registers the
/// pipe's handler before the reactor starts; once the reactor has ended, the
/// destruction removes what is left: the handlers of the queued unbindings
/// and releases and the pipe's handler with no lock held, those of the
/// connections still in the table through `clearConnections`, under
/// `connectionsMutex`. The worker takes
/// `connectionsMutex` for every message it raises (to make the connection's
/// proxy while the connection cannot be removed), so it waits while
/// `addLimitedConnection` holds that lock across a handshake.
///
/// A connection's descriptor is closed only on the reactor thread (or by the
/// destruction, once the reactor has ended), after the connection has left
/// the table: other threads read it only while they hold
/// `connectionsMutex` and find the connection in the table, or hold
/// `messageQueueMutex` and find the descriptor open; a closed descriptor's
/// number may belong to the next connection at once.
///
/// Wake-ups never block and never pile up: at most one token waits in the
/// pipe, and the reactor never wakes itself: it writes the PONGs it owes
/// before its read handler returns, and serves the rest of the work it
/// queues itself (a registration, an unbinding) between two rounds of
/// dispatching, where no handler runs.
class WebsocketConnectionManager : public IWebsocketDataEventDispatcher {
public:
    /// Limits that tests may shorten; the defaults are the service's.
    struct Settings {
        /// A frame that has begun to arrive must be complete within this
        /// time (milliseconds), or the connection is closed.
        long frameReceiveTimeoutMs = 10000;
        /// Bytes that may wait in one connection's send queue, counted as
        /// encoded frames (headers included); a peer whose queue grows
        /// beyond is disconnected.
        std::size_t maxSendQueueBytes = 4 * 1024 * 1024;
    };

    struct WebsocketData {
        Poco::SharedPtr<Poco::Net::WebSocket> socket;
        /// Monotonic microseconds of the last activity.
        std::atomic<std::int64_t> lastAction{0};
        /// PINGs sent since the last PONG.
        std::atomic<std::uint32_t> pongPending{0};
        /// Idle microseconds after which the connection is pinged.
        std::int64_t pingTimeout = 0;
        /// Monotonic microseconds since which a frame is incomplete; 0 when
        /// none is.
        std::atomic<std::int64_t> partialSince{0};
        /// A frame is partly written (written under the send-queue lock).
        bool midFrame = false;
        /// Weight of the received messages that wait for the worker; reading
        /// pauses while it is above its bound, so that a peer that sends
        /// faster than the service takes its messages delays only itself.
        /// While it is paused, the surveillance leaves the connection alone,
        /// and the reactor looks for the peer's close between its rounds,
        /// probing the peer now and then with a PING.
        std::atomic<std::size_t> workerBacklog{0};
        std::atomic<bool> readPaused{false};
        /// Set when the connection leaves the table: the worker drops its
        /// messages from then on.
        std::atomic<bool> removed{false};
        // Used by the worker thread alone: the rest of a message that a
        // subscriber left for later (`continueLater`), and the connection's
        // messages that wait behind it, oldest first.
        std::function<bool()> rest;
        std::deque<Poco::AutoPtr<Poco::Notification>> waiting;
        // Used by the reactor thread alone.
        std::string input;
        std::string fragments;
        int fragmentOpcode = -1;
        /// Monotonic microseconds of the last PING that probed the peer
        /// while reading was paused; 0 before the first.
        std::int64_t probedAt = 0;
    };

    struct MessageFrame {
        std::string data;
        int flags = 0;
    };

    /// Removal flags. Whatever they say, a removal shuts the socket down and
    /// lets the reactor drop its handlers and send queue and close it at
    /// once. The reason given to `socketClosed` and `socketReleased`
    /// (`removalReason`) is that of the first of `REMOVE_PONG_TIMEOUT`,
    /// `REMOVE_CYCLE_TIMEOUT` and `REMOVE_SHUTDOWN` that is set; empty when
    /// none is.
    /// - `REMOVE_SHUTDOWN`: reason "normal shutdown". Before the shutdown,
    ///   the frames still queued go out as far as the socket takes them at
    ///   once (none after the queue overflowed), then a close frame with the
    ///   removal's close code, if the socket takes it at once; none while a
    ///   frame is left half written, which it would corrupt. Without this
    ///   flag the connection is cut with nothing more sent.
    ///   (`shutdownConnection` drops the queue before it removes with this
    ///   flag, so the frames that waited in it do not go out.)
    /// - `REMOVE_UNBIND`: names no reason and decides nothing but a log line.
    /// - `REMOVE_UNBIND_ON_WORKER`: names no reason and is read nowhere.
    ///   Both unbind flags are kept because callers pass them.
    /// - `REMOVE_CYCLE_TIMEOUT`: reason "cycle timeout".
    /// - `REMOVE_PONG_TIMEOUT`: reason "PONG timeout".
    static constexpr unsigned char REMOVE_SHUTDOWN = 0x01;
    static constexpr unsigned char REMOVE_UNBIND = 0x02;
    static constexpr unsigned char REMOVE_UNBIND_ON_WORKER = 0x04;
    static constexpr unsigned char REMOVE_CYCLE_TIMEOUT = 0x08;
    static constexpr unsigned char REMOVE_PONG_TIMEOUT = 0x10;

    class WorkerThread : public Poco::Runnable {
    public:
        WorkerThread(WebsocketConnectionManager& manager, Poco::NotificationQueue& queue,
                     Poco::BasicEvent<const WebsocketDataEventPayload>& event);
        void run() override;

    protected:
        /// Waits for the next notification; tests replace it to make the
        /// wait fail.
        virtual Poco::Notification* dequeue();

    private:
        /// Keeps a connection's messages in order. While the connection has
        /// a rest (`continueLater`) or waiting messages, exactly one resume
        /// notice of it is in the worker's queue: a message that arrives
        /// meanwhile joins `waiting` instead of being raised, and each resume
        /// serves one step (a slice of the rest, or the oldest waiting
        /// message) and then, through this guard, queues the next notice if
        /// anything is left. Set up around every raise of the connection's
        /// messages, it queues that notice however the subscribers end.
        struct ResumeIfDeferred {
            WorkerThread& worker;
            const Poco::SharedPtr<WebsocketData>& connection;
            ~ResumeIfDeferred();
        };

        void handle(Poco::Notification* notification);
        /// Raises one message, or queues it behind the connection's deferred
        /// work.
        void receive(Poco::AutoPtr<Poco::Notification> message);
        void raise(Poco::Notification& message);
        /// Serves the next piece of a connection's deferred work.
        void resume(Poco::SharedPtr<WebsocketData> connection);
        void resumeLater(const Poco::SharedPtr<WebsocketData>& connection);
        void dropDeferred(WebsocketData& connection);

        WebsocketConnectionManager& m_manager;
        Poco::NotificationQueue& m_queue;
        Poco::BasicEvent<const WebsocketDataEventPayload>& m_event;
        /// The connection whose message is being raised; null otherwise.
        WebsocketData* m_raising = nullptr;
        friend class WebsocketConnectionManager;
    };

    WebsocketConnectionManager();
    explicit WebsocketConnectionManager(const Settings& settings);
    /// Stops and joins the surveillance, the reactor and the worker before
    /// any member goes; removes what is left, raising `socketClosed`.
    ~WebsocketConnectionManager() override;

    WebsocketConnectionManager(const WebsocketConnectionManager&) = delete;
    WebsocketConnectionManager& operator=(const WebsocketConnectionManager&) = delete;

    Poco::BasicEvent<const WebsocketEventPayload> socketClosed;
    /// Raised once per removed connection, after `socketClosed`; the reason
    /// is the one `socketClosed` gave.
    Poco::BasicEvent<const WebsocketEventPayload> socketReleased;

    /// Registers an upgraded socket; `pingTimeoutMs` below 1 means 60 s, 1 to
    /// 49 means 50 ms. Throws `Poco::NullPointerException` for an empty
    /// pointer and `Poco::Net::ConnectionRefusedException` for a socket that
    /// is registered already. Bytes the HTTP server read beyond the upgrade
    /// request stay where the manager cannot see them; `acceptConnection`
    /// hands them over.
    WebSocketProxy addConnection(Poco::SharedPtr<Poco::Net::WebSocket>& socket, long pingTimeoutMs);
    /// Performs the server side of the handshake (answers 101, or throws with
    /// nothing sent) and registers the socket as `addConnection` does. Bytes
    /// the client sent right behind its request, which the HTTP server read
    /// along with it, are served at once, as if they had come afterwards. A
    /// request that declares a body is no handshake: it throws
    /// `Poco::Net::WebSocketException` before anything is taken from the
    /// connection.
    WebSocketProxy acceptConnection(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response,
                                    long pingTimeoutMs);
    /// Performs the handshake and registers the socket unless the client has
    /// an open WebSocket on the same server port (then false, nothing sent).
    bool addLimitedConnection(const ClientConnectionInformation& client, Poco::Net::HTTPServerRequest& request,
                              Poco::Net::HTTPServerResponse& response);
    /// Queues `text` as one final text frame.
    void sendMessage(const Poco::Net::WebSocket& socket, const std::string& text);
    bool shutdownConnection(const WebSocketProxy& proxy);
    /// For a data subscriber, on the worker thread while it handles a message
    /// of `connection`: leaves `rest` of that message for later, so that one
    /// long message does not hold the other connections. The worker calls
    /// `rest` again, each time after the messages of other connections that
    /// wait, until it returns false or throws (logged as a subscriber's
    /// failure); the connection's later messages wait until then, and all of
    /// it is dropped once the connection is removed. False, with nothing
    /// kept, on another thread or for a removed connection.
    bool continueLater(const WebSocketProxy& connection, std::function<bool()> rest);
    /// Runs `task` once on the surveillance timer's thread, `delayMs` from
    /// now; never once the manager is being destroyed. What it throws is
    /// dropped. For work that no message of a connection brings (a thread of
    /// a subscriber that failed to start and is tried again later).
    void runAfter(long delayMs, std::function<void()> task);

    void sendFrame(const Poco::Net::WebSocket& socket, const MessageFrame& frame);
    bool removeConnection(const Poco::Net::WebSocket& socket, unsigned char flags,
                          std::uint16_t closeCode = 1000);
    void clearConnections();
    bool findWebsocketData(const Poco::Net::WebSocket& socket, Poco::SharedPtr<WebsocketData>& data) const;
    std::size_t connectionCount() const;

    const std::shared_ptr<WebsocketManagerLink>& link() const { return m_link; }

    /// The text naming a socket's peer in log records; reads the descriptor,
    /// so only for a socket known to be open (see Locks above).
    static std::string peerText(const Poco::Net::Socket& socket);

protected:
    /// Writes one wake-up token into the reactor's pipe; tests replace it to
    /// make the write fail.
    virtual void writeWakeToken();

private:
    using WebsocketDataContainer = std::map<Poco::Net::SocketImpl*, Poco::SharedPtr<WebsocketData>>;

    struct SendQueue {
        std::deque<MessageFrame> frames;
        /// The encoded frame being written and how much of it went out.
        std::string pending;
        std::size_t offset = 0;
        std::size_t queuedBytes = 0;
        bool writableRegistered = false;
        bool overflowed = false;
    };

    /// `addConnection`, with the first bytes of the connection received
    /// already.
    WebSocketProxy registerConnection(Poco::SharedPtr<Poco::Net::WebSocket>& socket, long pingTimeoutMs,
                                      std::string received);
    /// Appends a frame to the queue of a connection its caller found in the
    /// table. `sendFrame` released the table lock after finding it, so the
    /// connection may have been removed and its socket closed since: the
    /// descriptor is checked under `messageQueueMutex`, and a closed socket
    /// gets no queue (the frame is dropped). With `watchWritable` false the
    /// caller writes the queue itself.
    void queueFrame(const Poco::Net::WebSocket& socket, const MessageFrame& frame, bool watchWritable = true);
    /// Writes what the socket takes of its queue now (reactor thread); the
    /// rest waits for writability.
    void writeQueuedNow(const Poco::Net::WebSocket& socket, WebsocketData& data);
    void writeFailed(const Poco::Net::WebSocket& socket, int error);
    WebsocketDataContainer::iterator removeConnection(WebsocketDataContainer::iterator entry, unsigned char flags,
                                                      std::uint16_t closeCode);
    /// `peer`: the peer text, read before the connection was in the table.
    void bindConnection(const Poco::Net::WebSocket& socket, const std::string& peer);
    void unbindConnection(const Poco::Net::WebSocket& socket);
    /// True when no reactor runs: reactor handlers may then be changed
    /// directly.
    bool mayChangeHandlers() const;
    /// Never throws: a handler the reactor fails to drop is logged.
    void removeHandlers(const Poco::Net::WebSocket& socket) noexcept;
    /// Drops the socket's handlers and its send queue with the frames that
    /// wait in it; the caller holds `connectionsMutex` with the connection in
    /// the table.
    void removeAllBindings(const Poco::Net::WebSocket& socket);
    /// The peer text of a socket that the reactor may close meanwhile: read
    /// under `messageQueueMutex`, which the close holds, while the descriptor
    /// is open; "<closed socket>" once it is not. Not while holding
    /// `messageQueueMutex`.
    std::string peerTextWhileOpen(const Poco::Net::WebSocket& socket);
    void shutdownSocket(WebsocketData& data, bool sendClose, std::uint16_t closeCode);
    /// Writes the queued frames of `socket` in order until the socket would
    /// block or fails; the caller holds `messageQueueMutex`. Returns the errno
    /// of a failure (0 when none); `sent` tells whether any byte went out.
    int drainSendQueue(const Poco::Net::WebSocket& socket, SendQueue& queue, WebsocketData& data, bool& sent);
    void reactorWakeUp();
    void invokeSocketDataAvailable(Poco::SharedPtr<WebsocketData> data, const std::string& payload, int flags);
    /// The worker is done with a message of `data`'s connection: reading
    /// resumes once the backlog is small again.
    void messageTaken(WebsocketData& data, std::size_t payloadSize);
    /// Stops reading `socket` while its backlog is above the bound; true when
    /// reading is paused (or about to be).
    bool pauseReadingIfBehind(const Poco::Net::WebSocket& socket, WebsocketData& data);
    /// Ends the pause of `data`'s connection and starts its stall and idle
    /// clocks again; false when it was not paused.
    bool endPause(WebsocketData& data);
    void watchReadable(const Poco::Net::WebSocket& socket, bool watch);
    /// Removes the paused connections whose peer has closed or failed; a
    /// paused socket is not polled for its input, so the reactor would not
    /// hear of it (reactor thread, at most every tenth of a second).
    void removeClosedPausedPeers();
    /// Sends a paused connection's peer a PING, at most about once a second
    /// and only when nothing else waits to go out to it: a peer that has
    /// closed answers with a reset, which `removeClosedPausedPeers` sees
    /// (reactor thread).
    void probePausedPeer(const Poco::Net::WebSocket& socket, WebsocketData& data);
    /// Has the reactor let go of a removed connection's socket: handlers and
    /// send queue dropped, socket closed.
    void releaseSocket(const Poco::Net::WebSocket& socket);
    /// The reactor's part of `releaseSocket` (reactor thread, or no reactor).
    void closeReleasedSocket(const Poco::Net::WebSocket& socket) noexcept;
    /// Removes one reactor handler of `socket` so that the socket is no
    /// longer polled for its event (reactor thread).
    void dropHandler(const Poco::Net::WebSocket& socket, const Poco::AbstractObserver& handler);
    void invokeCloseWebsocketConnection(const WebSocketProxy& connection, const std::string& reason);
    static std::string removalReason(unsigned char flags);

    void onSocketReadable(const Poco::AutoPtr<Poco::Net::ReadableNotification>& notification);
    void onSocketWriteable(const Poco::AutoPtr<Poco::Net::WritableNotification>& notification);
    void onSocketError(const Poco::AutoPtr<Poco::Net::ErrorNotification>& notification);
    void onReactorShutdown(const Poco::AutoPtr<Poco::Net::ShutdownNotification>& notification);
    void onPipeReadable();
    /// Takes the queued reactor work (bindings, writability, removals) and
    /// does it; reactor thread only.
    void serveQueuedWork();
    void serveQueuedWorkOnce();
    /// Runs between two rounds of the reactor's dispatching.
    void betweenRounds();
    /// Serves the work a reactor handler queued itself, if any.
    void serveOwnWork();
    void readFrames(const Poco::Net::WebSocket& socket, Poco::SharedPtr<WebsocketData> data);
    /// Handles the complete frames of the connection's input.
    void handleInput(const Poco::Net::WebSocket& socket, Poco::SharedPtr<WebsocketData> data);
    /// Handles one complete frame; false when the connection was removed.
    bool handleFrame(const Poco::Net::WebSocket& socket, Poco::SharedPtr<WebsocketData> data, int flags,
                     std::string& payload);

    void updateConnectionSurveillanceTimer();
    void onSurveillanceTimer(Poco::Util::TimerTask& task);

    static std::int64_t now();

    const Settings m_settings;
    std::shared_ptr<WebsocketManagerLink> m_link;
    WebsocketDataContainer connections;
    mutable Poco::Mutex connectionsMutex;
    std::map<Poco::Net::SocketImpl*, SendQueue> messageQueuesMap;
    // Work for the reactor thread, queued under `messageQueueMutex`: sockets
    // whose send queue passed its bound (to be removed), sockets to bind,
    // to unbind, and to watch for writability.
    std::vector<Poco::Net::WebSocket> overflowed;
    std::vector<Poco::Net::WebSocket> toBind;
    std::vector<Poco::Net::WebSocket> toUnbind;
    std::vector<Poco::Net::WebSocket> toWatchWritable;
    std::vector<Poco::Net::WebSocket> toPauseReading;
    std::vector<Poco::Net::WebSocket> toResumeReading;
    /// Sockets of removed connections, to be closed.
    std::vector<Poco::Net::WebSocket> toRelease;
    /// Monotonic microseconds of the last look for closed paused peers;
    /// reactor thread only.
    std::int64_t pausedPeersCheckedAt = 0;
    std::atomic<bool> reactorRunning{false};
    /// A wake-up token waits in the pipe (or is being written).
    std::atomic<bool> wakePending{false};
    /// The reactor queued work of its own in the current handler; reactor
    /// thread only.
    bool reactorOwnWork = false;
    Poco::FastMutex messageQueueMutex;
    /// Calls `betweenRounds` between two rounds of dispatching.
    WebsocketReactor socketReactor;
    std::unique_ptr<PipeSocket> pipeSocket;
    Poco::Thread reactorThread;
    std::vector<char> receiveBuffer;
    Poco::NotificationQueue workerQueue;
    std::unique_ptr<Poco::Util::TimerFixed> surveillanceTimer;
    Poco::AutoPtr<Poco::Util::TimerTask> surveillanceTask;
    std::int64_t timeoutBeforePing;
    std::unique_ptr<WorkerThread> workerThread;
    /// Runs the one worker. A thread of its own rather than a pool: nothing
    /// else would ever run there, and a pool would start (and at the end
    /// join) spare threads and wait for each to come up.
    Poco::Thread workerRunner;
};

}  // namespace Net
}  // namespace Nubo
