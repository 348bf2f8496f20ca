#pragma once
// A service registry on a free loopback port, scripted per test. Like a
// real registry it answers PUT and DELETE with a body, which a client must
// read before it sends its next request on the same connection. Unlike a
// working one it can also answer without end.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <Poco/Net/HTTPServerRequestImpl.h>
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

    /// Answers that do not end until the client gives up, `endAll` is
    /// called or the registry goes.
    enum class Endless {
        None,
        /// The status line and headers of a success (PUT: 201 with a
        /// "Location"), then a chunked body as fast as the client reads it.
        /// After 64 MiB, far more than any client should take, the registry
        /// sends no more but keeps the connection open: a client without a
        /// bound then waits rather than exhausting the test's memory.
        Body,
        /// The status line of a success, then one byte of a header field
        /// every TRICKLE_INTERVAL: no single receive waits long.
        Trickle,
        /// Interim answers ("HTTP/1.1 100 Continue" and its empty line) as
        /// fast as the client reads them, up to the same cap as a Body.
        Continue,
    };
    static constexpr std::chrono::milliseconds TRICKLE_INTERVAL{100};
    static constexpr std::size_t ENDLESS_BODY_CAP = 64u << 20;

    FakeRegistry()
        : m_server([this](Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) {
              handle(request, response);
          }) {}
    // Handlers still in an endless answer must return before the server
    // can stop.
    ~FakeRegistry() { endAll(); }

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
    /// Answers to `method` become endless ones; with a `uri`, only those
    /// to requests for it.
    void setEndless(const std::string& method, Endless how, const std::string& uri = "") {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_endless[method][uri] = how;
    }
    /// Ends the endless answers, those begun and those to come: each then
    /// closes its connection.
    void endAll() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_ended = true;
        }
        m_wake.notify_all();
    }
    /// Endless answers begun so far.
    std::size_t endlessAnswers() const { return m_endlessAnswers; }
    /// Bytes of endless bodies and interim answers sent so far.
    std::size_t endlessBytes() const { return m_endlessBytes; }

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
        const Endless how = endlessFor(method, request.getURI());
        if (how != Endless::None) {
            lock.unlock();
            answerWithoutEnd(request, response, how);
            return;
        }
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

    Endless endlessFor(const std::string& method, const std::string& uri) const {
        const auto forMethod = m_endless.find(method);
        if (forMethod == m_endless.end()) return Endless::None;
        for (const std::string& key : {uri, std::string()}) {
            const auto found = forMethod->second.find(key);
            if (found != forMethod->second.end()) return found->second;
        }
        return Endless::None;
    }

    void answerWithoutEnd(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response, Endless how) {
        ++m_endlessAnswers;
        const int status = request.getMethod() == "PUT" ? 201 : 200;
        if (how == Endless::Body) {
            // Kept alive, as a careless registry would: a client that goes on
            // with the connection reads the rest as its next answer.
            response.setStatus(static_cast<Poco::Net::HTTPResponse::HTTPStatus>(status));
            response.set("Location", "/00000000-0000-1000-8000-000000000001");
            response.setChunkedTransferEncoding(true);
            std::ostream& out = response.send();
            const std::string block(64 * 1024, 'x');
            std::size_t sent = 0;
            while (!ended() && sent < ENDLESS_BODY_CAP && out.write(block.data(), block.size()).flush()) {
                sent += block.size();
                m_endlessBytes += block.size();
            }
            if (out) waitUntilEnded(std::chrono::hours(1));
            return;
        }
        // Written straight to the connection: Poco's response would send
        // its headers in one piece, and no interim answers.
        response.setKeepAlive(false);
        Poco::Net::StreamSocket& socket = dynamic_cast<Poco::Net::HTTPServerRequestImpl&>(request).socket();
        if (how == Endless::Continue) {
            floodWithInterimAnswers(socket);
            return;
        }
        std::string text = "HTTP/1.1 " + std::to_string(status) + " Slow\r\nX-Slow: ";
        try {
            while (socket.sendBytes(text.data(), static_cast<int>(text.size())) > 0 &&
                   !waitUntilEnded(TRICKLE_INTERVAL)) {
                text = "x";
            }
        } catch (const Poco::Exception&) {
            // The client is gone.
        }
    }

    void floodWithInterimAnswers(Poco::Net::StreamSocket& socket) {
        std::string block;
        while (block.size() < 64 * 1024) block += "HTTP/1.1 100 Continue\r\n\r\n";
        try {
            std::size_t sent = 0;
            while (!ended() && sent < ENDLESS_BODY_CAP) {
                socket.sendBytes(block.data(), static_cast<int>(block.size()));
                sent += block.size();
                m_endlessBytes += block.size();
            }
            waitUntilEnded(std::chrono::hours(1));
        } catch (const Poco::Exception&) {
            // The client is gone.
        }
    }

    bool ended() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_ended;
    }
    /// True when the endless answers were ended, within `limit`.
    template <class Duration>
    bool waitUntilEnded(Duration limit) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_wake.wait_for(lock, limit, [this] { return m_ended; });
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
    std::map<std::string, std::map<std::string, Endless>> m_endless;  // by method, then URI ("" for any)
    bool m_ended = false;
    std::condition_variable m_wake;
    std::atomic<std::size_t> m_endlessAnswers{0};
    std::atomic<std::size_t> m_endlessBytes{0};
    // Last: stopped first, while what its handlers use is still there.
    net_testing::LoopbackServer m_server;
};

/// Whether `call`, run on a thread of its own, returns within `limit`. If it
/// does not, the registry's endless answers are ended (`endAll`), so that
/// the call returns after all and its thread is joined here.
template <class Registry, class Call>
bool returnsWithin(Registry& registry, std::chrono::milliseconds limit, Call call) {
    std::future<void> done = std::async(std::launch::async, call);
    const bool inTime = done.wait_for(limit) == std::future_status::ready;
    if (!inTime) registry.endAll();
    done.get();
    return inTime;
}

/// A loopback port that nothing listens on.
inline Nubo::RegistryEndpoint deadEndpoint() {
    Nubo::RegistryEndpoint e;
    e.host = "::1";
    e.port = hora::testing::freeLoopbackPort();
    return e;
}

}  // namespace service_testing
