// A test-only NuBo port over a fixed JSON data set, for checks with real
// clients: serves GET and POST with cross-origin handling, upgrades to
// WebSocket, splits received texts into single requests and echoes each.
//
// Usage: nubo_mini_service [port]   (0 or nothing: a free port)
// Prints "port <n>" once listening, then runs until stdin closes.

#include <iostream>
#include <sstream>
#include <string>

#include <Poco/Delegate.h>
#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/StreamCopier.h>

#include "ApplicationServices.h"
#include "Nubo/Net/ClientConnectionManager.h"
#include "Nubo/Net/CorsRequestHandler.h"
#include "Nubo/Net/HTTPServerFactory.h"
#include "Nubo/Net/RequestHandlerFactoryBase.h"
#include "Nubo/Net/WebSocketProxy.h"
#include "Nubo/Net/WebsocketConnectionManager.h"
#include "Nubo/Net/WebsocketDataObjectSplitter.h"
#include "OEMInterface/OEMDispatcher.h"

namespace {

// The fixed body every GET of the one known path returns.
const std::string DATA_SET =
    "{\"data\":[{\"id\":1,\"name\":\"alpha\"},{\"id\":2,\"name\":\"beta\"},{\"id\":3,\"name\":\"gamma\"}]}";

class DataHandler : public Poco::Net::HTTPRequestHandler {
public:
    explicit DataHandler(const Nubo::Net::CorsRequestHandler& cors) : m_cors(cors) {}

    void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override {
        // When the CORS handler returns false, nothing more is written here; otherwise only the
        // exact URI "/Svc/res/" and the method choose the answer, so any other path, even with a
        // query string, gets 404 with an empty body.
        if (!m_cors.handleRequest(request, response)) return;
        response.setContentType("application/json");
        if (request.getURI() != "/Svc/res/") {
            answer(response, Poco::Net::HTTPResponse::HTTP_NOT_FOUND, "");
        } else if (request.getMethod() == Poco::Net::HTTPRequest::HTTP_GET) {
            answer(response, Poco::Net::HTTPResponse::HTTP_OK, DATA_SET);
        } else if (request.getMethod() == Poco::Net::HTTPRequest::HTTP_POST) {
            std::ostringstream body;
            Poco::StreamCopier::copyStream(request.stream(), body);
            // The body is inserted as it came, unparsed, so the answer is valid JSON only when the
            // request body was.
            answer(response, Poco::Net::HTTPResponse::HTTP_CREATED, "{\"received\":" + body.str() + "}");
        } else {
            answer(response, Poco::Net::HTTPResponse::HTTP_METHOD_NOT_ALLOWED, "");
        }
    }

private:
    static void answer(Poco::Net::HTTPServerResponse& response, Poco::Net::HTTPResponse::HTTPStatus status,
                       const std::string& body) {
        response.setStatusAndReason(status);
        // The length is set before send() so the response goes out with a fixed Content-Length
        // rather than chunked.
        response.setContentLength(static_cast<std::streamsize>(body.size()));
        response.send() << body;
    }

    // A reference to the factory's CORS handler: the factory must outlive every handler it
    // creates.
    const Nubo::Net::CorsRequestHandler& m_cors;
};

class HandlerFactory : public Nubo::Net::RequestHandlerFactoryBase {
public:
    // HEAD, DELETE and PATCH pass the CORS check but reach the 405 branch of DataHandler.
    HandlerFactory() { m_cors.setAllowedMethods({"GET", "HEAD", "POST", "DELETE", "OPTIONS", "PATCH"}); }
    // A new handler for each request, which the Poco server deletes once it has answered.
    Poco::Net::HTTPRequestHandler* createHttpRequestHandler() override { return new DataHandler(m_cors); }

private:
    Nubo::Net::CorsRequestHandler m_cors;
};

/// Echoes every split-off request; {"flood":n} answers with n large texts,
/// to show that a peer that stops reading is cut off alone.
struct Echo {
    void onRequest(const Nubo::Net::WebsocketDataEventPayload& payload) {
        const std::string flood = "{\"flood\":";
        // The prefix must open the request; stoi then reads the digits after it, so {"flood":3}
        // sends three 64 KiB texts, 192 KiB in all, and a count that is not a number throws out of
        // the subscriber.
        if (payload.data.compare(0, flood.size(), flood) == 0) {
            const int count = std::stoi(payload.data.substr(flood.size()));
            const std::string chunk(64 * 1024, 'f');
            for (int i = 0; i < count; ++i) payload.proxy->write(chunk);
            return;
        }
        payload.proxy->write("{\"echo\":" + payload.data + "}");
    }
};

}  // namespace

int main(int argc, char** argv) {
    // Without an argument, or with 0, the server binds a free port and reports it below.
    const unsigned short port = argc > 1 ? static_cast<unsigned short>(std::stoi(argv[1])) : 0;
    // The dispatcher and both managers are registered in the locator before the server starts, and
    // erased only after it has shut down.
    ServiceLocator* locator = ApplicationServices::getLocator();
    Poco::SharedPtr<OEMInterface::OEMDispatcher> dispatcher(new OEMInterface::OEMDispatcher());
    locator->insert(&typeid(OEMInterface::OEMDispatcher), dispatcher);
    Poco::SharedPtr<Nubo::Net::ClientConnectionManager> clients(new Nubo::Net::ClientConnectionManager());
    locator->insert(&typeid(Nubo::Net::ClientConnectionManager), clients);
    Poco::SharedPtr<Nubo::Net::WebsocketConnectionManager> websockets(new Nubo::Net::WebsocketConnectionManager());
    locator->insert(&typeid(Nubo::Net::WebsocketConnectionManager), websockets);

    Nubo::Net::WebsocketDataObjectSplitter splitter;
    Echo echo;
    // Received data goes from the manager to the splitter, and each request it splits off goes to
    // the echo.
    websockets->socketDataAvailable += Poco::delegate(&splitter, &Nubo::Net::WebsocketDataObjectSplitter::onDataBlockAvailable);
    splitter.socketDataAvailable += Poco::delegate(&echo, &Echo::onRequest);

    int result = 0;
    {
        Nubo::Net::HTTPServerFactory::Parameter parameter;
        parameter.name = "Mini";
        parameter.port = port;
        Nubo::Net::HTTPServerFactory factory(parameter, new HandlerFactory());
        if (!factory.startup()) {
            std::cerr << "startup failed" << std::endl;
            result = 1;
        } else {
            // The caller reads this line to learn the port actually bound on ::1.
            std::cout << "port " << factory.boundPort("::1") << std::endl;
            std::string line;
            // Blocks until stdin reaches its end; the lines themselves are ignored.
            while (std::getline(std::cin, line)) {
            }
        }
        // Called on both branches, including a failed startup.
        factory.shutdown();
    }
    // Unhooked in the reverse order of hooking, before the services are erased; setting websockets
    // to null drops this function's reference to the manager.
    splitter.socketDataAvailable -= Poco::delegate(&echo, &Echo::onRequest);
    websockets->socketDataAvailable -=
        Poco::delegate(&splitter, &Nubo::Net::WebsocketDataObjectSplitter::onDataBlockAvailable);
    locator->erase(&typeid(Nubo::Net::WebsocketConnectionManager));
    websockets = nullptr;
    locator->erase(&typeid(Nubo::Net::ClientConnectionManager));
    locator->erase(&typeid(OEMInterface::OEMDispatcher));
    return result;
}
