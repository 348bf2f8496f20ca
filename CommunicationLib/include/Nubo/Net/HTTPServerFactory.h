#pragma once
// The HTTP servers of one NuBo port: one on the web server's address and one
// on each IPv6 adapter an OEM host announces.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include <Poco/AutoPtr.h>
#include <Poco/Mutex.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/SharedPtr.h>
#include <Poco/ThreadPool.h>

#include "OEMInterface/BindContext.h"
#include "OEMInterface/Payloads.h"

namespace Nubo {
namespace Net {

class ClientConnectionManager;
class HTTPConnectionDispatcher;
class ServerSocket;

/// All servers of a factory share one request handler factory, one thread
/// pool, one set of settings and the process-wide client connection manager
/// (found in, or else made and registered in, the service locator).
///
/// Threads: the owner's thread (construction, `startup`, `shutdown`,
/// destruction) and the thread that delivers the adapter events.
class HTTPServerFactory {
public:
    struct Parameter {
        std::string name = "UnnamedMicroService";
        std::string host;
        std::uint16_t port = 0;
        std::int32_t keepAliveTimeout = 0;
        bool localhostOnly = false;
        std::int32_t minThreads = 2;
        std::int32_t maxThreads = 0;

        Poco::Net::HTTPServerParams::Ptr createServerParameter(const std::string& serverName) const;
    };

    /// One HTTP server on a bound, listening socket, its connections served
    /// on threads of `pool`; not started. Stops its server (aborting open
    /// connections) when destroyed.
    class ServerWrapper {
    public:
        ServerWrapper(Poco::Net::HTTPRequestHandlerFactory::Ptr handlerFactory, Poco::ThreadPool& pool,
                      const Poco::Net::ServerSocket& socket, Poco::Net::HTTPServerParams::Ptr params);
        ~ServerWrapper();
        /// Stops accepting at once, then stops the server (`stopAll`); no
        /// thread of the server waits for connections afterwards.
        void stop(bool abortCurrent);
        Poco::Net::HTTPServer& server() const { return *m_server; }

    private:
        Poco::AutoPtr<HTTPConnectionDispatcher> m_connections;
        std::unique_ptr<Poco::Net::HTTPServer> m_server;
    };

    HTTPServerFactory(const Parameter& parameter, Poco::SharedPtr<Poco::Net::HTTPRequestHandlerFactory> handlerFactory);
    HTTPServerFactory(HTTPServerFactory&& other) noexcept;
    HTTPServerFactory& operator=(HTTPServerFactory&& other) noexcept;
    virtual ~HTTPServerFactory();

    HTTPServerFactory(const HTTPServerFactory&) = delete;
    HTTPServerFactory& operator=(const HTTPServerFactory&) = delete;

    virtual bool startup();
    virtual bool shutdown();
    bool startHTTPServer();
    /// False when a server runs on this address text already or no socket
    /// could be made.
    bool startNewServer(const std::string& address);
    bool stopHTTPServer();
    /// Null on failure (logged).
    virtual ServerSocket* createServerSocket(const std::string& address, unsigned short port);

    /// The OEM host's adapter events, called on the host's thread.
    void addHTTPServerSocket(OEMInterface::AddIPAdapterPayload& payload);
    void removeHTTPServerSocket(OEMInterface::RemoveIPAdapterPayload& payload);
    /// An IPv6 adapter came up: starts a server on its address.
    void addIpAdapter(const char* address);
    /// An adapter went away: stops the server on its address.
    void removeIpAdapter(const char* address);
    /// The port a server listens on; 0 when none runs on `address`.
    unsigned short boundPort(const std::string& address) const;

    void checkDefaultParameter();
    const std::string& getServerName() const { return serverName; }
    const Parameter& getServerParameters() const { return parameter; }
    /// Addresses of the running servers.
    std::size_t serverCount() const;
    /// Why the last server socket could not be made ("Address already in
    /// use ..."); empty when none failed.
    std::string startupError() const;

private:
    HTTPServerFactory();

    Poco::SharedPtr<ClientConnectionManager> connectionManager;
    Parameter parameter;
    std::string serverName;
    Poco::SharedPtr<Poco::Net::HTTPRequestHandlerFactory> requestHandlerFactory;
    std::map<std::string, Poco::SharedPtr<ServerWrapper>> servers;
    std::unique_ptr<Poco::ThreadPool> threadPool;
    mutable Poco::Mutex serverListMutex;
    /// Guarded by serverListMutex.
    std::string lastSocketError;
    Poco::Mutex connectionManagerMutex;
    Poco::AutoPtr<OEMInterface::BindContext> addAdapterBinding;
    Poco::AutoPtr<OEMInterface::BindContext> removeAdapterBinding;
};

}  // namespace Net
}  // namespace Nubo
