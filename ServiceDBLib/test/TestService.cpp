/*
 * Support code for the service tests. It builds an in-memory schema of two services, Alpha and
 * Beta, fills a mapping cache with sample objects, and serves that cache through two HTTP servers
 * on system-chosen loopback ports. FakeDataHandler stands in for the data handler: it logs each
 * callback as a text line, answers from per-operation scripts, and can hold update callbacks at a
 * gate so a test can catch the server in the middle of a request. request sends one HTTP call and
 * collects the reply's status, body and headers into a Reply.
 */
#include "TestService.h"

#include <chrono>
#include <functional>
#include <future>
#include <sstream>

#include <Poco/JSON/Parser.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/StreamCopier.h>

#include "CacheRequestHandler.h"
#include "JSONDataCache/DBDataToJSONTransformator.h"

namespace servicedb_testing {

using namespace Nubo::DBData;
using Nubo::Mapping::OperationResult::ObjectUpdated;

namespace {

// Puts a space before every name, so an empty list gives an empty string and a call line reads
// like "update <id> a b".
std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const auto& name : names) text += " " + name;
    return text;
}

// Stores the new attribute under its name, replacing any earlier one, and returns it so that
// endpoints can refer to it.
Poco::SharedPtr<Attribute> attribute(Element::AttributeMap& map, const std::string& name, AttributeType type,
                                     bool isArray = false) {
    Poco::SharedPtr<Attribute> created = new Attribute(name, type, isArray);
    map[name] = created;
    return created;
}

// Without an attribute the endpoint is the global one for the object; all three permission flags
// are set explicitly.
Endpoint endpoint(bool get, bool post, bool del, const Poco::SharedPtr<Attribute>& attribute = nullptr,
                  bool required = false) {
    Endpoint result;
    result.setGet(get);
    result.setPost(post);
    result.setDelete(del);
    result.setAttribute(attribute);
    result.setRequired(required);
    return result;
}


/// A resource with an element of the default attributes and `extra`.
Poco::SharedPtr<Resource> resource(Service& parent, const std::string& name,
                                   const std::function<Endpoint::List(Element::AttributeMap&)>& extra,
                                   const Endpoint::List& resourceEndpoints) {
    // Every element starts with id, name and uri. extra runs before setAttributes, so the
    // attributes it adds are part of the map the indexes are built from.
    Poco::SharedPtr<Resource> created = new Resource(parent);
    created->setName(name);
    created->generateId();
    created->setDescription(name + " resource");
    Poco::SharedPtr<Element> element = new Element(*created);
    element->setName(name + "Element");
    Element::AttributeMap attributes;
    attribute(attributes, "id", String);
    attribute(attributes, "name", String);
    attribute(attributes, "uri", String);
    const Endpoint::List elementEndpoints = extra(attributes);
    element->setAttributes(std::move(attributes));
    element->setEndpoints(elementEndpoints);
    created->setElement(element);
    created->setEndpoints(resourceEndpoints);
    // addResource accepts it because it was constructed for parent; a second resource with the
    // same name would be ignored.
    parent.addResource(created);
    return created;
}

}  // namespace

Poco::JSON::Object::Ptr Reply::json() const {
    // Answers null when the body is not JSON or not a JSON object, since both failures are Poco
    // exceptions, so tests can check the result without catching.
    try {
        return Poco::JSON::Parser().parse(body).extract<Poco::JSON::Object::Ptr>();
    } catch (const Poco::Exception&) {
        return nullptr;
    }
}

// Logs the call, then takes the next scripted result for the operation. An empty or never-set
// script answers ObjectUpdated, because operator[] creates an empty script for unknown operations.
Enum FakeDataHandler::next(const std::string& operation, const std::string& call) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.push_back(operation + " " + call);
    auto& script = m_scripts[operation];
    if (script.empty()) return ObjectUpdated;
    const Enum result = script.front();
    script.pop_front();
    return result;
}

Enum FakeDataHandler::handleCreatedXObject(const std::string&, const std::string&,
                                           const Nubo::Data::XObjectBase& object, Nubo::Mapping::ProcessingData&) {
    return next("create", object.getId().toString());
}

Enum FakeDataHandler::handleUpdateXObject(const std::string&, const std::string&, const Nubo::Data::XObjectBase& object,
                                          Nubo::Mapping::ProcessingData& data) {
    {
        // The gate: while closed, an update marks itself blocked, wakes waitUntilBlocked and
        // sleeps until openGate. The lock is dropped at the end of this block because next takes
        // the same mutex.
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_gateOpen) {
            m_blocked = true;
            m_changed.notify_all();
            m_changed.wait(lock, [this] { return m_gateOpen; });
            m_blocked = false;
        }
    }
    std::vector<std::string> names;
    // A null attribute map logs only the id.
    if (!data.attributes.isNull()) {
        for (const auto& entry : *data.attributes) names.push_back(entry.first);
    }
    return next("update", object.getId().toString() + joined(names));
}

Enum FakeDataHandler::handleDeleteXObjectRequested(const std::string&, const std::string&,
                                                   const Nubo::Data::XObjectBase& object) {
    return next("delete", object.getId().toString());
}

Enum FakeDataHandler::handleDeleteXObjectSuccessful(const std::string&, const std::string&,
                                                    const Nubo::Data::XObjectBase&) {
    // The success callbacks answer ObjectUpdated without being logged or scripted.
    return ObjectUpdated;
}

Enum FakeDataHandler::handleDeleteAttributesRequested(const std::string&, const std::string&,
                                                      const Nubo::Data::XObjectBase& object,
                                                      const std::vector<std::string>& names) {
    return next("deleteAttributes", object.getId().toString() + joined(names));
}

Enum FakeDataHandler::handleDeleteAttributesSuccessful(const std::string&, const std::string&,
                                                       const Nubo::Data::XObjectBase&,
                                                       const std::vector<std::string>&) {
    return ObjectUpdated;
}

bool FakeDataHandler::clearMapperCache(const std::string&) { return true; }

// Replaces any script already set for the operation.
void FakeDataHandler::script(const std::string& operation, std::deque<Enum> results) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_scripts[operation] = std::move(results);
}

// Returns a copy taken under the lock, so a caller can read it while server threads keep logging.
std::vector<std::string> FakeDataHandler::calls() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
}

void FakeDataHandler::clearCalls() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.clear();
}

void FakeDataHandler::closeGate() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_gateOpen = false;
}

void FakeDataHandler::openGate() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_gateOpen = true;
    m_changed.notify_all();
}

bool FakeDataHandler::waitUntilBlocked() {
    std::unique_lock<std::mutex> lock(m_mutex);
    // Answers false if no update reached the closed gate within five seconds.
    return m_changed.wait_for(lock, std::chrono::seconds(5), [this] { return m_blocked; });
}

// Each service gets a fresh id, one version, the time category and a small spec that names it.
Poco::SharedPtr<Service> makeService(const std::string& name, unsigned short port) {
    Poco::SharedPtr<Service> created = new Service;
    created->setName(name);
    created->generateId();
    created->setPort(port);
    created->setDescription(name + " service");
    created->setVersions(Service::TextList{"1.3.0"});
    created->setServiceCategories(Service::TextList{"time"});
    created->setSpec("{\"spec\":\"" + name + "\"}");
    return created;
}

TestService::TestService(bool withHandler, long waitLimitMs)
    : m_alphaSocket(Poco::Net::SocketAddress("::1", 0)), m_betaSocket(Poco::Net::SocketAddress("::1", 0)) {
    buildSchema();
    // The fake handler is passed only when withHandler is set; otherwise the cache gets null.
    m_cache.reset(new Nubo::Mapping::MappingServiceJSONDataCache(m_services, withHandler ? &handler : nullptr));
    first = insert("Alpha", "items",
                   "{\"name\":\"first\",\"text\":\"alpha one\",\"count\":1,\"ratio\":0.5,\"flag\":true,\"big\":7,"
                   "\"tags\":[\"a\",\"b\"]}");
    second = insert("Alpha", "items", "{\"name\":\"second\",\"text\":\"beta two\",\"count\":2,\"flag\":false}");
    third = insert("Alpha", "items", "{\"name\":\"third\",\"text\":\"alpha (3)\",\"count\":3,\"flag\":true}");
    // first -> second -> first: a reference cycle; third refers to both.
    const auto idOf = [this](const std::string& uuid) { return std::to_string(m_cache->getObjectCache().get(uuid)->getDBID()); };
    insert("Alpha", "items", "{}");  // an object without own values
    auto update = [&](const std::string& uuid, const std::string& json) {
        Poco::JSON::Object::Ptr parsed = Poco::JSON::Parser().parse(json).extract<Poco::JSON::Object::Ptr>();
        // A target carrying only the UUID picks the object to update.
        Nubo::DBData::XObject target(nullptr);
        target.setUUID(Nubo::DBData::UUID(uuid));
        m_cache->updateCacheXObjectWithJSON(Nubo::DataLayer::JSONProcessingContext::InputIPC, "Alpha", "items",
                                            target, parsed);
    };
    // References need database ids, so they are added by update only after all three objects
    // exist.
    update(first, "{\"ref\":" + idOf(second) + "}");
    update(second, "{\"ref\":" + idOf(first) + "}");
    update(third, "{\"refs\":[" + idOf(first) + "," + idOf(second) + "]}");
    // secret has no endpoint of its own on strict, so it is only reachable through this direct
    // insert.
    strictOne = insert("Alpha", "strict", "{\"code\":\"c1\",\"label\":\"l\",\"secret\":\"s\"}");
    betaOne = insert("Beta", "things", "{\"name\":\"thing\"}");

    // The worker is started before the servers, so the first request already finds it running.
    m_sync.start();
    Poco::Net::HTTPServerParams::Ptr params = new Poco::Net::HTTPServerParams;
    // With keep-alive off, each request gets its own connection.
    params->setKeepAlive(false);
    // Both servers share the pool, the worker, the cache and keepAnswers; they differ only in
    // their socket.
    m_alpha.reset(new Poco::Net::HTTPServer(new CacheRequestHandlerFactory(m_sync, *m_cache, waitLimitMs, &keepAnswers),
                                            m_pool, m_alphaSocket, params));
    m_beta.reset(new Poco::Net::HTTPServer(new CacheRequestHandlerFactory(m_sync, *m_cache, waitLimitMs, &keepAnswers),
                                           m_pool, m_betaSocket, params));
    m_alpha->start();
    m_beta->start();
}

TestService::~TestService() {
    // Opens the gate first, so that a thread parked in handleUpdateXObject can finish and joinAll
    // does not wait on it forever.
    handler.openGate();
    m_alpha->stopAll(true);
    m_beta->stopAll(true);
    m_pool.joinAll();
    // The worker stops last, after every server thread that could enqueue on it has ended.
    m_sync.stop();
}

std::chrono::milliseconds TestService::stopServing() {
    const auto start = std::chrono::steady_clock::now();
    // Unlike the destructor, the worker is stopped before the servers; the elapsed time of the
    // whole shutdown is returned.
    m_sync.stop();
    // Each acceptor notices its stop within its poll of a quarter second:
    // both are stopped at once.
    auto beta = std::async(std::launch::async, [this] { m_beta->stopAll(true); });
    m_alpha->stopAll(true);
    beta.wait();
    m_pool.joinAll();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

void TestService::buildSchema() { addTestServices(m_services, alphaPort(), betaPort()); }

void addTestServices(Nubo::JSONDataCache::JSONDataCache::ServiceMap& services, unsigned short alphaPort,
                     unsigned short betaPort) {
    // Alpha gets three resources, items, strict and closed, and Beta gets one, things.
    Poco::SharedPtr<Service> alpha = makeService("Alpha", alphaPort);
    resource(
        *alpha, "items",
        [](Element::AttributeMap& attributes) {
            Poco::SharedPtr<Attribute> text = attribute(attributes, "text", String);
            attribute(attributes, "count", Integer);
            attribute(attributes, "ratio", Number);
            attribute(attributes, "flag", Boolean);
            attribute(attributes, "big", IntegerUnsigned);
            attribute(attributes, "tags", String, true);
            attribute(attributes, "ref", ObjectRef);
            attribute(attributes, "refs", ObjectRef, true);
            // items: full GET, POST and DELETE on the element, plus a delete-only endpoint for
            // text.
            return Endpoint::List{endpoint(true, true, true), endpoint(false, false, true, text)};
        },
        Endpoint::List{endpoint(true, true, true)});
    // Made outside the lambda so that the resource endpoints below share the same attribute
    // objects as the element.
    Poco::SharedPtr<Attribute> code = new Attribute("code", String, false);
    Poco::SharedPtr<Attribute> label = new Attribute("label", String, false);
    resource(
        *alpha, "strict",
        [&](Element::AttributeMap& attributes) {
            attributes["code"] = code;
            attributes["label"] = label;
            attribute(attributes, "secret", String);
            // strict element: GET for whole objects, POST requiring code, and POST and DELETE for
            // label; there is no global POST and no endpoint for secret.
            return Endpoint::List{endpoint(true, false, false), endpoint(false, true, false, code, true),
                                  endpoint(false, true, true, label)};
        },
        Endpoint::List{endpoint(true, false, false), endpoint(false, true, false, code, true),
                       endpoint(false, true, false, label)});
    resource(
        *alpha, "closed", [](Element::AttributeMap&) { return Endpoint::List{endpoint(true, false, false)}; },
        Endpoint::List{endpoint(false, true, false)});
    Poco::SharedPtr<Service> beta = makeService("Beta", betaPort);
    resource(
        *beta, "things", [](Element::AttributeMap&) { return Endpoint::List{endpoint(true, true, true)}; },
        Endpoint::List{endpoint(true, true, true)});
    services["Alpha"] = alpha;
    services["Beta"] = beta;
}

// Inserts through the cache directly, without HTTP, and returns the UUID the insert left on the
// object.
std::string TestService::insert(const std::string& service, const std::string& resource, const std::string& json) {
    Poco::JSON::Object::Ptr parsed = Poco::JSON::Parser().parse(json).extract<Poco::JSON::Object::Ptr>();
    XObject object(nullptr);
    m_cache->insertCacheXObjectWithJSON(Nubo::DataLayer::JSONProcessingContext::InputIPC, service, resource, object,
                                        *parsed);
    return object.getUUID();
}

Poco::JSON::Object::Ptr TestService::stored(const std::string& uuid) {
    Poco::SharedPtr<XObject> object = m_cache->selectXObject(uuid, 0);
    // Answers null when no object has that UUID.
    if (object.isNull()) return nullptr;
    Poco::JSON::Object::Ptr json = new Poco::JSON::Object;
    Nubo::JSONDataCache::DBDataToJSONTransformator::transformXObjectToJSONObject(*object, *json, 0);
    return json;
}

Reply TestService::call(const std::string& method, unsigned short port, const std::string& target,
                        const std::string& body, const std::vector<std::pair<std::string, std::string>>& headers) {
    return request(method, port, target, body, headers);
}

Reply request(const std::string& method, unsigned short port, const std::string& target, const std::string& body,
              const std::vector<std::pair<std::string, std::string>>& headers) {
    // Each call opens its own session to the loopback address, in line with servers that close
    // each connection after one request.
    Poco::Net::HTTPClientSession session("::1", port);
    // A twenty-second timeout, so a stalled server fails the call instead of hanging the test.
    session.setTimeout(Poco::Timespan(20, 0));
    Poco::Net::HTTPRequest request(method, target, Poco::Net::HTTPMessage::HTTP_1_1);
    for (const auto& header : headers) request.set(header.first, header.second);
    // An empty body is sent without a content type or length.
    if (!body.empty()) {
        request.setContentType("application/json");
        request.setContentLength(static_cast<std::streamsize>(body.size()));
    }
    session.sendRequest(request) << body;
    Poco::Net::HTTPResponse response;
    std::istream& in = session.receiveResponse(response);
    Reply reply;
    std::ostringstream text;
    Poco::StreamCopier::copyStream(in, text);
    reply.status = response.getStatus();
    reply.body = text.str();
    reply.contentType = response.getContentType();
    // A missing ETag or Location header gives an empty string, and a missing content length gives
    // -1.
    reply.etag = response.get("ETag", "");
    reply.location = response.get("Location", "");
    reply.contentLength = response.hasContentLength() ? static_cast<long>(response.getContentLength64()) : -1;
    return reply;
}

}  // namespace servicedb_testing
