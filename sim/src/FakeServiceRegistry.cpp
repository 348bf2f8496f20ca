/*
 * Implements the loopback fake of the service registry on Poco's HTTP server. For each request,
 * HandlerFactory makes a new Handler, which calls answer. answer parses the URI, dispatches on the
 * method to put, remove, list or known, sends the response and appends the request to the log.
 * Entries and the request log share one mutex; onRequest_ is called after that lock is released
 * and after the response has gone out. The destructor stops the server and joins the pool before
 * any member is destroyed, because handlers hold a reference to the registry.
 */
#include "hora/sim/FakeServiceRegistry.h"

#include <algorithm>
#include <sstream>

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>
#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/StreamCopier.h>
#include <Poco/ThreadPool.h>
#include <Poco/URI.h>
#include <Poco/UUID.h>
#include <Poco/UUIDGenerator.h>

namespace hora {
namespace sim {

namespace {

using Poco::Net::HTTPResponse;

/// The entry's id of a path "/<id>"; empty for "/" and longer paths.
std::string singleSegment(const std::string& path) {
    // For example, "/abc" gives "abc", while "/", "" and "/abc/def" give an empty string; put
    // rejects the empty string, and remove and known find no entry for it, since every entry's id
    // is a generated UUID.
    if (path.size() < 2 || path[0] != '/' || path.find('/', 1) != std::string::npos) return std::string();
    return path.substr(1);
}

}  // namespace

std::string FakeServiceRegistry::Request::describe() const {
    // For example, "PUT /time -> 201 /<id>"; a location is appended only when the answer set one,
    // and only put sets it.
    return method + " " + uri + " -> " + std::to_string(status) + (location.empty() ? "" : " " + location);
}

class FakeServiceRegistry::Handler : public Poco::Net::HTTPRequestHandler {
public:
    explicit Handler(FakeServiceRegistry& registry) : registry_(registry) {}
    void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override {
        // answer has already logged the request, so the listener sees a request that requests()
        // already includes.
        const Request answered = registry_.answer(request, response);
        if (registry_.onRequest_) registry_.onRequest_(answered);
    }

private:
    FakeServiceRegistry& registry_;
};

class FakeServiceRegistry::HandlerFactory : public Poco::Net::HTTPRequestHandlerFactory {
public:
    explicit HandlerFactory(FakeServiceRegistry& registry) : registry_(registry) {}
    Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest&) override {
        // Poco owns each handler and deletes it after its request; a handler holds nothing but the
        // registry reference.
        return new Handler(registry_);
    }

private:
    FakeServiceRegistry& registry_;
};

FakeServiceRegistry::FakeServiceRegistry(std::uint16_t port, Listener onRequest)
    : onRequest_(std::move(onRequest)), pool_(new Poco::ThreadPool(1, 4)) {
    // Without SO_REUSEPORT (which Poco's binding constructor sets), so that a
    // port another listener holds is refused, not shared with it.
    Poco::Net::ServerSocket socket;
    // The second argument turns address reuse on and the third keeps port reuse off; with port 0
    // the system picks a port, which is read back after listen.
    socket.bind(Poco::Net::SocketAddress("::1", port), true, false);
    socket.listen();
    port_ = socket.address().port();
    // The server takes ownership of the factory and the params but only borrows the pool; pool_ is
    // declared before server_ and so is destroyed after it.
    server_.reset(new Poco::Net::HTTPServer(new HandlerFactory(*this), *pool_, socket, new Poco::Net::HTTPServerParams));
    server_->start();
}

FakeServiceRegistry::~FakeServiceRegistry() {
    // stopAll(true) also aborts open connections; joinAll then waits for handlers that are still
    // running, because they use this object.
    server_->stopAll(true);
    pool_->joinAll();
}

FakeServiceRegistry::Request FakeServiceRegistry::answer(Poco::Net::HTTPServerRequest& request,
                                                         Poco::Net::HTTPServerResponse& response) {
    Request seen;
    seen.method = request.getMethod();
    seen.uri = request.getURI();
    std::ostringstream body;
    // The body is read in full before the answer, whatever the method, so the log always holds it.
    Poco::StreamCopier::copyStream(request.stream(), body);
    seen.body = body.str();

    std::string text;
    Poco::URI uri;
    // If Poco cannot parse the URI, uri stays empty and the status is already 400, so none of the
    // method branches below run.
    try {
        uri = Poco::URI(seen.uri);
    } catch (const Poco::SyntaxException&) {
        seen.status = HTTPResponse::HTTP_BAD_REQUEST;
    }
    const std::string id = singleSegment(uri.getPath());
    // The status is checked before the method, so a request whose URI failed to parse is answered
    // 400 with no body.
    if (seen.status != 0) {
        // Not even a URI.
    } else if (seen.method == "PUT") {
        seen.status = put(id, seen.body, seen.location, text);
    } else if (seen.method == "DELETE") {
        seen.status = remove(id) ? HTTPResponse::HTTP_OK : HTTPResponse::HTTP_NOT_FOUND;
        text = "{\"status\":" + std::to_string(seen.status) + "}";
    } else if (seen.method == "GET" && uri.getPath() == "/") {
        std::string name;
        // The last name parameter wins; without one, name stays empty and list returns every
        // entry.
        for (const auto& parameter : uri.getQueryParameters()) {
            if (parameter.first == "name") name = parameter.second;
        }
        text = list(name);
        seen.status = HTTPResponse::HTTP_OK;
    } else if (seen.method == "HEAD") {
        // HEAD "/" always answers 200; any other path answers 200 only for a known id.
        seen.status = uri.getPath() == "/" || known(id) ? HTTPResponse::HTTP_OK : HTTPResponse::HTTP_NOT_FOUND;
    } else {
        seen.status = HTTPResponse::HTTP_METHOD_NOT_ALLOWED;
    }

    // HEAD, 405 answers and a rejected PUT have no body; Content-Type is set only when there is a
    // body, while Content-Length is always sent, 0 when there is none.
    response.setStatusAndReason(static_cast<HTTPResponse::HTTPStatus>(seen.status));
    if (!seen.location.empty()) response.set("Location", seen.location);
    if (!text.empty()) response.setContentType("application/json");
    response.setContentLength(static_cast<std::streamsize>(text.size()));
    response.send() << text;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The request is logged after the response is sent, so a client can see its answer before
        // requests() lists it.
        requests_.push_back(seen);
    }
    return seen;
}

int FakeServiceRegistry::put(const std::string& name, const std::string& body, std::string& location,
                             std::string& created) {
    if (name.empty()) return HTTPResponse::HTTP_BAD_REQUEST;
    Poco::JSON::Object::Ptr description;
    try {
        // extract throws Poco's bad cast when the JSON is not an object, for example an array;
        // that also ends in the 400 below.
        description = Poco::JSON::Parser().parse(body).extract<Poco::JSON::Object::Ptr>();
    } catch (const Poco::Exception&) {
        return HTTPResponse::HTTP_BAD_REQUEST;
    }
    if (description.isNull()) return HTTPResponse::HTTP_BAD_REQUEST;
    Entry entry;
    // Any "id" already in the sent description is overwritten with the new random UUID, which also
    // becomes the Location path.
    entry.id = Poco::UUIDGenerator::defaultGenerator().createRandom().toString();
    entry.name = name;
    description->set("id", entry.id);
    std::ostringstream text;
    description->stringify(text);
    entry.description = text.str();
    location = "/" + entry.id;
    created = entry.description;
    std::lock_guard<std::mutex> lock(mutex_);
    // The lock is held only for the append; the id and the text are built beforehand without it.
    entries_.push_back(entry);
    return HTTPResponse::HTTP_CREATED;
}

std::string FakeServiceRegistry::list(const std::string& name) const {
    std::string data;
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Entry& entry : entries_) {
        if (!name.empty() && entry.name != name) continue;
        if (!data.empty()) data += ",";
        data += entry.description;
    }
    // Each description is stored as stringified JSON, so joining them with commas gives a valid
    // array; with no match the result is {"data":[]}.
    return "{\"data\":[" + data + "]}";
}

bool FakeServiceRegistry::known(const std::string& id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.id == id; });
}

bool FakeServiceRegistry::remove(const std::string& id) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.id == id; });
    if (found == entries_.end()) return false;
    // Erases only the first entry with this id.
    entries_.erase(found);
    return true;
}

std::vector<FakeServiceRegistry::Request> FakeServiceRegistry::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

std::vector<FakeServiceRegistry::Entry> FakeServiceRegistry::entries() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_;
}

// Shares its removal with DELETE, but adds nothing to the request log and does not call the
// listener.
bool FakeServiceRegistry::forget(const std::string& id) { return remove(id); }

}  // namespace sim
}  // namespace hora
