#pragma once
// The socket reactor of the WebSocket connection manager.

#include <atomic>
#include <functional>

#include <Poco/AbstractObserver.h>
#include <Poco/AutoPtr.h>
#include <Poco/Net/Socket.h>
#include <Poco/Net/SocketNotification.h>
#include <Poco/Net/SocketReactor.h>
#include <Poco/Runnable.h>

namespace Nubo {
namespace Net {

/// A Poco socket reactor that calls `betweenRounds` between two rounds of
/// dispatching, with no handler running: after a round in which a socket was
/// readable as after one in which none was (it only wrote, or its wait timed
/// out).
///
/// A round costs nothing for the sockets with nothing to do: the library
/// offers a `TimeoutNotification` to the handlers of every registered socket
/// after each round in which no socket was readable (each round that only
/// writes a frame among them), whether a handler wants it or not. This
/// reactor leaves that out until a handler that accepts the notification is
/// registered, and offers it after every such round from then on, even once
/// that handler is gone. Every handler is registered through
/// `addEventHandler` here, which sees what it accepts: the library's own
/// registration is out of reach, as the library's reactor is a private base.
///
/// Threads: as the library's reactor. `betweenRounds` runs on the thread
/// that runs `runnable()`.
class WebsocketReactor : private Poco::Net::SocketReactor {
public:
    explicit WebsocketReactor(std::function<void()> betweenRounds);
    ~WebsocketReactor() override;

    WebsocketReactor(const WebsocketReactor&) = delete;
    WebsocketReactor& operator=(const WebsocketReactor&) = delete;

    /// Registers `observer` for `socket`, as the library's reactor does.
    void addEventHandler(const Poco::Net::Socket& socket, const Poco::AbstractObserver& observer);
    using Poco::Net::SocketReactor::hasEventHandler;
    using Poco::Net::SocketReactor::removeEventHandler;
    using Poco::Net::SocketReactor::setTimeout;
    using Poco::Net::SocketReactor::stop;
    using Poco::Net::SocketReactor::wakeUp;

    /// What a thread runs to run the reactor until `stop`.
    Poco::Runnable& runnable() { return *this; }

private:
    void onBusy() override;
    void onTimeout() override;

    std::function<void()> m_betweenRounds;
    /// Asked of each registered handler whether it accepts it.
    Poco::AutoPtr<Poco::Net::TimeoutNotification> m_timeoutProbe;
    /// A handler that accepts `TimeoutNotification` has been registered.
    std::atomic<bool> m_timeoutObserved{false};
};

}  // namespace Net
}  // namespace Nubo
