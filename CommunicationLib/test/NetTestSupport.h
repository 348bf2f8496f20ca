#pragma once
// Shared pieces of the communication tests: services registered in the root
// locator for one test, and an OEM host double that answers the client-data
// request.

#include <atomic>
#include <cstdint>
#include <typeinfo>

#include <Poco/SharedPtr.h>

#include "ApplicationServices.h"
#include "OEMInterface/OEMDispatcher.h"
#include "ac/com/runtime/testing_sync.h"

namespace net_testing {

using ac::com::runtime::testing::eventually;
using ac::com::runtime::testing::Latch;

/// Registers `object` in the root locator under `T` and erases it again.
template <class T>
class Registered {
public:
    explicit Registered(const Poco::SharedPtr<T>& object) : m_object(object) {
        ApplicationServices::getLocator()->insert(&typeid(T), m_object);
    }
    ~Registered() { ApplicationServices::getLocator()->erase(&typeid(T)); }
    T& operator*() const { return *m_object; }
    T* operator->() const { return m_object.get(); }
    const Poco::SharedPtr<T>& get() const { return m_object; }

private:
    mutable Poco::SharedPtr<T> m_object;
};

/// The host's answer to "GetClientData" (request 2003).
struct ClientKindHost {
    std::atomic<std::uint32_t> kind{5};
    std::atomic<std::uint32_t> number{0};
    std::atomic<int> calls{0};
};

extern "C" inline void answerClientData(const void* context, unsigned int request, const void*, void* response) {
    auto* host = static_cast<ClientKindHost*>(const_cast<void*>(context));
    if (request != 2003) return;
    ++host->calls;
    auto* data = static_cast<NuBo_Ifc_ClientData_t*>(response);
    data->clientKind = host->kind;
    data->clientNumber = host->number;
}

/// An OEM dispatcher in the root locator, with or without a host that answers
/// the client-data request.
class OemHost {
public:
    explicit OemHost(bool answering = true) : m_dispatcher(new OEMInterface::OEMDispatcher()), m_registered(m_dispatcher) {
        if (answering) {
            m_dispatcher->registerCallback(CALLBACK_ID_SYNC_REQUEST, &host,
                                           reinterpret_cast<const void*>(&answerClientData));
        }
    }
    ~OemHost() { m_dispatcher->clearCallbacks(); }

    /// Raises an adapter event (501 added, 502 removed) as the host would.
    void raiseAdapter(std::int32_t id, const char* address) {
        NuBo_Ifc_IPAdapter_t record{address};
        OEMInterface::ReceiveEventPayload<void> raw{id, address != nullptr ? &record : nullptr};
        m_dispatcher->receiveEvent.notify(this, raw);
    }

    ClientKindHost host;

private:
    Poco::SharedPtr<OEMInterface::OEMDispatcher> m_dispatcher;
    Registered<OEMInterface::OEMDispatcher> m_registered;
};

}  // namespace net_testing

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <Poco/AutoPtr.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/ThreadPool.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/StreamCopier.h>

#include "Nubo/Net/HTTPConnectionDispatcher.h"

namespace net_testing {

using RequestFunction = std::function<void(Poco::Net::HTTPServerRequest&, Poco::Net::HTTPServerResponse&)>;

/// Runs `function` for every request.
class FunctionHandler : public Poco::Net::HTTPRequestHandler {
public:
    explicit FunctionHandler(RequestFunction function) : m_function(std::move(function)) {}
    void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override {
        m_function(request, response);
    }

private:
    RequestFunction m_function;
};

class FunctionHandlerFactory : public Poco::Net::HTTPRequestHandlerFactory {
public:
    explicit FunctionHandlerFactory(RequestFunction function) : m_function(std::move(function)) {}
    Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest&) override {
        return new FunctionHandler(m_function);
    }

private:
    RequestFunction m_function;
};

/// A plain Poco HTTP server on [::1] and a free port, whose end waits for no
/// idle connection thread. Poco's own stop reaches one connection thread
/// that waits for a connection; another one waits out its idle time (10 s)
/// before the pool's join ends. The service's connection dispatcher stops
/// every one of them, so the server uses it as the service does.
class LoopbackServer {
public:
    explicit LoopbackServer(RequestFunction function)
        : LoopbackServer(new FunctionHandlerFactory(std::move(function)), new Poco::Net::HTTPServerParams()) {}
    LoopbackServer(Poco::Net::HTTPRequestHandlerFactory::Ptr factory, Poco::Net::HTTPServerParams::Ptr params)
        : m_connections(new Nubo::Net::HTTPConnectionDispatcher(factory, m_pool, params)),
          m_server(factory, m_pool, Poco::Net::ServerSocket(Poco::Net::SocketAddress("[::1]:0")), params) {
        m_server.setConnectionFilter(Poco::Net::TCPServerConnectionFilter::Ptr(m_connections.get(), true));
        m_server.start();
    }
    // Its own pool, joined here: a connection thread of the shared default
    // pool could still run while the program's static objects are destroyed.
    // No connection comes once the acceptor has ended; the idle connection
    // threads end then, and the open connections are aborted.
    ~LoopbackServer() {
        m_server.stop();
        m_connections->stop();
        m_server.stopAll(true);
        m_pool.joinAll();
    }
    unsigned short port() const { return m_server.port(); }

private:
    // Room for the connections of a test that runs its cases at once, beside
    // the thread that hands connections out.
    Poco::ThreadPool m_pool{1, 8};
    Poco::AutoPtr<Nubo::Net::HTTPConnectionDispatcher> m_connections;
    Poco::Net::HTTPServer m_server;
};

/// One answer as a client saw it.
struct Answer {
    int status = 0;
    std::string reason;
    std::vector<std::pair<std::string, std::string>> headers;  // in received order
    std::string body;

    std::vector<std::string> headerNames(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const auto& h : headers)
            if (h.first.compare(0, prefix.size(), prefix) == 0) out.push_back(h.first + ": " + h.second);
        return out;
    }
};

inline Answer exchange(unsigned short port, const std::string& method, const std::string& uri,
                       const std::vector<std::pair<std::string, std::string>>& headers) {
    Poco::Net::HTTPClientSession session(Poco::Net::SocketAddress("::1", port));
    session.setTimeout(Poco::Timespan(5, 0));
    Poco::Net::HTTPRequest request(method, uri, Poco::Net::HTTPMessage::HTTP_1_1);
    for (const auto& h : headers) request.add(h.first, h.second);
    request.setContentLength(0);
    session.sendRequest(request);
    Poco::Net::HTTPResponse response;
    std::istream& body = session.receiveResponse(response);
    Answer answer;
    answer.status = response.getStatus();
    answer.reason = response.getReason();
    for (const auto& h : response) answer.headers.push_back(h);
    std::ostringstream text;
    Poco::StreamCopier::copyStream(body, text);
    answer.body = text.str();
    return answer;
}

}  // namespace net_testing
