// A hostile local client floods the NuBo WebSocket port of the running
// process with PINGs and never reads: a new subscriber is still answered, and
// the process still stops at once.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Net/WebSocket.h>

#include "ChildProcess.h"

namespace hora {
namespace testing {
namespace {

using Clock = std::chrono::steady_clock;

#if defined(__SANITIZE_THREAD__)
// The thread checker slows the whole process down several times over; with
// a few such processes at once the bounds get that much room.
constexpr int kAnswerMs = 3000;
constexpr int kStopMs = 6000;
#else
constexpr int kAnswerMs = 1000;
constexpr int kStopMs = 3000;
#endif

/// A raw socket that went through the WebSocket upgrade; no frames read.
Poco::Net::StreamSocket upgradedRawSocket(const Poco::Net::SocketAddress& address) {
    Poco::Net::StreamSocket socket(address);
    socket.setReceiveTimeout(Poco::Timespan(5, 0));
    const std::string request = "GET / HTTP/1.1\r\nHost: " + address.toString() +
                                "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    socket.sendBytes(request.data(), static_cast<int>(request.size()));
    std::string answer;
    char byte;
    while (answer.find("\r\n\r\n") == std::string::npos && socket.receiveBytes(&byte, 1) == 1) answer += byte;
    EXPECT_EQ(answer.rfind("HTTP/1.1 101", 0), 0u) << answer;
    return socket;
}

/// True once the port takes connections.
bool listening(const Poco::Net::SocketAddress& address) {
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline) {
        try {
            Poco::Net::StreamSocket probe(address);
            return true;
        } catch (const Poco::Net::NetException&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    return false;
}

TEST(WebsocketFloodProcessTest, AfterAPingFloodASubscriberIsAnsweredAndTheProcessStopsAtOnce) {
    const unsigned short port = freeLoopbackPort();
    ChildProcess child(HORA_EXECUTABLE, {{"HORA_LOG_LEVEL", "5"}, {"HORA_NUBO_PORT", std::to_string(port)}});
    ASSERT_TRUE(child.waitFor("Application state reported: kRunning")) << child.dump();
    const Poco::Net::SocketAddress address("::1", port);
    ASSERT_TRUE(listening(address)) << child.dump();

    // 100,000 empty masked PINGs in one burst; their PONGs are never read.
    Poco::Net::StreamSocket flooder = upgradedRawSocket(address);
    std::string pings;
    for (int i = 0; i < 100000; ++i) pings.append("\x89\x80\x01\x02\x03\x04", 6);
    ASSERT_EQ(flooder.sendBytes(pings.data(), static_cast<int>(pings.size())), static_cast<int>(pings.size()));

    Poco::Net::HTTPClientSession session(address);
    Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, "/", Poco::Net::HTTPMessage::HTTP_1_1);
    Poco::Net::HTTPResponse response;
    Poco::Net::WebSocket subscriber(session, request, response);
    subscriber.setReceiveTimeout(Poco::Timespan(0, kAnswerMs * 1000));
    const std::string subscribe = R"({"type":"subscribe","event":"/Time/times/"})";
    const auto start = Clock::now();
    subscriber.sendFrame(subscribe.data(), static_cast<int>(subscribe.size()));
    char buffer[65536];
    int flags = 0;
    std::string ack;
    try {
        const int n = subscriber.receiveFrame(buffer, sizeof(buffer), flags);
        if (n > 0) ack.assign(buffer, static_cast<std::size_t>(n));
    } catch (const Poco::TimeoutException&) {
    }
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    EXPECT_NE(ack.find(R"("type":"subscribe")"), std::string::npos) << ack;
    EXPECT_NE(ack.find(R"("status":"ok")"), std::string::npos) << ack;
    EXPECT_LT(waited.count(), kAnswerMs);

    child.sendSignal(SIGTERM);
    EXPECT_EQ(child.waitExit(kStopMs), 0) << child.dump();
}

}  // namespace
}  // namespace testing
}  // namespace hora
