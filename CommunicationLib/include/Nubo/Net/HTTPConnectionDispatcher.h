#pragma once
// The connection threads of one HTTP server, run by a dispatcher of the
// server's own so that a stop reaches every one of them.

#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Net/TCPServer.h>
#include <Poco/ThreadPool.h>

namespace Poco {
namespace Net {
class TCPServerDispatcher;
}
}  // namespace Poco

namespace Nubo {
namespace Net {

/// Installed as the connection filter of a `Poco::Net::HTTPServer`, it takes
/// over every connection the server accepts and serves it with Poco's HTTP
/// connection, on threads of `pool`, under the server's settings: what the
/// server would do itself, except that the dispatcher is this object's.
///
/// Poco's dispatcher hands its stop to one connection thread that waits for
/// a connection; any other waiting thread sees the stop only when its idle
/// time (`HTTPServerParams::getThreadIdleTime`, 10 s by default) has run out,
/// and a server stopped after a burst of connections kept its pool busy that
/// long. Owning the dispatcher, `stop` repeats the stop until no thread waits.
///
/// Threads: `accept` runs on the server's acceptor thread; `stop` on the
/// thread that stops the server, once the acceptor has ended; the counter on
/// any thread.
class HTTPConnectionDispatcher : public Poco::Net::TCPServerConnectionFilter {
public:
    HTTPConnectionDispatcher(Poco::Net::HTTPRequestHandlerFactory::Ptr handlerFactory, Poco::ThreadPool& pool,
                             Poco::Net::HTTPServerParams::Ptr params);

    /// Queues `socket` for a connection thread. Always false: the server
    /// does not dispatch the connection itself, and the queued copy keeps
    /// the socket open.
    bool accept(const Poco::Net::StreamSocket& socket) override;

    /// Drops the queued connections and ends every connection thread that
    /// serves none; a thread that serves one ends with it. Returns without
    /// waiting for served connections. Call it when no connection can be
    /// accepted any more; calling it again does no harm.
    void stop();

    /// The threads that serve or wait for connections.
    int currentThreads() const;

protected:
    ~HTTPConnectionDispatcher() override;

private:
    /// Threads that wait for a connection or are about to.
    int idleThreads() const;

    /// Reference counted; the threads that run it hold their own reference.
    Poco::Net::TCPServerDispatcher* m_dispatcher;
};

}  // namespace Net
}  // namespace Nubo
