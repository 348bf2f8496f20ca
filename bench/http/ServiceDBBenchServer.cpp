// Benchmark server of the service database over HTTP: a resource of N
// objects answered through the request handler base, the worker and the
// mapping data cache ("nubo"), or the same answer bytes from a bare Poco
// HTTP server ("bare"), so that both can be measured in one run.
//
// "whole" answers resource GETs from every object of the resource, the
// baseline of the answers built from their page alone.
//
// Usage: servicedb_http_bench_server nubo|whole|bare <objects>
// Prints "port <n>" and "element <path>", serves [::1] until stdin closes.
// Paths: /Bench/items/ with any query and the element path (the bare server
// knows only /Bench/items/?$limit=10 and the element path).

#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include <Poco/JSON/Object.h>
#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/ThreadPool.h>

#include "CacheRequestHandler.h"
#include "Mapping/MappingServiceJSONDataCache.h"
#include "Nubo/Command/RequestBase.h"
#include "Nubo/Util/MessageSync.h"

namespace {

using namespace Nubo::DBData;
using Nubo::Mapping::MappingServiceJSONDataCache;

// Key of the bare server's prebuilt list answer and the target used to build it. The bare handler
// matches the request URI exactly, so only these bytes hit: "/Bench/items?$limit=10" or a
// reordered query gets 404.
const std::string LIST = "/Bench/items/?$limit=10";

/// Reads only; writes are not part of the benchmark.
class NoWrites : public Nubo::Mapping::IServiceDataHandler {
public:
    using Enum = Nubo::Mapping::OperationResult::Enum;
    // Each of the six callbacks ignores its arguments and returns ErrorOnUpdate, so any create,
    // update or delete the cache passes to this handler is reported as failed.
    Enum handleCreatedXObject(const std::string&, const std::string&, const Nubo::Data::XObjectBase&,
                              Nubo::Mapping::ProcessingData&) override {
        return Nubo::Mapping::OperationResult::ErrorOnUpdate;
    }
    Enum handleUpdateXObject(const std::string&, const std::string&, const Nubo::Data::XObjectBase&,
                             Nubo::Mapping::ProcessingData&) override {
        return Nubo::Mapping::OperationResult::ErrorOnUpdate;
    }
    Enum handleDeleteXObjectRequested(const std::string&, const std::string&, const Nubo::Data::XObjectBase&) override {
        return Nubo::Mapping::OperationResult::ErrorOnUpdate;
    }
    Enum handleDeleteXObjectSuccessful(const std::string&, const std::string&, const Nubo::Data::XObjectBase&) override {
        return Nubo::Mapping::OperationResult::ErrorOnUpdate;
    }
    Enum handleDeleteAttributesRequested(const std::string&, const std::string&, const Nubo::Data::XObjectBase&,
                                         const std::vector<std::string>&) override {
        return Nubo::Mapping::OperationResult::ErrorOnUpdate;
    }
    Enum handleDeleteAttributesSuccessful(const std::string&, const std::string&, const Nubo::Data::XObjectBase&,
                                          const std::vector<std::string>&) override {
        return Nubo::Mapping::OperationResult::ErrorOnUpdate;
    }
};

/// The baseline of the service database's own answers: resource GETs
/// answered from every object of the resource, as before pages were built
/// from their objects alone.
class WholeRequestHandler : public servicedb_testing::CacheRequestHandler {
public:
    // Keeps its own reference to the cache beside the one given to the base class, because
    // processGetRequest calls queryCacheResourceWhole on the concrete MappingServiceJSONDataCache.
    WholeRequestHandler(Nubo::Util::MessageSync& sync, MappingServiceJSONDataCache& cache)
        : CacheRequestHandler(sync, cache), m_cache(cache) {}

    HTTPStatus processGetRequest(const Nubo::Command::HttpRequest& request, Nubo::Command::HttpResponse& response,
                                 const Poco::URI& uri, const Segments& segments) const override {
        // Only resource URLs take the whole path; element and other GETs go to the base class
        // unchanged, so element answers cost the same in "whole" and "nubo" modes.
        if (request.getUrlPath().getCharacteristic() != Nubo::Command::UrlPath::RESOURCE) {
            return CacheRequestHandler::processGetRequest(request, response, uri, segments);
        }
        return m_cache.queryCacheResourceWhole(request, response);
    }

private:
    MappingServiceJSONDataCache& m_cache;
};

class WholeFactory : public Poco::Net::HTTPRequestHandlerFactory {
public:
    WholeFactory(Nubo::Util::MessageSync& sync, MappingServiceJSONDataCache& cache) : m_sync(sync), m_cache(cache) {}
    // Builds a new handler for each request, each wrapping a fresh WholeRequestHandler in a
    // shared_ptr. All of them share the one sync and cache, which main keeps alive until after
    // stopAll.
    Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest&) override {
        return new Nubo::SharedHttpRequestHandler(std::make_shared<WholeRequestHandler>(m_sync, m_cache));
    }

private:
    Nubo::Util::MessageSync& m_sync;
    MappingServiceJSONDataCache& m_cache;
};

/// Answers each known target with fixed bytes.
class BareHandler : public Poco::Net::HTTPRequestHandler {
public:
    explicit BareHandler(const std::map<std::string, std::string>& bodies) : m_bodies(bodies) {}
    // Looks up the full request URI, query included. An unknown target is answered 404 with an
    // empty body, still with the JSON content type and length 0.
    void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override {
        const auto found = m_bodies.find(request.getURI());
        const std::string body = found == m_bodies.end() ? std::string() : found->second;
        response.setStatus(found == m_bodies.end() ? Poco::Net::HTTPResponse::HTTP_NOT_FOUND
                                                   : Poco::Net::HTTPResponse::HTTP_OK);
        response.setContentType("application/json; charset=utf-8");
        // The length is set before sendBuffer, so the answer goes out with a fixed Content-Length
        // instead of chunked, headers and body in one send.
        response.setContentLength(static_cast<std::streamsize>(body.size()));
        response.sendBuffer(body.data(), body.size());
    }

private:
    const std::map<std::string, std::string>& m_bodies;
};

class BareFactory : public Poco::Net::HTTPRequestHandlerFactory {
public:
    explicit BareFactory(const std::map<std::string, std::string>& bodies) : m_bodies(bodies) {}
    Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest&) override {
        return new BareHandler(m_bodies);
    }

private:
    const std::map<std::string, std::string>& m_bodies;
};

// Builds service "Bench" with one resource "items", whose element has string attributes id, name,
// uri and text, integer count and number ratio. The same GET-only endpoint is given to the element
// and the resource. The port must be the listening socket's, so main binds before building.
Poco::SharedPtr<Service> buildSchema(unsigned short port) {
    Poco::SharedPtr<Service> service = new Service;
    service->setName("Bench");
    service->generateId();
    service->setPort(port);
    service->setVersions(Service::TextList{"1.0.0"});
    Poco::SharedPtr<Resource> resource = new Resource(*service);
    resource->setName("items");
    resource->generateId();
    Poco::SharedPtr<Element> element = new Element(*resource);
    element->setName("item");
    Element::AttributeMap attributes;
    for (const char* name : {"id", "name", "uri", "text"}) attributes[name] = new Attribute(name, String, false);
    attributes["count"] = new Attribute("count", Integer, false);
    attributes["ratio"] = new Attribute("ratio", Number, false);
    element->setAttributes(std::move(attributes));
    Endpoint all;
    all.setGet(true);
    element->setEndpoints(Endpoint::List{all});
    resource->setElement(element);
    resource->setEndpoints(Endpoint::List{all});
    service->addResource(resource);
    return service;
}

// The qualified call runs JSONDataCache's queryCache without virtual dispatch to any override in
// MappingServiceJSONDataCache. Only the stringified JSON is kept; status and headers are dropped,
// so the bare server answers these bytes with 200.
std::string bodyOf(MappingServiceJSONDataCache& cache, const std::string& target, unsigned short port) {
    Nubo::Command::HttpResponse answer;
    cache.JSONDataCache::queryCache(Nubo::Command::RequestBase(target), answer, port);
    std::ostringstream text;
    answer.getJson()->stringify(text);
    return text.str();
}

}  // namespace

int main(int argc, char** argv) {
    // Fewer than two arguments exit with 2; any mode other than "bare" or "whole" runs the "nubo"
    // handlers.
    if (argc < 3) {
        std::cerr << "usage: servicedb_http_bench_server nubo|whole|bare <objects>" << std::endl;
        return 2;
    }
    const std::string mode = argv[1];
    // A non-numeric count makes std::stol throw and ends the program; a count of 0 or less inserts
    // nothing and leaves element empty.
    const long count = std::stol(argv[2]);
    // Port 0 lets the system choose a free port on the IPv6 loopback, with a listen backlog of
    // 256. The chosen port is read back before the schema needs it.
    Poco::Net::ServerSocket socket(Poco::Net::SocketAddress("::1", 0), 256);
    const unsigned short port = socket.address().port();

    MappingServiceJSONDataCache::ServiceMap services{{"Bench", buildSchema(port)}};
    // Declared before the cache that gets its address, so it is destroyed after the cache.
    NoWrites handler;
    MappingServiceJSONDataCache cache(services, &handler);
    std::string element;
    // Each object gets name and text from its index, count i and ratio i/7; for example, i = 14
    // gives ratio 2.0. The insert fills object, whose UUID then forms the element path.
    for (long i = 0; i < count; ++i) {
        Poco::JSON::Object values;
        values.set("name", "item" + std::to_string(i));
        values.set("text", "some text of item " + std::to_string(i));
        values.set("count", i);
        values.set("ratio", static_cast<double>(i) / 7.0);
        XObject object(nullptr);
        cache.insertCacheXObjectWithJSON(Nubo::DataLayer::JSONProcessingContext::InputIPC, "Bench", "items", object,
                                         values);
        // The middle object is the element target: 10 objects give i = 5, and one object gives i =
        // 0.
        if (i == count / 2) element = "/Bench/items/" + object.getUUID();
    }

    Nubo::Util::MessageSync sync;
    // At least 8 and at most 64 pool threads, matching the server's 64 request threads; up to 1024
    // accepted connections wait in the queue.
    Poco::ThreadPool pool(8, 64);
    Poco::Net::HTTPServerParams::Ptr params = new Poco::Net::HTTPServerParams;
    params->setMaxThreads(64);
    params->setMaxQueued(1024);
    // Both bodies are built in every mode, from the cache after all inserts, so each mode starts
    // with the same work.
    std::map<std::string, std::string> bodies{{LIST, bodyOf(cache, LIST, port)},
                                              {element, bodyOf(cache, element, port)}};
    std::unique_ptr<Poco::Net::HTTPServer> server;
    if (mode == "bare") {
        // Bare mode never starts the worker, since its handler reads only the prebuilt bodies. The
        // server takes ownership of the factory.
        server.reset(new Poco::Net::HTTPServer(new BareFactory(bodies), pool, socket, params));
    } else if (mode == "whole") {
        sync.start();
        server.reset(new Poco::Net::HTTPServer(new WholeFactory(sync, cache), pool, socket, params));
    } else {
        sync.start();
        server.reset(new Poco::Net::HTTPServer(new servicedb_testing::CacheRequestHandlerFactory(sync, cache), pool,
                                               socket, params));
    }
    server->start();
    // Printed only after start, so a client that reads the port can connect at once; endl flushes
    // each line.
    std::cout << "port " << port << std::endl << "element " << element << std::endl;
    std::string line;
    // Blocks until stdin reaches end of file; the lines read are ignored.
    while (std::getline(std::cin, line)) {
    }
    // Stops the server and aborts open connections, then waits for the pool's threads, and only
    // then stops the worker, so no handler still queues work to it.
    server->stopAll(true);
    pool.joinAll();
    sync.stop();
    return 0;
}
