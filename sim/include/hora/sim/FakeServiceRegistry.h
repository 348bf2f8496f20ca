#pragma once
// The vehicle computer's NuBo service registry, faked on loopback: it keeps
// the services registered with it, answers as the registry does, and records
// every request so that tests can check what HORA asked of it.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Poco {
class ThreadPool;
namespace Net {
class HTTPServer;
class HTTPServerRequest;
class HTTPServerResponse;
}  // namespace Net
}  // namespace Poco

namespace hora {
namespace sim {

/// Answers on [::1]:
///   PUT "/<name>" with the service's JSON description: 201 with "Location:
///     /<new id>" and the stored description as body (400 without a name or
///     without a JSON object as body);
///   DELETE "/<id>": 200 when the entry was known and is removed, else 404,
///     each with the body {"status": <status>};
///   GET "/" and "/?name=<name>": 200 with {"data": [descriptions with "id"]};
///   HEAD "/": 200; HEAD "/<id>": 200 when known, else 404;
///   anything else: 405.
///
/// Threading: requests are answered on the server's own threads; every
/// operation may be called from any thread. `onRequest` is called on a server
/// thread, after the answer was sent, without a lock held.
class FakeServiceRegistry {
public:
    struct Request {
        std::string method;
        std::string uri;
        std::string body;
        int status = 0;
        /// The "Location" of a 201 answer.
        std::string location;
        /// "METHOD uri -> status", with the location of a 201 answer.
        std::string describe() const;
    };
    struct Entry {
        std::string id;
        std::string name;
        std::string description;  // the JSON text, "id" included
    };
    using Listener = std::function<void(const Request&)>;

    /// Listens on [::1]:`port` (0: a free port). Throws Poco::Exception when
    /// the port cannot be bound.
    explicit FakeServiceRegistry(std::uint16_t port = 0, Listener onRequest = Listener());
    /// Stops the server and waits for its threads.
    ~FakeServiceRegistry();
    FakeServiceRegistry(const FakeServiceRegistry&) = delete;
    FakeServiceRegistry& operator=(const FakeServiceRegistry&) = delete;

    std::uint16_t port() const { return port_; }
    /// Every request answered so far, in arrival order.
    std::vector<Request> requests() const;
    /// The registered services, in registration order.
    std::vector<Entry> entries() const;
    /// Drops an entry without a request, as a registry that lost it; false
    /// when it is not known.
    bool forget(const std::string& id);

private:
    class Handler;
    class HandlerFactory;
    Request answer(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response);
    /// The status; `location` and `created` (the body) of a 201.
    int put(const std::string& name, const std::string& body, std::string& location, std::string& created);
    std::string list(const std::string& name) const;
    bool known(const std::string& id) const;
    bool remove(const std::string& id);

    mutable std::mutex mutex_;
    std::vector<Request> requests_;
    std::vector<Entry> entries_;
    Listener onRequest_;
    std::uint16_t port_ = 0;
    std::unique_ptr<Poco::ThreadPool> pool_;
    std::unique_ptr<Poco::Net::HTTPServer> server_;
};

}  // namespace sim
}  // namespace hora
