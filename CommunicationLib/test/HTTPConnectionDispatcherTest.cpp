#include <gtest/gtest.h>

#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <Poco/AutoPtr.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Net/StreamSocketImpl.h>
#include <Poco/ThreadPool.h>

#include "NetTestSupport.h"
#include "Nubo/Net/HTTPConnectionDispatcher.h"
#include "RawHttpSupport.h"

namespace {

using Nubo::Net::HTTPConnectionDispatcher;
using Poco::Net::StreamSocket;

/// Where the test holds the connection threads: in the handler of a "/hold"
/// request, and when a thread lets go of a connection's socket, which is
/// after it has looked at what else is queued and before it waits for it.
class Gates {
public:
    /// Waits at most 5 s for `condition`, checked under the gates' lock.
    bool waitFor(const std::function<bool(const Gates&)>& condition) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(5), [&] { return condition(*this); });
    }
    void openHandlers() { open(m_handlersOpen); }
    void openSockets() { open(m_socketsOpen); }
    void inHandler() { pass(m_held, m_handlersOpen); }
    void inSocketRelease() { pass(m_releasing, m_socketsOpen); }

    int held() const { return m_held; }
    int releasing() const { return m_releasing; }

private:
    void open(bool& gate) {
        std::lock_guard<std::mutex> lock(m_mutex);
        gate = true;
        m_changed.notify_all();
    }
    void pass(int& count, const bool& gate) {
        std::unique_lock<std::mutex> lock(m_mutex);
        ++count;
        m_changed.notify_all();
        m_changed.wait_for(lock, std::chrono::seconds(5), [&] { return gate; });
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_handlersOpen = false;
    bool m_socketsOpen = false;
    int m_held = 0;
    int m_releasing = 0;
};

/// The server side of an accepted connection; its last release waits at
/// the gates.
class GatedSocketImpl : public Poco::Net::StreamSocketImpl {
public:
    GatedSocketImpl(poco_socket_t fd, Gates& gates) : Poco::Net::StreamSocketImpl(fd), m_gates(gates) {}

protected:
    ~GatedSocketImpl() override { m_gates.inSocketRelease(); }

private:
    Gates& m_gates;
};

TEST(HTTPConnectionDispatcherTest, AStopEndsEveryThreadThatWaitsForAConnection) {
    // Three threads end a connection each while a fourth connection is
    // queued: each sees it and stays for it. One of them serves it and ends;
    // the other two are left waiting for a connection when the stop comes.
    // Each must end at once, not when its idle time (shortened here; 10 s in
    // service) has run out.
    const Poco::Timespan idleTime(3, 0);
    for (int round = 0; round < 3; ++round) {
        Gates gates;
        Poco::ThreadPool pool(2, 8);
        Poco::Net::ServerSocket listener(Poco::Net::SocketAddress("[::1]:0"));
        Poco::Net::HTTPServerParams::Ptr params = new Poco::Net::HTTPServerParams;
        params->setThreadIdleTime(idleTime);
        params->setMaxThreads(3);
        Poco::AutoPtr<HTTPConnectionDispatcher> dispatcher(new HTTPConnectionDispatcher(
            new net_testing::FunctionHandlerFactory(
                [&](Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) {
                    if (request.getURI() == "/hold") gates.inHandler();
                    response.setContentLength(2);
                    response.send() << "ok";
                }),
            pool, params));
        std::vector<StreamSocket> clients;
        const auto connect = [&](const std::string& target) {
            clients.push_back(net_testing::connectRaw(listener.address().port()));
            const std::string text = net_testing::requestText("GET", target, {"Connection: close"});
            clients.back().sendBytes(text.data(), static_cast<int>(text.size()));
            const poco_socket_t fd = ::accept(listener.impl()->sockfd(), nullptr, nullptr);
            ASSERT_NE(fd, POCO_INVALID_SOCKET);
            dispatcher->accept(StreamSocket(new GatedSocketImpl(fd, gates)));
        };

        for (int i = 0; i < 3; ++i) connect("/hold");
        ASSERT_TRUE(gates.waitFor([](const Gates& g) { return g.held() == 3; })) << "round " << round;
        connect("/");  // queued: each thread the dispatcher may have is busy
        gates.openHandlers();
        ASSERT_TRUE(gates.waitFor([](const Gates& g) { return g.releasing() == 3; })) << "round " << round;
        gates.openSockets();
        ASSERT_TRUE(net_testing::eventually([&] { return dispatcher->currentThreads() == 2; })) << "round " << round;

        const auto begin = std::chrono::steady_clock::now();
        dispatcher->stop();
        ASSERT_TRUE(net_testing::eventually([&] { return dispatcher->currentThreads() == 0; },
                                            std::chrono::milliseconds(idleTime.totalMilliseconds() / 2)))
            << "round " << round << ": " << dispatcher->currentThreads() << " threads after "
            << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin).count()
            << " ms";
        for (auto& client : clients) {
            std::string bytes;
            EXPECT_EQ(net_testing::nextAnswer(client, bytes).body, "ok") << "round " << round;
        }
        pool.joinAll();
    }
}

}  // namespace
