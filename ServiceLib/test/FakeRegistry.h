#pragma once
// A service registry on a free loopback port, scripted per test. Like a
// real registry it answers PUT and DELETE with a body, which a client must
// read before it sends its next request on the same connection.

#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <Poco/Net/ServerSocket.h>
#include <Poco/StreamCopier.h>

#include "LoopbackPort.h"
#include "NetTestSupport.h"
#include "Service/ServiceRegistryAbstraction.h"

namespace service_testing {

class FakeRegistry {
public:
    struct Request {
        std::string method;
        std::string uri;
        std::string body;
        /// The client's port: requests over one connection share it.
        Poco::UInt16 clientPort = 0;
    };

    FakeRegistry()
        : m_server([this](Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) {
              handle(request, response);
          }) {}

    Nubo::RegistryEndpoint endpoint() const {
        Nubo::RegistryEndpoint e;
        e.host = "::1";
        e.port = m_server.port();
        return e;
    }

    // Scripted answers.
    void putAnswer(int status, const std::string& location) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_putAnswers.push_back({status, location});
    }
    void setDeleteStatus(int status) { m_deleteStatus = status; }
    /// The DELETE of this entry answers `status` instead.
    void setDeleteStatus(const std::string& id, int status) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_deleteStatusOf[id] = status;
    }
    /// Every answer closes its connection ("Connection: close").
    void closeEachConnection(bool close) { m_closeEach = close; }
    void setList(int status, const std::string& body) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_listStatus = status;
        m_listBody = body;
    }
    void setRootStatus(int status) { m_rootStatus = status; }
    /// The next `count` probes of the root fail with `status`, then the root
    /// answers as set before: an outage of an exact length, whatever the
    /// timing of the test's own thread. Returns the number of root probes
    /// received before it, so that the outage's probes are the ones after.
    std::size_t failNextRootProbes(int count, int status) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_rootFailures = count;
        m_rootFailureStatus = status;
        std::size_t probes = 0;
        for (const auto& r : m_requests) probes += r.method == "HEAD" && r.uri == "/" ? 1 : 0;
        return probes;
    }
    void setEntryStatus(const std::string& id, int status) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_entryStatus[id] = status;
    }
    std::vector<Request> requests() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests;
    }
    std::size_t count(const std::string& method, const std::string& uri = "") {
        std::size_t n = 0;
        for (const auto& r : requests()) n += r.method == method && (uri.empty() || r.uri == uri) ? 1 : 0;
        return n;
    }

private:
    void handle(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) {
        std::ostringstream body;
        Poco::StreamCopier::copyStream(request.stream(), body);
        std::unique_lock<std::mutex> lock(m_mutex);
        m_requests.push_back(Request{request.getMethod(), request.getURI(), body.str(), request.clientAddress().port()});
        const std::string& method = request.getMethod();
        if (m_closeEach) response.setKeepAlive(false);
        if (method == "PUT") {
            std::pair<int, std::string> answer{201, "/00000000-0000-1000-8000-000000000001"};
            if (!m_putAnswers.empty()) {
                answer = m_putAnswers.front();
                m_putAnswers.erase(m_putAnswers.begin());
            }
            lock.unlock();
            if (!answer.second.empty()) response.set("Location", answer.second);
            sendWithBody(response, answer.first);
        } else if (method == "DELETE") {
            const auto it = m_deleteStatusOf.find(request.getURI().substr(1));
            const int status = it != m_deleteStatusOf.end() ? it->second : m_deleteStatus.load();
            lock.unlock();
            sendWithBody(response, status);
        } else if (method == "GET") {
            const int status = m_listStatus;
            const std::string text = m_listBody;
            lock.unlock();
            response.setStatus(static_cast<Poco::Net::HTTPResponse::HTTPStatus>(status));
            response.setContentLength(static_cast<std::streamsize>(text.size()));
            response.send() << text;
        } else {
            int status = m_rootStatus;
            if (request.getURI() == "/" && m_rootFailures > 0) {
                --m_rootFailures;
                status = m_rootFailureStatus;
            }
            if (request.getURI() != "/") {
                auto it = m_entryStatus.find(request.getURI().substr(1));
                status = it == m_entryStatus.end() ? 200 : it->second;
            }
            lock.unlock();
            response.setStatus(static_cast<Poco::Net::HTTPResponse::HTTPStatus>(status));
            response.setContentLength(0);
            response.send();
        }
    }

    /// A small JSON body, as the registry sends with its answers.
    static void sendWithBody(Poco::Net::HTTPServerResponse& response, int status) {
        const std::string text = "{\"status\":" + std::to_string(status) + "}";
        response.setStatus(static_cast<Poco::Net::HTTPResponse::HTTPStatus>(status));
        response.setContentType("application/json");
        response.setContentLength(static_cast<std::streamsize>(text.size()));
        response.send() << text;
    }

    std::mutex m_mutex;
    std::vector<Request> m_requests;
    std::vector<std::pair<int, std::string>> m_putAnswers;
    std::atomic<int> m_deleteStatus{200};
    std::map<std::string, int> m_deleteStatusOf;
    std::atomic<bool> m_closeEach{false};
    int m_listStatus = 200;
    std::string m_listBody = "{\"data\":[]}";
    std::atomic<int> m_rootStatus{200};
    int m_rootFailures = 0;
    int m_rootFailureStatus = 500;
    std::map<std::string, int> m_entryStatus;
    net_testing::LoopbackServer m_server;
};

/// A loopback port that nothing listens on.
inline Nubo::RegistryEndpoint deadEndpoint() {
    Nubo::RegistryEndpoint e;
    e.host = "::1";
    e.port = hora::testing::freeLoopbackPort();
    return e;
}

}  // namespace service_testing
