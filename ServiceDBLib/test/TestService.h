#pragma once
// A NuBo test service served through real HTTP on [::1]: two services on two
// free ports over one mapping data cache, the library's worker, and a fake
// data handler whose answers the tests script.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <Poco/JSON/Object.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/SharedPtr.h>
#include <Poco/ThreadPool.h>

#include "CaptureChannel.h"
#include "HttpRequestHandlerBase.h"
#include "Mapping/MappingServiceJSONDataCache.h"
#include "Nubo/Util/MessageSync.h"

namespace servicedb_testing {

using Nubo::Mapping::OperationResult::Enum;

/// Records every call and answers from a script per operation (the default
/// when the script is empty). With the gate closed, `handleUpdateXObject`
/// waits until it opens.
class FakeDataHandler : public Nubo::Mapping::IServiceDataHandler {
public:
    Enum handleCreatedXObject(const std::string& service, const std::string& resource,
                              const Nubo::Data::XObjectBase& object, Nubo::Mapping::ProcessingData& data) override;
    Enum handleUpdateXObject(const std::string& service, const std::string& resource,
                             const Nubo::Data::XObjectBase& object, Nubo::Mapping::ProcessingData& data) override;
    Enum handleDeleteXObjectRequested(const std::string& service, const std::string& resource,
                                      const Nubo::Data::XObjectBase& object) override;
    Enum handleDeleteXObjectSuccessful(const std::string& service, const std::string& resource,
                                       const Nubo::Data::XObjectBase& object) override;
    Enum handleDeleteAttributesRequested(const std::string& service, const std::string& resource,
                                         const Nubo::Data::XObjectBase& object,
                                         const std::vector<std::string>& names) override;
    Enum handleDeleteAttributesSuccessful(const std::string& service, const std::string& resource,
                                          const Nubo::Data::XObjectBase& object,
                                          const std::vector<std::string>& names) override;
    bool clearMapperCache(const std::string& service) override;

    /// Answers of one operation ("create", "update", "delete",
    /// "deleteAttributes"), in order.
    void script(const std::string& operation, std::deque<Enum> results);
    /// "<operation> <uuid>[ <attribute names>]" per call, in order.
    std::vector<std::string> calls() const;
    void clearCalls();

    void closeGate();
    void openGate();
    /// Waits up to 5 s until an update waits at the closed gate.
    bool waitUntilBlocked();

private:
    Enum next(const std::string& operation, const std::string& call);

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<std::string, std::deque<Enum>> m_scripts;
    std::vector<std::string> m_calls;
    bool m_gateOpen = true;
    bool m_blocked = false;
};

/// A service of the schema with a new UUID, port, description "<name>
/// service", version "1.3.0", category "time" and a spec.
Poco::SharedPtr<Nubo::DBData::Service> makeService(const std::string& name, unsigned short port);

/// Adds the test services "Alpha" and "Beta" (see `TestService`) on these
/// ports.
void addTestServices(Nubo::JSONDataCache::JSONDataCache::ServiceMap& services, unsigned short alphaPort,
                     unsigned short betaPort);

struct Reply {
    int status = 0;
    std::string body;
    std::string contentType;
    std::string etag;
    std::string location;
    long contentLength = -1;
    /// The body as JSON object; null when it is none.
    Poco::JSON::Object::Ptr json() const;
};

/// One request to [::1]:`port`; a non-empty body goes as JSON.
Reply request(const std::string& method, unsigned short port, const std::string& target,
              const std::string& body = std::string(),
              const std::vector<std::pair<std::string, std::string>>& headers = {});

/// Services "Alpha" (version 1.3.0) and "Beta" on their own ports.
/// Alpha/items: every attribute type, an array, references; global
/// endpoints. Alpha/strict: "code" required, "label" allowed, "secret"
/// forbidden. Alpha/closed: no global GET. Beta/things: one object.
class TestService {
public:
    /// Without data handler when `withHandler` is false.
    explicit TestService(bool withHandler = true, long waitLimitMs = Nubo::HttpRequestHandlerBase::DEFAULT_WAIT_LIMIT_MS);
    ~TestService();

    unsigned short alphaPort() const { return m_alphaSocket.address().port(); }
    unsigned short betaPort() const { return m_betaSocket.address().port(); }

    Reply call(const std::string& method, unsigned short port, const std::string& target,
               const std::string& body = std::string(),
               const std::vector<std::pair<std::string, std::string>>& headers = {});
    Reply alpha(const std::string& method, const std::string& target, const std::string& body = std::string(),
                const std::vector<std::pair<std::string, std::string>>& headers = {}) {
        return call(method, alphaPort(), target, body, headers);
    }

    /// The cache itself, for checks while no request runs.
    Nubo::Mapping::MappingServiceJSONDataCache& cache() { return *m_cache; }
    /// The worker that owns the cache.
    Nubo::Util::MessageSync& sync() { return m_sync; }
    /// Stops as a service stops: the hand-over first, then both servers,
    /// whose request threads it waits for. How long that took.
    std::chrono::milliseconds stopServing();

    /// Inserts an object through the application's path; its UUID.
    std::string insert(const std::string& service, const std::string& resource, const std::string& json);
    /// The stored object's JSON form (default attributes at depth 0), null
    /// when it is not stored. Only while no request runs.
    Poco::JSON::Object::Ptr stored(const std::string& uuid);

    FakeDataHandler handler;
    testing_support::ScopedCapture capture{8};
    /// While set, GET and HEAD answers are kept (off by default).
    std::atomic<bool> keepAnswers{false};
    std::string first, second, third, strictOne, betaOne;

private:
    void buildSchema();

    Nubo::Mapping::MappingServiceJSONDataCache::ServiceMap m_services;
    std::unique_ptr<Nubo::Mapping::MappingServiceJSONDataCache> m_cache;
    Nubo::Util::MessageSync m_sync;
    Poco::Net::ServerSocket m_alphaSocket;
    Poco::Net::ServerSocket m_betaSocket;
    Poco::ThreadPool m_pool{2, 16};
    std::unique_ptr<Poco::Net::HTTPServer> m_alpha;
    std::unique_ptr<Poco::Net::HTTPServer> m_beta;
};

}  // namespace servicedb_testing
