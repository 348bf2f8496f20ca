// Benchmark server: answers GET with the same JSON bytes either through the
// NuBo communication stack (server factory, admitting sockets, dispatch,
// cross-origin check, WebSocket manager) or through a bare Poco HTTP server,
// so that both can be measured in one run.
//
// Usage: nubo_http_bench_server nubo|bare [body file]
// Prints "port <n>", serves [::1] until stdin closes. A body file replaces the
// built-in answer (to serve the bytes another server answered). In "nubo" mode a
// WebSocket text "broadcast <anything>" is written to every connection that
// has sent something before.

#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <set>
#include <string>

#include <Poco/Delegate.h>
#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/ThreadPool.h>

#include "ApplicationServices.h"
#include "Nubo/Net/ClientConnectionManager.h"
#include "Nubo/Net/CorsRequestHandler.h"
#include "Nubo/Net/HTTPServerFactory.h"
#include "Nubo/Net/RequestHandlerFactoryBase.h"
#include "Nubo/Net/WebSocketProxy.h"
#include "Nubo/Net/WebsocketConnectionManager.h"
#include "OEMInterface/OEMDispatcher.h"

namespace {

// This is not const because main may replace it with a file's bytes before either server starts.
std::string BODY =
    "{\"data\":[{\"id\":1,\"name\":\"alpha\"},{\"id\":2,\"name\":\"beta\"},{\"id\":3,\"name\":\"gamma\"}]}";

void answer(Poco::Net::HTTPServerResponse& response) {
    response.setContentType("application/json");
    response.setContentLength(static_cast<std::streamsize>(BODY.size()));
    // The content length is set from the same string before sending, so the header matches the
    // bytes written.
    response.send() << BODY;
}

class BareHandler : public Poco::Net::HTTPRequestHandler {
public:
    void handleRequest(Poco::Net::HTTPServerRequest&, Poco::Net::HTTPServerResponse& response) override {
        answer(response);
    }
};

class BareFactory : public Poco::Net::HTTPRequestHandlerFactory {
public:
    Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest&) override {
        return new BareHandler();
    }
};

class NuboHandler : public Poco::Net::HTTPRequestHandler {
public:
    // Only a reference is kept, so the factory's CORS object must outlive every handler it
    // creates.
    explicit NuboHandler(const Nubo::Net::CorsRequestHandler& cors) : m_cors(cors) {}
    void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override {
        // The body is written only when the CORS check returns true. When it returns false,
        // nothing more is written here.
        if (m_cors.handleRequest(request, response)) answer(response);
    }

private:
    const Nubo::Net::CorsRequestHandler& m_cors;
};

class NuboFactory : public Nubo::Net::RequestHandlerFactoryBase {
public:
    NuboFactory() { m_cors.setAllowedMethods({"GET", "HEAD", "POST", "DELETE", "OPTIONS", "PATCH"}); }
    // A new handler is created per request, and all of them share the factory's single CORS
    // object.
    Poco::Net::HTTPRequestHandler* createHttpRequestHandler() override { return new NuboHandler(m_cors); }

private:
    Nubo::Net::CorsRequestHandler m_cors;
};

struct Broadcaster {
    std::mutex mutex;
    std::set<Nubo::Net::WebSocketProxy> peers;

    // The close event comes with the manager's table locked, so nothing is
    // written while this mutex is held.
    void onData(const Nubo::Net::WebsocketDataEventPayload& payload) {
        // The targets are copied under the lock and written to after it is released, so no write
        // happens while the mutex is held.
        std::set<Nubo::Net::WebSocketProxy> targets;
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Every data event registers its sender, including a broadcast itself, so a
            // broadcasting connection also receives its own message.
            peers.insert(*payload.proxy);
            // Only the first 10 characters are compared with the 10-character prefix. Data shorter
            // than that compares unequal and just registers the sender.
            if (payload.data.compare(0, 10, "broadcast ") != 0) return;
            targets = peers;
        }
        for (const auto& peer : targets) peer.write(payload.data);
    }
    void onClosed(const Nubo::Net::WebsocketEventPayload& payload) {
        std::lock_guard<std::mutex> lock(mutex);
        peers.erase(*payload.proxy);
    }
};

void waitForStdinEnd() {
    std::string line;
    // Input is read and discarded until end of file or a read error. That is the only stop signal.
    while (std::getline(std::cin, line)) {
    }
}

int runBare() {
    // The pool holds 2 to 200 threads, matching the server's maximum thread count.
    Poco::ThreadPool pool(2, 200);
    Poco::Net::HTTPServerParams::Ptr params = new Poco::Net::HTTPServerParams();
    params->setMaxThreads(200);
    // Port 0 on [::1] lets the system pick a free port, which server.port() then reports.
    Poco::Net::HTTPServer server(new BareFactory(), pool, Poco::Net::ServerSocket(Poco::Net::SocketAddress("[::1]:0")),
                                 params);
    server.start();
    std::cout << "port " << server.port() << std::endl;
    waitForStdinEnd();
    // stopAll(true) also closes connections that are still open, not only the listener.
    server.stopAll(true);
    return 0;
}

int runNubo() {
    // The dispatcher and both connection managers are registered in the locator before the server
    // factory starts. They are erased in the reverse order after shutdown.
    ServiceLocator* locator = ApplicationServices::getLocator();
    Poco::SharedPtr<OEMInterface::OEMDispatcher> dispatcher(new OEMInterface::OEMDispatcher());
    locator->insert(&typeid(OEMInterface::OEMDispatcher), dispatcher);
    Nubo::Net::ClientConnectionManager::ConnectionLimits limits;
    // Raising the total limit to 4000 lets thousands of WebSocket peers connect for the broadcast.
    limits.maxConnectionCountTotal = 4000;  // room for the WebSocket broadcast
    Poco::SharedPtr<Nubo::Net::ClientConnectionManager> clients(new Nubo::Net::ClientConnectionManager(limits));
    locator->insert(&typeid(Nubo::Net::ClientConnectionManager), clients);
    Poco::SharedPtr<Nubo::Net::WebsocketConnectionManager> websockets(new Nubo::Net::WebsocketConnectionManager());
    locator->insert(&typeid(Nubo::Net::WebsocketConnectionManager), websockets);
    Broadcaster broadcaster;
    // The broadcaster is subscribed before startup, so no early WebSocket event is missed.
    websockets->socketDataAvailable += Poco::delegate(&broadcaster, &Broadcaster::onData);
    websockets->socketClosed += Poco::delegate(&broadcaster, &Broadcaster::onClosed);
    {
        Nubo::Net::HTTPServerFactory::Parameter parameter;
        parameter.name = "Bench";
        parameter.localhostOnly = true;
        // The inner scope destroys the server factory before the broadcaster is detached from the
        // WebSocket manager.
        Nubo::Net::HTTPServerFactory factory(parameter, new NuboFactory());
        // A failed startup ends the process with exit code 1.
        if (!factory.startup()) return 1;
        std::cout << "port " << factory.boundPort("::1") << std::endl;
        waitForStdinEnd();
        factory.shutdown();
    }
    // Events are detached only after shutdown, once no more connections can raise them.
    websockets->socketDataAvailable -= Poco::delegate(&broadcaster, &Broadcaster::onData);
    websockets->socketClosed -= Poco::delegate(&broadcaster, &Broadcaster::onClosed);
    locator->erase(&typeid(Nubo::Net::WebsocketConnectionManager));
    // This drops the local reference to the WebSocket manager, which is now out of the locator as
    // well.
    websockets = nullptr;
    {
        std::lock_guard<std::mutex> lock(broadcaster.mutex);
        broadcaster.peers.clear();
    }
    locator->erase(&typeid(Nubo::Net::ClientConnectionManager));
    locator->erase(&typeid(OEMInterface::OEMDispatcher));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Any mode other than "bare", or no argument at all, runs the NuBo stack.
    const std::string mode = argc > 1 ? argv[1] : "nubo";
    if (argc > 2) {
        std::ifstream file(argv[2], std::ios::binary);
        if (!file) {
            std::cerr << "cannot read " << argv[2] << std::endl;
            return 2;
        }
        // The whole file is read in binary mode, so the bytes are served exactly as stored.
        BODY.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    return mode == "bare" ? runBare() : runNubo();
}
