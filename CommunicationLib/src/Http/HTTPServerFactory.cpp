/*
 * Runs one Poco HTTP server per listening address, all on one thread pool and sharing one
 * ClientConnectionManager taken from, or registered in, the service locator. startup first starts
 * a server on ZD_NUBO_SERVER_IP. Unless the factory is localhost-only, it then binds to the OEM
 * dispatcher's add and remove IP-adapter events, which start or stop a server for each IPv6
 * adapter address. The servers map, keyed by address text, and the last socket error are guarded
 * by serverListMutex. Each ServerWrapper pairs an HTTPServer with an HTTPConnectionDispatcher that
 * takes over its connections and stops them in a set order.
 */
#include "Nubo/Net/HTTPServerFactory.h"

#include <Poco/Delegate.h>
#include <Poco/Exception.h>
#include <Poco/Net/IPAddress.h>

#include "ApplicationServices.h"
#include "NetLog.h"
#include "OEMInterface/OEMDispatcher.h"
#include "Nubo/Net/ClientConnectionManager.h"
#include "Nubo/Net/HTTPConnectionDispatcher.h"
#include "Nubo/Net/NuboServerAddress.h"
#include "Nubo/Net/ServerSocket.h"
#include "Nubo/Net/ServerSocketImpl.h"

namespace Nubo {
namespace Net {

// The keep-alive timeout is given in whole seconds. A request limit of 0 leaves the number of
// requests per kept-alive connection unlimited in Poco.
Poco::Net::HTTPServerParams::Ptr HTTPServerFactory::Parameter::createServerParameter(
    const std::string& serverName) const {
    Poco::Net::HTTPServerParams::Ptr params = new Poco::Net::HTTPServerParams();
    params->setServerName(serverName);
    params->setKeepAliveTimeout(Poco::Timespan(keepAliveTimeout, 0));
    params->setMaxKeepAliveRequests(0);
    params->setMaxThreads(maxThreads);
    return params;
}

// The filter's shared flag makes the server take its own reference on the dispatcher, alongside
// m_connections. The dispatcher's accept enqueues each connection itself and returns false, so the
// server's own dispatch never receives one.
HTTPServerFactory::ServerWrapper::ServerWrapper(Poco::Net::HTTPRequestHandlerFactory::Ptr handlerFactory,
                                                Poco::ThreadPool& pool, const Poco::Net::ServerSocket& socket,
                                                Poco::Net::HTTPServerParams::Ptr params)
    : m_connections(new HTTPConnectionDispatcher(handlerFactory, pool, params)),
      m_server(new Poco::Net::HTTPServer(handlerFactory, pool, socket, params)) {
    // The server accepts; the connections go to a dispatcher whose stop
    // reaches every connection thread.
    m_server->setConnectionFilter(Poco::Net::TCPServerConnectionFilter::Ptr(m_connections.get(), true));
}

HTTPServerFactory::ServerWrapper::~ServerWrapper() {
    if (m_server) stop(true);
}

void HTTPServerFactory::ServerWrapper::stop(bool abortCurrent) {
    // The acceptor looks at the stop only between its waits for a
    // connection, a quarter of a second each; woken first, it ends at once.
    if (auto* listening = dynamic_cast<ServerSocketImpl*>(m_server->socket().impl())) listening->stopAccepting();
    // Once the acceptor has ended no connection comes; the idle connection
    // threads end, and the open connections are then ended or aborted.
    m_server->stop();
    m_connections->stop();
    // abortCurrent decides whether open connections are cut off or allowed to finish: the
    // wrapper's destructor passes true, and removeIpAdapter passes false.
    m_server->stopAll(abortCurrent);
}

HTTPServerFactory::HTTPServerFactory() = default;

// Example: name "api" and port 8080 give the server name and pool name "api:8080".
HTTPServerFactory::HTTPServerFactory(const Parameter& parameter_,
                                     Poco::SharedPtr<Poco::Net::HTTPRequestHandlerFactory> handlerFactory)
    : parameter(parameter_),
      serverName(parameter_.name + ":" + std::to_string(parameter_.port)),
      requestHandlerFactory(handlerFactory) {
    ServiceLocator* locator = ApplicationServices::getLocator();
    {
        Poco::Mutex::ScopedLock lock(connectionManagerMutex);
        // Every factory shares the manager registered in the locator; a new one with default
        // limits is made only when none is registered.
        if (locator != nullptr) connectionManager = locator->getService<ClientConnectionManager>();
        if (connectionManager.isNull()) {
            connectionManager = new ClientConnectionManager(ClientConnectionManager::ConnectionLimits());
            if (locator != nullptr && !locator->insert(&typeid(ClientConnectionManager), connectionManager)) {
                // Somebody registered one meanwhile: share that one.
                connectionManager = locator->getService<ClientConnectionManager>();
            }
        }
    }
    // Defaults are applied before the pool is made, so a maxThreads of 0 has already become the
    // manager's total limit. The pool lets idle threads go after 60 seconds.
    checkDefaultParameter();
    threadPool.reset(new Poco::ThreadPool(serverName, parameter.minThreads, parameter.maxThreads, 60));
}

// Builds an empty factory first, then takes everything from other through the move assignment.
HTTPServerFactory::HTTPServerFactory(HTTPServerFactory&& other) noexcept : HTTPServerFactory() {
    *this = std::move(other);
}

HTTPServerFactory& HTTPServerFactory::operator=(HTTPServerFactory&& other) noexcept {
    if (this == &other) return *this;
    connectionManager = other.connectionManager;
    other.connectionManager = nullptr;
    requestHandlerFactory = other.requestHandlerFactory;
    other.requestHandlerFactory = nullptr;
    parameter = other.parameter;
    serverName = std::move(other.serverName);
    other.serverName.clear();
    // Both list mutexes are held while servers and pool change hands; this object's mutex is taken
    // before other's.
    Poco::Mutex::ScopedLock lock(serverListMutex);
    Poco::Mutex::ScopedLock otherLock(other.serverListMutex);
    // This factory's own servers are stopped and dropped before the pool they run on is replaced.
    servers.clear();
    threadPool = std::move(other.threadPool);
    servers = std::move(other.servers);
    other.servers.clear();
    // Bindings keep calling the object that bound them: a factory is moved
    // only before `startup`.
    addAdapterBinding = other.addAdapterBinding;
    other.addAdapterBinding = nullptr;
    removeAdapterBinding = other.removeAdapterBinding;
    other.removeAdapterBinding = nullptr;
    return *this;
}

HTTPServerFactory::~HTTPServerFactory() {
    addAdapterBinding = nullptr;
    removeAdapterBinding = nullptr;
    {
        Poco::Mutex::ScopedLock lock(serverListMutex);
        // The servers stop before the pool they run on goes. A connection
        // accepted just before the stop can have handed its dispatcher to a
        // pool thread that has not run it yet; destroying the pool then
        // would drop that run and with it the dispatcher's last release.
        // Joining first lets every handed-over run start and end.
        servers.clear();
        if (threadPool) threadPool->joinAll();
        threadPool.reset();
    }
    // The last factory takes the shared manager out of the locator: it and
    // the locator are then its only holders.
    ServiceLocator* locator = ApplicationServices::getLocator();
    // A reference count of 2 means only this factory and the locator hold the manager; while any
    // other factory still holds it, it stays registered.
    if (locator != nullptr && !connectionManager.isNull() && connectionManager.referenceCount() == 2) {
        bool registered = false;
        {
            auto inLocator = locator->getService<ClientConnectionManager>();
            registered = inLocator.get() == connectionManager.get();
        }
        if (registered) {
            // Erase is repeated until it reports nothing left, so every registration for the type
            // is removed.
            while (locator->erase(&typeid(ClientConnectionManager))) {
            }
        }
    }
    requestHandlerFactory = nullptr;
    connectionManager = nullptr;
}

void HTTPServerFactory::checkDefaultParameter() {
    if (connectionManager.isNull()) throw Poco::BugcheckException("no ClientConnectionManager");
    // Example: with maxThreads 0 and a total limit of 100, the pool and each server may use up to
    // 100 threads.
    if (parameter.maxThreads == 0) parameter.maxThreads = static_cast<std::int32_t>(connectionManager->getMaxConnectionCountTotal());
    if (parameter.keepAliveTimeout == 0) parameter.keepAliveTimeout = 60;
    if (parameter.host.empty()) parameter.host = "::1";
}

bool HTTPServerFactory::startup() { return startHTTPServer(); }

bool HTTPServerFactory::shutdown() {
    stopHTTPServer();
    return true;
}

bool HTTPServerFactory::startHTTPServer() {
    if (connectionManager.isNull()) throw Poco::BugcheckException("no ClientConnectionManager");
    // The local server must start first; if it fails, the manager is never marked as started and
    // no adapter events are bound.
    if (!startNewServer(ZD_NUBO_SERVER_IP)) {
        NET_LOG(3, "Failed to start HTTP-Server for Localhost");
        return false;
    }
    // The manager reports ready from this point on, before the adapter bindings exist.
    connectionManager->notifyServerHasBeenStarted();
    if (parameter.localhostOnly) {
        NET_LOG(5, "Server \"" + serverName +
                       "\" operates only on Localhost, skipped binding to Add/RemoveIpAdapter-Event.");
    } else {
        auto dispatcher = ApplicationServices::getService<OEMInterface::OEMDispatcher>();
        if (dispatcher.isNull()) {
            NET_LOG(3, "Can not start HTTP Server! OEM-Dispatcher is not available!");
            // The local server that has already started stays in the list and keeps serving after
            // this failure.
            return false;
        }
        // The delegates point at this object, which is why a move hands the bindings over and
        // clears them in the moved-from factory.
        addAdapterBinding = dispatcher->bindResponse(Poco::delegate(this, &HTTPServerFactory::addHTTPServerSocket));
        removeAdapterBinding =
            dispatcher->bindResponse(Poco::delegate(this, &HTTPServerFactory::removeHTTPServerSocket));
    }
    NET_LOG(6, "Server " + serverName + " started successfully");
    return true;
}

bool HTTPServerFactory::startNewServer(const std::string& address) {
    Poco::Mutex::ScopedLock lock(serverListMutex);
    if (!threadPool) {
        NET_LOG(2, std::string("startNewServer") + ": ThreadPool is not initialised");
        throw Poco::BugcheckException("ThreadPool is not initialised");
    }
    // A second start on the same address returns false, which addIpAdapter logs as already
    // registered.
    if (servers.count(address) != 0) return false;
    std::unique_ptr<ServerSocket> socket(createServerSocket(address, parameter.port));
    if (!socket) {
        NET_LOG(2, "Unable to start server " + serverName);
        return false;
    }
    NET_LOG(8, "Listening on port " + std::to_string(parameter.port));
    // The server copies the socket, and the copy shares its implementation, so the ServerSocket
    // object made here can be deleted when the function returns.
    Poco::SharedPtr<ServerWrapper> wrapper(
        new ServerWrapper(requestHandlerFactory, *threadPool, *socket, parameter.createServerParameter(serverName)));
    // The server is started before it enters the list; if start throws, the list is unchanged.
    wrapper->server().start();
    servers[address] = wrapper;
    return true;
}

bool HTTPServerFactory::stopHTTPServer() {
    // Unbound before the list is locked, so that an event being delivered
    // meanwhile still finds a consistent list.
    addAdapterBinding = nullptr;
    removeAdapterBinding = nullptr;
    Poco::Mutex::ScopedLock lock(serverListMutex);
    // Clearing the list destroys each wrapper, and its destructor stops the server and aborts open
    // connections.
    servers.clear();
    return true;
}

std::size_t HTTPServerFactory::serverCount() const {
    Poco::Mutex::ScopedLock lock(serverListMutex);
    return servers.size();
}

std::string HTTPServerFactory::startupError() const {
    Poco::Mutex::ScopedLock lock(serverListMutex);
    // Locked because createServerSocket writes this text while the list mutex is held.
    return lastSocketError;
}

ServerSocket* HTTPServerFactory::createServerSocket(const std::string& address, unsigned short port) {
    // Called with serverListMutex held.
    try {
        return new ServerSocket(connectionManager, address, port, 64);
    } catch (const Poco::Exception& e) {
        lastSocketError = e.displayText();
    } catch (const std::exception& e) {
        lastSocketError = e.what();
    }
    NET_LOG(3, "Failed to create server socket: " + lastSocketError);
    return nullptr;
}

void HTTPServerFactory::addHTTPServerSocket(OEMInterface::AddIPAdapterPayload& payload) {
    addIpAdapter(payload.data != nullptr ? payload.data->address : nullptr);
}

void HTTPServerFactory::removeHTTPServerSocket(OEMInterface::RemoveIPAdapterPayload& payload) {
    removeIpAdapter(payload.data != nullptr ? payload.data->address : nullptr);
}

unsigned short HTTPServerFactory::boundPort(const std::string& address) const {
    Poco::Mutex::ScopedLock lock(serverListMutex);
    auto it = servers.find(address);
    // 0 stands for an address that has no server.
    return it == servers.end() ? 0 : it->second->server().port();
}

void HTTPServerFactory::addIpAdapter(const char* address) {
    if (address == nullptr) {
        NET_LOG(6, "Ignoring null IP adapter.");
        return;
    }
    const std::string text(address);
    Poco::Mutex::ScopedLock lock(serverListMutex);
    // An empty list means the local server has not started or has already been stopped, so no
    // adapter server is added.
    if (servers.empty()) {
        NET_LOG(4, "HTTPServerFactory is shutting down! Ignore new ip-adapter.");
        return;
    }
    try {
        // Text that is not an IP address throws and is logged below; an IPv4 address parses but is
        // turned away.
        const Poco::Net::IPAddress parsed(text);
        if (parsed.family() != Poco::Net::AddressFamily::IPv6) {
            NET_LOG(5, "---> IpAdapter " + text + " is invalid: only IPv6 supported!");
            return;
        }
    } catch (const Poco::Exception& e) {
        NET_LOG(4, "---> IpAdapter " + text + " is invalid: " + e.name() + " - " + e.message());
        return;
    }
    // startNewServer locks serverListMutex again; Poco::Mutex is recursive, so the nested lock
    // does not block.
    if (startNewServer(text)) {
        NET_LOG(6, "---> IpAdapter " + text + " added for port: " + std::to_string(parameter.port));
    } else {
        NET_LOG(8, "---> IpAdapter " + text + " already registered");
    }
}

void HTTPServerFactory::removeIpAdapter(const char* address) {
    if (address == nullptr) {
        NET_LOG(6, "Ignoring null IP adapter.");
        return;
    }
    const std::string text(address);
    Poco::Mutex::ScopedLock lock(serverListMutex);
    auto it = servers.find(text);
    if (it == servers.end()) {
        NET_LOG(4, "---> Can't remove IpAdapter:" + text + ". Not registered.");
        return;
    }
    // Open connections are allowed to finish rather than being aborted, and the server is stopped
    // before it leaves the list.
    it->second->stop(false);
    servers.erase(it);
    NET_LOG(6, "---> IpAdapter:" + text + " removed");
}

}  // namespace Net
}  // namespace Nubo
