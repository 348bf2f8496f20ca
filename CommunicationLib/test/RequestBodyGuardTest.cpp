// The body guard around handlers that read all, some or none of a request's
// body: the connection goes on only when the body was read to its end, so
// an unread body never runs as the next request.

#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/NetException.h>
#include <Poco/NumberParser.h>

#include "NetTestSupport.h"
#include "Nubo/Net/RequestBodyGuard.h"
#include "RawHttpSupport.h"

namespace {

using namespace net_testing;

/// Every handler in a guard; each records its target, reads as many bytes
/// of the body as "X-Read" says with one read (however many it takes), and
/// answers 200.
class GuardedServer {
public:
    GuardedServer() : m_server(new Factory(*this), params()) {}
    unsigned short port() const { return m_server.port(); }
    /// The targets served since the last call.
    std::vector<std::string> takeTargets() {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::string> taken;
        taken.swap(m_targets);
        return taken;
    }

private:
    class Factory : public Poco::Net::HTTPRequestHandlerFactory {
    public:
        explicit Factory(GuardedServer& server) : m_owner(server) {}
        Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest&) override {
            return new Nubo::Net::RequestBodyGuard(new FunctionHandler(
                [this](Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) {
                    m_owner.serve(request, response);
                }));
        }

    private:
        GuardedServer& m_owner;
    };

    static Poco::Net::HTTPServerParams::Ptr params() {
        Poco::Net::HTTPServerParams::Ptr result = new Poco::Net::HTTPServerParams;
        // A connection the server wrongly keeps is seen within a second.
        result->setKeepAliveTimeout(Poco::Timespan(1, 0));
        return result;
    }
    void serve(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_targets.push_back(request.getURI());
        }
        const std::size_t wanted = Poco::NumberParser::parseUnsigned(request.get("X-Read", "0"));
        std::string body(wanted, '\0');
        if (wanted > 0) request.stream().read(&body[0], static_cast<std::streamsize>(wanted));
        response.setContentLength(2);
        response.send() << "ok";
    }

    mutable std::mutex m_mutex;
    std::vector<std::string> m_targets;
    LoopbackServer m_server;
};

struct ReadCase {
    std::string name;
    std::size_t bodyRead;  ///< of a body of `smuggled` and 10 bytes more
    bool kept;             ///< the connection goes on
};

// The body is a whole request and 10 bytes more. Read past its end or to
// its last byte, the connection goes on with the next request; read in part
// or not at all, the connection ends after the answer and the body never
// runs as a request.
TEST(RequestBodyGuardTest, TheConnectionGoesOnOnlyAfterTheWholeBody) {
    const std::string smuggled = requestText("GET", "/smuggled", {});
    const std::string body = smuggled + std::string(10, 'x');
    const std::vector<ReadCase> cases{
        {"past its end", body.size() + 100, true},
        {"to its last byte", body.size(), true},
        {"all but its last byte", body.size() - 1, false},
        {"the first bytes", 5, false},
        {"nothing", 0, false},
    };
    GuardedServer server;
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string first =
            requestText("POST", "/first", {"X-Read: " + std::to_string(c.bodyRead), lengthField(body)}, body);
        // The last request ends the connection after its answer.
        const std::string next = requestText("GET", "/next", {"Connection: close"});
        const Exchange seen = exchangeUntilClosed(server.port(), first + next);
        EXPECT_TRUE(seen.closed);
        EXPECT_TRUE(seen.rest.empty()) << seen.rest;
        EXPECT_EQ(c.kept ? 2u : 1u, seen.answers.size());
        const std::vector<std::string> served =
            c.kept ? std::vector<std::string>{"/first", "/next"} : std::vector<std::string>{"/first"};
        EXPECT_EQ(served, server.takeTargets());
    }
}

struct ChunkedCase {
    std::string name;
    std::string sent;  ///< of the chunked body; the client then waits
    bool atOnce;       ///< the connection ends at once, else after the bound
};

/// How long after sending `text` the server ended the connection, the
/// client keeping its side open; -1 when it did not within 5 s of its
/// answer.
std::chrono::milliseconds closedAfter(unsigned short port, const std::string& text) {
    using Clock = std::chrono::steady_clock;
    Poco::Net::StreamSocket client = connectRaw(port);
    const Clock::time_point start = Clock::now();
    client.sendBytes(text.data(), static_cast<int>(text.size()));
    char block[4096];
    try {
        while (client.receiveBytes(block, sizeof block) > 0) {
        }
    } catch (const Poco::Net::ConnectionResetException&) {
    } catch (const Poco::TimeoutException&) {
        return std::chrono::milliseconds(-1);
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

// A chunked request answered without reading its body ends its connection.
// A body that arrived whole, often with the head, ends it at once; one still
// on its way is waited for up to the bound, so that a client still sending
// it does not lose the answer to a reset connection.
TEST(RequestBodyGuardTest, AChunkedBodyThatArrivedWholeEndsTheConnectionAtOnce) {
    const std::vector<ChunkedCase> cases{
        {"the whole body", "5\r\nhello\r\n0\r\n\r\n", true},
        {"the whole body, larger than a read", "4000\r\n" + std::string(0x4000, 'x') + "\r\n0\r\n\r\n", true},
        {"without its last chunk", "5\r\nhello\r\n", false},
        {"a chunk cut off", "5\r\nhel", false},
    };
    GuardedServer server;
    std::vector<std::future<std::chrono::milliseconds>> closed;
    for (const ChunkedCase& c : cases) {
        const std::string text = requestText("POST", "/first", {"Transfer-Encoding: chunked"}, c.sent);
        closed.push_back(std::async(std::launch::async, [&server, text] { return closedAfter(server.port(), text); }));
    }
    const auto bound = Nubo::Net::RequestBodyGuard::DISCARD_TIME_LIMIT;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const std::chrono::milliseconds after = closed[i].get();
        ASSERT_GE(after.count(), 0);
        if (cases[i].atOnce) {
            EXPECT_LT(after.count(), bound.count() / 2);
        } else {
            EXPECT_GE(after.count(), bound.count() / 2);
        }
    }
}

}  // namespace
