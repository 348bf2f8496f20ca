// Reading and writing frames on the manager's reactor thread, and queueing
// frames from any thread.

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>

#include <Poco/NObserver.h>

#include "DebugUtils.h"
#include "NetLog.h"
#include "Nubo/Net/WebsocketConnectionManager.h"
#include "PipeSocket.h"
#include "WebsocketFrameCodec.h"
#include "WebsocketNotifications.h"

namespace Nubo {
namespace Net {

namespace Codec = WebsocketFrameCodec;

namespace {

using ReadableObserver = Poco::NObserver<WebsocketConnectionManager, Poco::Net::ReadableNotification>;
using WritableObserver = Poco::NObserver<WebsocketConnectionManager, Poco::Net::WritableNotification>;
using ErrorObserver = Poco::NObserver<WebsocketConnectionManager, Poco::Net::ErrorNotification>;
using ShutdownObserver = Poco::NObserver<WebsocketConnectionManager, Poco::Net::ShutdownNotification>;

// At most this many bytes are read from one socket per readable event, so
// that one busy peer does not starve the others: a batch of the smallest
// frames is handled in a few milliseconds.
constexpr std::size_t READ_BUDGET = 32 * 1024;

// Reading a connection pauses while the worker has more than this weight of
// its messages waiting, and resumes below half of it. Each message weighs
// its payload and a share for the work it costs whatever its size.
constexpr std::size_t BACKLOG_BOUND = 256 * 1024;
constexpr std::size_t MESSAGE_OVERHEAD = 1024;

std::size_t backlogWeight(std::size_t payloadSize) { return payloadSize + MESSAGE_OVERHEAD; }

// How often the reactor looks for paused connections whose peer has gone.
constexpr std::int64_t PAUSED_PEER_CHECK_US = 100000;

// How often at most a paused connection's peer is sent a PING. A peer that
// closed while the server's receive window was shut has its end of stream
// stuck behind its own unsent bytes, so it never shows; bytes sent to it make
// its system answer with a reset, which does.
constexpr std::int64_t PAUSED_PEER_PROBE_US = 1000000;

// Small queued frames are gathered into writes of about this size.
constexpr std::size_t WRITE_BATCH = 16 * 1024;

std::uint16_t closeAnswerCode(const std::string& payload) {
    if (payload.size() < 2) return Codec::CLOSE_NORMAL;
    const std::uint16_t code = static_cast<std::uint16_t>((static_cast<unsigned char>(payload[0]) << 8) |
                                                          static_cast<unsigned char>(payload[1]));
    // Codes that must never be sent on the wire, or are undefined, are a
    // protocol error of the peer.
    if (code < 1000 || code == 1004 || code == 1005 || code == 1006 || code == 1015 || (code > 1014 && code < 3000))
        return Codec::CLOSE_PROTOCOL_ERROR;
    return code;
}

}  // namespace

void WebsocketConnectionManager::sendMessage(const Poco::Net::WebSocket& socket, const std::string& text) {
    sendFrame(socket, MessageFrame{text, Codec::FIN | Codec::OPCODE_TEXT});
}

void WebsocketConnectionManager::sendFrame(const Poco::Net::WebSocket& socket, const MessageFrame& frame) {
    // Any thread: the connection may be removed, and its socket closed, at
    // any moment.
    NET_LOG(8, "Websocket SendMessage '" + peerTextWhileOpen(socket) + "'.");
    Poco::SharedPtr<WebsocketData> data;
    if (!findWebsocketData(socket, data)) {
        NET_LOG(7, "Websocket " + peerTextWhileOpen(socket) + " is not connected; frame dropped");
        return;
    }
    queueFrame(socket, frame);
}

void WebsocketConnectionManager::queueFrame(const Poco::Net::WebSocket& socket, const MessageFrame& frame,
                                            bool watchWritable) {
    bool wake = false;
    try {
        Poco::FastMutex::ScopedLock lock(messageQueueMutex);
        // Closed since it was found in the table: its queue went with the
        // close and must not come back, as nothing would remove it again.
        if (socket.impl()->sockfd() == POCO_INVALID_SOCKET)
            throw Poco::InvalidArgumentException("Cannot assign incompatible socket");
        auto it = messageQueuesMap.find(socket.impl());
        if (it == messageQueuesMap.end()) {
            it = messageQueuesMap.emplace(socket.impl(), SendQueue()).first;
            NET_LOG(8, "Insertion in messageQueuesMap");
        }
        SendQueue& queue = it->second;
        if (queue.overflowed) return;
        // Counted as the bytes that go on the wire: an empty PONG owed to a
        // peer that never reads weighs its header.
        const std::size_t size = Codec::encodedSize(frame.data.size());
        const std::size_t waiting = queue.queuedBytes + queue.pending.size() - queue.offset;
        if (waiting + size > m_settings.maxSendQueueBytes) {
            NET_LOG(4, "Send queue of websocket " + peerText(socket) + " exceeds " +
                           std::to_string(m_settings.maxSendQueueBytes) + " bytes; closing the connection");
            queue.overflowed = true;
            queue.frames.clear();
            queue.queuedBytes = 0;
            overflowed.push_back(socket);
        } else {
            queue.frames.push_back(frame);
            queue.queuedBytes += size;
            if (!watchWritable) return;
            if (!queue.writableRegistered) {
                toWatchWritable.push_back(socket);
                queue.writableRegistered = true;
            }
        }
        wake = true;
    } catch (const Poco::Exception& e) {
        NET_LOG(3, "Caught Exception '" + e.displayText() + "' while sending message");
    } catch (const std::exception& e) {
        NET_LOG(3, std::string("Caught Exception '") + e.what() + "' while sending message");
    }
    if (wake) reactorWakeUp();
}

void WebsocketConnectionManager::reactorWakeUp() {
    // The reactor serves the work it queued itself between two rounds of
    // dispatching; a token of its own would only fill the pipe that it alone
    // reads.
    if (Poco::Thread::current() == &reactorThread) {
        reactorOwnWork = true;
        return;
    }
    socketReactor.wakeUp();
    // One token at most waits in the pipe: whoever finds a wake-up pending
    // has its work taken with that one.
    if (wakePending.exchange(true)) return;
    try {
        writeWakeToken();
    } catch (const Poco::Exception& e) {
        // No token went into the pipe: the next wake-up must write one, or
        // the reactor would never again serve what others queue for it.
        wakePending = false;
        NET_LOG(3, "Unable to wake the websocket reactor: " + e.displayText());
    }
}

void WebsocketConnectionManager::writeWakeToken() {
    const char token = 0;
    pipeSocket->sendTo(&token, 1, Poco::Net::SocketAddress());
}

void WebsocketConnectionManager::onPipeReadable() {
    char tokens[16];
    const int waiting = pipeSocket->impl()->available();
    if (waiting > 0) pipeSocket->receiveBytes(tokens, waiting < 16 ? waiting : 16);
    // Cleared before the queues are taken: work queued from here on wakes
    // the reactor again.
    wakePending = false;
    serveQueuedWork();
}

void WebsocketConnectionManager::betweenRounds() {
    removeClosedPausedPeers();
    serveOwnWork();
}

void WebsocketConnectionManager::serveOwnWork() {
    if (reactorOwnWork) serveQueuedWork();
}

void WebsocketConnectionManager::serveQueuedWork() {
    // Removals queue unbindings of their own, which the next round serves.
    do {
        reactorOwnWork = false;
        serveQueuedWorkOnce();
    } while (reactorOwnWork);
}

void WebsocketConnectionManager::serveQueuedWorkOnce() {
    std::vector<Poco::Net::WebSocket> toRemove, bind, unbind, watch, pause, resume, release;
    {
        Poco::FastMutex::ScopedLock lock(messageQueueMutex);
        toRemove.swap(overflowed);
        release.swap(toRelease);
        bind.swap(toBind);
        unbind.swap(toUnbind);
        watch.swap(toWatchWritable);
        pause.swap(toPauseReading);
        resume.swap(toResumeReading);
    }
    for (const auto& socket : bind) {
        Poco::SharedPtr<WebsocketData> data;
        if (!findWebsocketData(socket, data)) continue;  // removed meanwhile
        socketReactor.addEventHandler(socket, ReadableObserver(*this, &WebsocketConnectionManager::onSocketReadable));
        socketReactor.addEventHandler(socket, ErrorObserver(*this, &WebsocketConnectionManager::onSocketError));
        socketReactor.addEventHandler(socket, ShutdownObserver(*this, &WebsocketConnectionManager::onReactorShutdown));
        // Bytes that came with the handshake lie in no socket, which will
        // not tell of them: they are handled now, as if just read, and what
        // they owe the peer goes out.
        if (!data->input.empty()) {
            handleInput(socket, data);
            if (findWebsocketData(socket, data)) writeQueuedNow(socket, *data);
        }
    }
    for (const auto& socket : watch) {
        Poco::SharedPtr<WebsocketData> data;
        if (!findWebsocketData(socket, data)) continue;  // removed meanwhile, perhaps closed
        socketReactor.addEventHandler(socket, WritableObserver(*this, &WebsocketConnectionManager::onSocketWriteable));
    }
    for (const auto& socket : pause) {
        Poco::SharedPtr<WebsocketData> data;
        if (!findWebsocketData(socket, data)) continue;  // removed meanwhile
        watchReadable(socket, false);
        // The worker may have caught up before it could see the pause.
        if (data->workerBacklog <= BACKLOG_BOUND / 2 && endPause(*data)) {
            watchReadable(socket, true);
        } else {
            probePausedPeer(socket, *data);
        }
    }
    for (const auto& socket : resume) {
        Poco::SharedPtr<WebsocketData> data;
        if (findWebsocketData(socket, data)) watchReadable(socket, true);  // else removed meanwhile
    }
    for (const auto& socket : unbind) removeHandlers(socket);
    for (const auto& socket : release) closeReleasedSocket(socket);
    for (const auto& socket : toRemove) {
        removeConnection(socket, REMOVE_SHUTDOWN | REMOVE_UNBIND, Codec::CLOSE_POLICY_VIOLATION);
    }
}

int WebsocketConnectionManager::drainSendQueue(const Poco::Net::WebSocket& socket, SendQueue& queue,
                                               WebsocketData& data, bool& sent) {
    const poco_socket_t fd = socket.impl()->sockfd();
    while (true) {
        if (queue.pending.empty()) {
            if (queue.frames.empty()) break;
            queue.offset = 0;
            // Many small frames (PONGs above all) go out in one write.
            while (!queue.frames.empty() && queue.pending.size() < WRITE_BATCH) {
                const MessageFrame& frame = queue.frames.front();
                if (frame.flags == (Codec::FIN | Codec::OPCODE_TEXT)) {
                    NET_LOG(8, "Websocket sending to " + peerText(socket) + ": " + frame.data);
                } else {
                    NET_LOG(8, "Websocket sending Ping/Pong frame to " + peerText(socket));
                }
                Codec::appendEncoded(queue.pending, frame.flags, frame.data);
                queue.queuedBytes -= Codec::encodedSize(frame.data.size());
                queue.frames.pop_front();
            }
        }
        const ssize_t n = ::send(fd, queue.pending.data() + queue.offset, queue.pending.size() - queue.offset,
                                 MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            sent = true;
            queue.offset += static_cast<std::size_t>(n);
            data.midFrame = queue.offset != queue.pending.size();
            if (!data.midFrame) {
                queue.pending.clear();
                queue.offset = 0;
            }
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        return n < 0 ? errno : EPIPE;
    }
    return 0;
}

void WebsocketConnectionManager::onSocketWriteable(const Poco::AutoPtr<Poco::Net::WritableNotification>& notification) {
    NET_LOG(8, "Websocket onSocketWriteable");
    Poco::Net::WebSocket socket(notification->socket());
    Poco::SharedPtr<WebsocketData> data;
    const bool known = findWebsocketData(socket, data);
    bool sent = false;
    bool unwatch = false;
    int failure = 0;
    {
        Poco::FastMutex::ScopedLock lock(messageQueueMutex);
        auto it = messageQueuesMap.find(socket.impl());
        if (!known) {
            NET_LOG(4, "Can not find ConnectionData for Websocket " + peerText(socket) +
                           ". Removing event handler and erase message queue.");
            if (it != messageQueuesMap.end()) messageQueuesMap.erase(it);
            unwatch = true;
        } else if (it == messageQueuesMap.end() || (it->second.frames.empty() && it->second.pending.empty())) {
            NET_LOG(6, "nothing to do for socket " + peerText(socket));
            if (it != messageQueuesMap.end()) it->second.writableRegistered = false;
            unwatch = true;
        } else {
            SendQueue& queue = it->second;
            failure = drainSendQueue(socket, queue, *data, sent);
            // With bytes left the handler stays: the reactor calls again when
            // the socket takes more. A frame queued after this point finds
            // the flag clear and asks for the handler again.
            if (failure == 0 && queue.pending.empty() && queue.frames.empty()) {
                NET_LOG(8, "Remove Binding to WritableNotification for Websocket " + peerText(socket));
                queue.writableRegistered = false;
                unwatch = true;
            }
        }
    }
    if (unwatch) dropHandler(socket, WritableObserver(*this, &WebsocketConnectionManager::onSocketWriteable));
    if (sent) data->lastAction = now();
    if (failure != 0) writeFailed(socket, failure);
}

void WebsocketConnectionManager::writeQueuedNow(const Poco::Net::WebSocket& socket, WebsocketData& data) {
    bool sent = false;
    int failure = 0;
    {
        Poco::FastMutex::ScopedLock lock(messageQueueMutex);
        auto it = messageQueuesMap.find(socket.impl());
        if (it == messageQueuesMap.end() || it->second.overflowed) return;
        SendQueue& queue = it->second;
        if (queue.frames.empty() && queue.pending.empty()) return;
        failure = drainSendQueue(socket, queue, data, sent);
        if (failure == 0 && !(queue.frames.empty() && queue.pending.empty()) && !queue.writableRegistered) {
            queue.writableRegistered = true;
            toWatchWritable.push_back(socket);
            reactorOwnWork = true;
        }
    }
    if (sent) data.lastAction = now();
    if (failure != 0) writeFailed(socket, failure);
}

void WebsocketConnectionManager::writeFailed(const Poco::Net::WebSocket& socket, int error) {
    NET_LOG(3, std::string("Exception has been thrown while writing to websocket. '") + std::strerror(error) + "'");
    NET_LOG(4, "Error occured for a websocket connection. Removing connection '" + peerText(socket) + "'.");
    removeConnection(socket, REMOVE_UNBIND);
}

void WebsocketConnectionManager::onSocketReadable(const Poco::AutoPtr<Poco::Net::ReadableNotification>& notification) {
    NET_LOG(8, "Websocket onSocketReadable");
    static thread_local bool named = false;
    if (!named) {
        named = DebugUtils::setThreadName("WSCMSockRct", "WebsocketConnectionManager SocketReactor");
    }
    if (notification->socket().impl() == pipeSocket->impl()) {
        onPipeReadable();
        return;
    }
    Poco::Net::WebSocket socket(notification->socket());
    Poco::SharedPtr<WebsocketData> data;
    if (!findWebsocketData(socket, data)) {
        // Removed on another thread, its release still queued for this one:
        // no more events of it.
        unbindConnection(socket);
    } else {
        readFrames(socket, data);
        // The PONGs owed go out now, as far as the socket takes them, unless
        // the connection was removed meanwhile.
        if (findWebsocketData(socket, data)) writeQueuedNow(socket, *data);
    }
}

void WebsocketConnectionManager::readFrames(const Poco::Net::WebSocket& socket, Poco::SharedPtr<WebsocketData> data) {
    if (pauseReadingIfBehind(socket, *data)) return;
    const poco_socket_t fd = socket.impl()->sockfd();
    std::size_t total = 0;
    while (total < READ_BUDGET) {
        const std::size_t room = std::min(receiveBuffer.size(), READ_BUDGET - total);
        const ssize_t n = ::recv(fd, receiveBuffer.data(), room, MSG_DONTWAIT);
        if (n > 0) {
            data->input.append(receiveBuffer.data(), static_cast<std::size_t>(n));
            total += static_cast<std::size_t>(n);
            data->lastAction = now();
            NET_LOG(8, "Updated lastAction value");
            if (static_cast<std::size_t>(n) < room) break;
            continue;
        }
        if (n == 0) {
            if (total != 0) break;  // the end is seen again on the next event
            NET_LOG(7, "Websocket connection closed (available = 0).");
            NET_LOG(7, "Websocket closed by peer. Removing connection '" + peerText(socket) + "'.");
            removeConnection(socket, REMOVE_CYCLE_TIMEOUT | REMOVE_UNBIND);
            return;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) break;
        NET_LOG(3, std::string("Some exception has been thrown while reading from websocket. Exception: ") +
                       std::strerror(errno));
        NET_LOG(7, "Websocket closed by peer. Removing connection '" + peerText(socket) + "'.");
        removeConnection(socket, REMOVE_UNBIND);
        return;
    }
    handleInput(socket, data);
}

void WebsocketConnectionManager::handleInput(const Poco::Net::WebSocket& socket, Poco::SharedPtr<WebsocketData> data) {
    // Frames are taken by offset and the consumed bytes dropped once, so
    // that a batch of many small frames costs one pass over its bytes.
    std::size_t consumed = 0;
    Codec::Frame frame;
    while (true) {
        const Codec::ParseResult result = Codec::parse(data->input, consumed, frame);
        if (result == Codec::ParseResult::Incomplete) {
            data->input.erase(0, consumed);
            if (data->input.empty()) {
                data->partialSince = 0;
            } else if (data->partialSince == 0) {
                data->partialSince = now();
            }
            return;
        }
        if (result == Codec::ParseResult::ProtocolError) {
            NET_LOG(4, "Websocket protocol error from " + peerText(socket) + ". Removing connection.");
            removeConnection(socket, REMOVE_SHUTDOWN | REMOVE_UNBIND, Codec::CLOSE_PROTOCOL_ERROR);
            return;
        }
        if (result == Codec::ParseResult::TooBig) {
            NET_LOG(4, "Websocket frame from " + peerText(socket) + " exceeds " +
                           std::to_string(Codec::MAX_PAYLOAD) + " bytes. Removing connection.");
            removeConnection(socket, REMOVE_SHUTDOWN | REMOVE_UNBIND, Codec::CLOSE_TOO_BIG);
            return;
        }
        data->partialSince = 0;
        if (!handleFrame(socket, data, frame.flags, frame.payload)) return;
    }
}

bool WebsocketConnectionManager::handleFrame(const Poco::Net::WebSocket& socket, Poco::SharedPtr<WebsocketData> data,
                                             int flags, std::string& payload) {
    const int opcode = flags & 0x0F;
    try {
        switch (opcode) {
            case Codec::OPCODE_PING:
                if (payload.empty()) {
                    NET_LOG(8, "WebSocket PING was received from " + peerText(socket) + ", not containing any data");
                } else {
                    NET_LOG(8, "WebSocket PING was received with data: " + payload);
                }
                queueFrame(socket, MessageFrame{payload, Codec::FIN | Codec::OPCODE_PONG}, false);
                return true;
            case Codec::OPCODE_PONG:
                NET_LOG(8, "WebSocket PONG received from " + peerText(socket) + " with data : " + payload + "\n\n");
                NET_LOG(8, "WebSocket reset PONG pending");
                data->pongPending = 0;
                return true;
            case Codec::OPCODE_CLOSE:
                NET_LOG(8, "Websocket connection closed by peer gracefully.");
                NET_LOG(7, "Websocket closed by peer. Removing connection '" + peerText(socket) + "'.");
                removeConnection(socket, REMOVE_SHUTDOWN | REMOVE_UNBIND, closeAnswerCode(payload));
                return false;
            default:
                break;
        }
        const bool final = (flags & Codec::FIN) != 0;
        if (opcode == Codec::OPCODE_CONTINUATION) {
            if (data->fragmentOpcode < 0) {
                NET_LOG(4, "Websocket continuation without a first fragment from " + peerText(socket));
                removeConnection(socket, REMOVE_SHUTDOWN | REMOVE_UNBIND, Codec::CLOSE_PROTOCOL_ERROR);
                return false;
            }
            if (data->fragments.size() + payload.size() > Codec::MAX_PAYLOAD) {
                NET_LOG(4, "Websocket message from " + peerText(socket) + " exceeds " +
                               std::to_string(Codec::MAX_PAYLOAD) + " bytes. Removing connection.");
                removeConnection(socket, REMOVE_SHUTDOWN | REMOVE_UNBIND, Codec::CLOSE_TOO_BIG);
                return false;
            }
            data->fragments += payload;
            if (!final) return true;
            payload.swap(data->fragments);
            data->fragments.clear();
            flags = Codec::FIN | data->fragmentOpcode;
            data->fragmentOpcode = -1;
        } else if (data->fragmentOpcode >= 0) {
            NET_LOG(4, "Websocket data frame inside a fragmented message from " + peerText(socket));
            removeConnection(socket, REMOVE_SHUTDOWN | REMOVE_UNBIND, Codec::CLOSE_PROTOCOL_ERROR);
            return false;
        } else if (!final) {
            data->fragmentOpcode = opcode;
            data->fragments = payload;
            return true;
        }
        if (payload.empty()) {
            NET_LOG(8, "Empty websocket message from " + peerText(socket) + " ignored");
            return true;
        }
        invokeSocketDataAvailable(data, payload, flags);
    } catch (const Poco::Exception& e) {
        NET_LOG(3, "Some exception has been thrown while notifying about SocketDataAvailable. '" + e.displayText() + "'");
    } catch (const std::exception& e) {
        NET_LOG(3, std::string("Some exception has been thrown while notifying about SocketDataAvailable. '") +
                       e.what() + "'");
    }
    return true;
}

void WebsocketConnectionManager::invokeSocketDataAvailable(Poco::SharedPtr<WebsocketData> data,
                                                           const std::string& payload, int flags) {
    data->workerBacklog += backlogWeight(payload.size());
    workerQueue.enqueueNotification(new WebSocketDataReceivedNotification(data, payload, flags));
}

void WebsocketConnectionManager::messageTaken(WebsocketData& data, std::size_t payloadSize) {
    const std::size_t left = data.workerBacklog -= backlogWeight(payloadSize);
    if (left > BACKLOG_BOUND / 2 || !data.readPaused || !endPause(data)) return;
    {
        Poco::FastMutex::ScopedLock lock(messageQueueMutex);
        toResumeReading.push_back(*data.socket);
    }
    reactorWakeUp();
}

bool WebsocketConnectionManager::pauseReadingIfBehind(const Poco::Net::WebSocket& socket, WebsocketData& data) {
    if (data.readPaused) return true;  // the handler goes between two rounds
    if (data.workerBacklog <= BACKLOG_BOUND) return false;
    NET_LOG(7, "Websocket " + peerText(socket) + " sends faster than its messages are taken; reading paused");
    data.readPaused = true;
    {
        Poco::FastMutex::ScopedLock lock(messageQueueMutex);
        toPauseReading.push_back(socket);
    }
    reactorOwnWork = true;
    return true;
}

bool WebsocketConnectionManager::endPause(WebsocketData& data) {
    // Under the table lock, which a surveillance pass holds: no pass sees the
    // pause over while the clocks still hold the time before it.
    Poco::Mutex::ScopedLock lock(connectionsMutex);
    if (!data.readPaused) return false;
    // The time the server held the peer back counts neither toward a stalled
    // frame nor toward silence: both start again, before reading may go on,
    // so that a read after the pause never meets the clocks of before it.
    const std::int64_t current = now();
    data.lastAction = current;
    if (data.partialSince != 0) data.partialSince = current;
    data.readPaused = false;
    return true;
}

void WebsocketConnectionManager::removeClosedPausedPeers() {
    const std::int64_t current = now();
    if (current - pausedPeersCheckedAt < PAUSED_PEER_CHECK_US) return;
    pausedPeersCheckedAt = current;
    std::vector<Poco::SharedPtr<WebsocketData>> paused;
    {
        Poco::Mutex::ScopedLock lock(connectionsMutex);
        for (const auto& entry : connections) {
            const Poco::SharedPtr<WebsocketData>& data = entry.second;
            if (!data.isNull() && !data->socket.isNull() && data->readPaused) paused.push_back(data);
        }
    }
    if (paused.empty()) return;
    // The peer's end of stream shows as a hang-up of its half even while
    // bytes before it wait unread; nothing here reads them. A reset that
    // answered a probe shows as a hang-up or an error.
    std::vector<pollfd> polled;
    for (const auto& data : paused) polled.push_back(pollfd{data->socket->impl()->sockfd(), POLLRDHUP, 0});
    if (::poll(polled.data(), polled.size(), 0) < 0) return;
    for (std::size_t i = 0; i < polled.size(); ++i) {
        const short events = polled[i].revents;
        const Poco::Net::WebSocket socket = *paused[i]->socket;
        if ((events & (POLLRDHUP | POLLHUP | POLLERR)) == 0) {
            probePausedPeer(socket, *paused[i]);
            continue;
        }
        NET_LOG(7, "Websocket " + peerText(socket) + " went away while its reading was paused.");
        NET_LOG(7, "Websocket closed by peer. Removing connection '" + peerText(socket) + "'.");
        // As if its reading had gone on: a failed connection, or the end of
        // its stream.
        removeConnection(socket, (events & POLLERR) != 0 ? REMOVE_UNBIND : REMOVE_CYCLE_TIMEOUT | REMOVE_UNBIND);
    }
}

void WebsocketConnectionManager::probePausedPeer(const Poco::Net::WebSocket& socket, WebsocketData& data) {
    const std::int64_t current = now();
    if (!data.readPaused || data.removed) return;
    if (data.probedAt != 0 && current - data.probedAt < PAUSED_PEER_PROBE_US) return;
    {
        // Frames that wait to go out probe the peer as well; a PING behind
        // them would only pile up while the peer does not read.
        Poco::FastMutex::ScopedLock lock(messageQueueMutex);
        const auto it = messageQueuesMap.find(socket.impl());
        if (it != messageQueuesMap.end() &&
            (it->second.overflowed || !it->second.frames.empty() || !it->second.pending.empty()))
            return;
    }
    data.probedAt = current;
    NET_LOG(8, "Websocket " + peerText(socket) + " is paused; PING sent to see whether its peer is still there");
    queueFrame(socket, MessageFrame{std::string(), Codec::FIN | Codec::OPCODE_PING}, false);
    // A write that fails removes the connection.
    writeQueuedNow(socket, data);
}

void WebsocketConnectionManager::watchReadable(const Poco::Net::WebSocket& socket, bool watch) {
    if (watch) {
        socketReactor.addEventHandler(socket, ReadableObserver(*this, &WebsocketConnectionManager::onSocketReadable));
    } else {
        dropHandler(socket, ReadableObserver(*this, &WebsocketConnectionManager::onSocketReadable));
    }
}

void WebsocketConnectionManager::dropHandler(const Poco::Net::WebSocket& socket,
                                             const Poco::AbstractObserver& handler) {
    socketReactor.removeEventHandler(socket, handler);
    // The reactor takes a socket out of its poll set with its last handler,
    // but when one of several handlers goes it keeps polling the socket for
    // that handler's event: a socket that stays writable (or has bytes
    // waiting while its reading is paused) would end every wait at once,
    // with nobody to serve it, and the reactor would spin. The handlers left
    // are taken off as well and put back, so that the socket is polled for
    // what they accept.
    const ReadableObserver readable(*this, &WebsocketConnectionManager::onSocketReadable);
    const WritableObserver writable(*this, &WebsocketConnectionManager::onSocketWriteable);
    const ErrorObserver error(*this, &WebsocketConnectionManager::onSocketError);
    const ShutdownObserver shutdown(*this, &WebsocketConnectionManager::onReactorShutdown);
    const Poco::AbstractObserver* const kinds[] = {&readable, &writable, &error, &shutdown};
    std::vector<const Poco::AbstractObserver*> left;
    for (const Poco::AbstractObserver* kind : kinds) {
        if (socketReactor.hasEventHandler(socket, *kind)) left.push_back(kind);
    }
    for (const Poco::AbstractObserver* kind : left) socketReactor.removeEventHandler(socket, *kind);
    for (const Poco::AbstractObserver* kind : left) socketReactor.addEventHandler(socket, *kind);
}

}  // namespace Net
}  // namespace Nubo
