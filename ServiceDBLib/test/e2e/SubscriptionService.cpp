// The service database's test service with its subscriptions, for checks
// with real WebSocket clients: the generic service bootstrap, the mapping
// subscription trigger and one HTTP server on [::1] that serves the
// service "Alpha" and upgrades to WebSocket.
//
// Usage: servicedb_subscription_service [<send queue bytes> [<socket buffer bytes>]]
//   (the bound of a connection's send queue, and the send buffer size of
//   its socket; the service's own without them)
// Prints "port <n>" and "element <path>" once listening, then reads commands
// from standard input, one per line, each answered by one line:
//   update <json>   the application changes the element's attributes (on
//                   the database's worker) and reports the change to the
//                   subscriptions: "updated" or "error <reason>"
//   loads           "loads <n>": how often subscription data were loaded
// Ends, with exit code 0 after a clean stop, when standard input closes.

#include <iostream>
#include <memory>
#include <string>

#include <Poco/JSON/Parser.h>

#include "ApplicationServices.h"
#include "CacheRequestHandler.h"
#include "CountingTrigger.h"
#include "Mapping/MappingServiceSubscrTrigger.h"
#include "Nubo/Net/HTTPServerFactory.h"
#include "Nubo/Net/RequestHandlerFactoryBase.h"
#include "Nubo/Net/ServerSocket.h"
#include "Nubo/Net/WebsocketConnectionManager.h"
#include "Nubo/Util/WorkerCall.h"
#include "OEMInterface/OEMDispatcher.h"
#include "Service/GenericServiceBootstrap.h"
#include "TestService.h"

namespace {

using Nubo::Util::MESSAGE_PRIO_DEFAULT;

/// Requests of the database through the request handler base; upgrades go to
/// the WebSocket connection manager.
class Handlers : public Nubo::Net::RequestHandlerFactoryBase {
public:
    explicit Handlers(servicedb_testing::TestService& service) : m_service(service) {}
    Poco::Net::HTTPRequestHandler* createHttpRequestHandler() override {
        return new Nubo::SharedHttpRequestHandler(
            std::make_shared<servicedb_testing::CacheRequestHandler>(m_service.sync(), m_service.cache()));
    }

private:
    servicedb_testing::TestService& m_service;
};

/// Accepted sockets take the listening socket's buffer sizes.
class Servers : public Nubo::Net::HTTPServerFactory {
public:
    Servers(const Parameter& parameter, Poco::Net::HTTPRequestHandlerFactory* handlers, int sendBufferBytes)
        : HTTPServerFactory(parameter, handlers), m_sendBufferBytes(sendBufferBytes) {}
    Nubo::Net::ServerSocket* createServerSocket(const std::string& address, unsigned short port) override {
        Nubo::Net::ServerSocket* socket = HTTPServerFactory::createServerSocket(address, port);
        if (socket != nullptr && m_sendBufferBytes > 0) socket->setSendBufferSize(m_sendBufferBytes);
        return socket;
    }

private:
    int m_sendBufferBytes;
};

class SubscriptionService : public Nubo::Service::GenericServiceBootstrap {
public:
    SubscriptionService(servicedb_testing::TestService& service, int sendBufferBytes)
        : m_service(service),
          m_trigger(new CountingTrigger(service.sync(), &service.cache())),
          m_sendBufferBytes(sendBufferBytes) {}
    ~SubscriptionService() override { shutdown(); }

    unsigned short port() const { return m_server ? m_server->boundPort("::1") : 0; }
    CountingTrigger& trigger() { return *m_trigger; }

protected:
    bool startupImpl() override {
        Nubo::Net::HTTPServerFactory::Parameter parameter;
        parameter.name = "Alpha";
        parameter.localhostOnly = true;
        m_server.reset(new Servers(parameter, new Handlers(m_service), m_sendBufferBytes));
        if (!m_server->startup()) return false;
        // The subscriptions' service is chosen by the port their WebSocket
        // arrived on: Alpha is served here.
        const unsigned short bound = port();
        return Nubo::Util::runOnWorker(
            m_service.sync(), [&] { m_service.cache().selectService("Alpha")->setPort(bound); }, MESSAGE_PRIO_DEFAULT,
            "setPort");
    }
    bool shutdownImpl() override {
        if (m_server) m_server->shutdown();
        m_server.reset();
        return true;
    }
    Poco::SharedPtr<Nubo::Service::SubscriptionTrigger> createSubscriptionInterface() override { return m_trigger; }

private:
    servicedb_testing::TestService& m_service;
    Poco::SharedPtr<CountingTrigger> m_trigger;
    int m_sendBufferBytes;
    std::unique_ptr<Nubo::Net::HTTPServerFactory> m_server;
};

/// The application's write path: the element's new values into the
/// database, then the change to the subscriptions, both on the worker.
std::string update(servicedb_testing::TestService& service, CountingTrigger& trigger, const std::string& uuid,
                   const std::string& json) {
    Poco::JSON::Object::Ptr values;
    try {
        values = Poco::JSON::Parser().parse(json).extract<Poco::JSON::Object::Ptr>();
    } catch (const Poco::Exception& e) {
        return "error bad JSON: " + e.displayText();
    }
    bool reported = false;
    const bool ran = Nubo::Util::runOnWorker(
        service.sync(),
        [&] {
            Nubo::DBData::XObject target(nullptr);
            target.setUUID(Nubo::DBData::UUID(uuid));
            service.cache().updateCacheXObjectWithJSON(Nubo::DataLayer::JSONProcessingContext::InputIPC, "Alpha",
                                                       "items", target, values);
            reported = trigger.changedElement(Nubo::Command::HttpRequest::POST, "Alpha", "items", uuid, values.get());
        },
        MESSAGE_PRIO_DEFAULT, "update");
    return ran && reported ? "updated" : "error the change was not reported";
}

}  // namespace

int main(int argc, char** argv) {
    ServiceLocator* locator = ApplicationServices::getLocator();
    Poco::SharedPtr<OEMInterface::OEMDispatcher> dispatcher(new OEMInterface::OEMDispatcher());
    locator->insert(&typeid(OEMInterface::OEMDispatcher), dispatcher);
    if (argc > 1) {
        // The WebSocket subsystem takes a connection manager found in the
        // locator (and removes it when it stops).
        Nubo::Net::WebsocketConnectionManager::Settings settings;
        settings.maxSendQueueBytes = std::stoul(argv[1]);
        locator->insert(&typeid(Nubo::Net::WebsocketConnectionManager),
                        Poco::SharedPtr<Nubo::Net::WebsocketConnectionManager>(
                            new Nubo::Net::WebsocketConnectionManager(settings)));
    }
    int result = 0;
    {
        servicedb_testing::TestService database;
        SubscriptionService service(database, argc > 2 ? std::stoi(argv[2]) : 0);
        if (!service.startup()) {
            std::cerr << "startup failed" << std::endl;
            return 1;
        }
        std::cout << "port " << service.port() << std::endl;
        std::cout << "element /Alpha/items/" << database.first << std::endl;
        std::string line;
        while (std::getline(std::cin, line)) {
            const std::string command = line.substr(0, line.find(' '));
            if (command == "update" && line.size() > command.size()) {
                std::cout << update(database, service.trigger(), database.first, line.substr(command.size() + 1))
                          << std::endl;
            } else if (command == "loads") {
                std::cout << "loads " << service.trigger().loads.load() << std::endl;
            } else {
                std::cout << "error unknown command: " << command << std::endl;
            }
        }
        if (!service.shutdown()) result = 1;
    }
    locator->erase(&typeid(OEMInterface::OEMDispatcher));
    return result;
}
