#include "Nubo/Net/HTTPConnectionDispatcher.h"

#include <chrono>
#include <thread>

#include <Poco/Net/HTTPServerConnectionFactory.h>
#include <Poco/Net/TCPServerDispatcher.h>

namespace Nubo {
namespace Net {

namespace {

/// How long `stop` goes on waking threads that do not end. Each ends within
/// moments of its wake-up; the bound only keeps a stop from spinning on.
constexpr std::chrono::seconds kWakeBound{2};

}  // namespace

HTTPConnectionDispatcher::HTTPConnectionDispatcher(Poco::Net::HTTPRequestHandlerFactory::Ptr handlerFactory,
                                                   Poco::ThreadPool& pool, Poco::Net::HTTPServerParams::Ptr params)
    : m_dispatcher(new Poco::Net::TCPServerDispatcher(
          new Poco::Net::HTTPServerConnectionFactory(params, handlerFactory), pool, params)) {}

HTTPConnectionDispatcher::~HTTPConnectionDispatcher() { m_dispatcher->release(); }

bool HTTPConnectionDispatcher::accept(const Poco::Net::StreamSocket& socket) {
    Poco::Net::StreamSocket connection(socket);
    connection.setNoDelay(true);
    m_dispatcher->enqueue(connection);
    return false;
}

void HTTPConnectionDispatcher::stop() {
    // Each stop of the dispatcher wakes at most one waiting thread, and one
    // that was between two connections when it came starts waiting after
    // it. So the stop is given again, once per thread that serves no
    // connection, until there is none; a thread that serves one looks at the
    // stop when the connection ends. Surplus stops wake nobody: each drops
    // the one left over before it.
    m_dispatcher->stop();
    const auto deadline = std::chrono::steady_clock::now() + kWakeBound;
    for (int waiting = idleThreads(); waiting > 0 && std::chrono::steady_clock::now() < deadline;
         waiting = idleThreads()) {
        for (int i = 0; i < waiting; ++i) m_dispatcher->stop();
        // A woken thread needs a moment to take its stop and end.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

int HTTPConnectionDispatcher::currentThreads() const { return m_dispatcher->currentThreads(); }

int HTTPConnectionDispatcher::idleThreads() const {
    return m_dispatcher->currentThreads() - m_dispatcher->currentConnections();
}

}  // namespace Net
}  // namespace Nubo
