// Suspend and resume of the NuBo module on its real services, in-process,
// with WebSocket subscribers that come back after every start: each stop
// ends at once and closes every connection, each subscriber sees exactly
// what changed while it was connected, and nothing stays behind.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/WebSocket.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers' allocator replaces malloc's and counts for itself.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

#include "NetTestSupport.h"
#include "NuBoModuleFakes.h"
#include "NuBoServiceTestSupport.h"
#include "RecordingLogger.h"
#include "WebsocketTestSupport.h"
#include "hora/CommonDefinitions.h"
#include "hora/NuBoServiceRuntime.h"

namespace hora::test {
namespace {

using Level = zd::log::LogLevel;
using net_testing::eventually;

/// Bytes the program holds on the heap now.
std::size_t heapInUse() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

/// Keeps only warnings and worse, so that the records of many cycles do not
/// show up as heap growth.
class ProblemLogger : public RecordingLogger {
public:
    bool isLogEnabled(Level level) override { return level <= Level::WARN; }
    void log(Level level, const std::string& text) override {
        if (isLogEnabled(level)) RecordingLogger::log(level, text);
    }
};

HORA_DT_timeSettings_struct settingsWithOffset(int32_t offset) {
    return {TIME_SETTINGS_ID, TimeSettingsMode::Manual, true, false, offset};
}

/// A subscriber of the time settings object.
class Subscriber {
public:
    explicit Subscriber(std::uint16_t port) : m_socket(connect(port)) {
        // The object: a subscriber of the resource hears only of objects
        // that come or go.
        const std::string subscribe =
            R"({"type":"subscribe","event":"/Time/timeSettings/)" + TIME_SETTINGS_ID + R"(","updatelimit":0})";
        m_socket.sendFrame(subscribe.data(), static_cast<int>(subscribe.size()));
    }

    /// The next frame; opcode 0 with an empty payload when none came in time.
    net_testing::ClientFrame next() {
        try {
            return net_testing::receive(m_socket);
        } catch (const Poco::TimeoutException&) {
            return net_testing::ClientFrame();
        }
    }
    /// The offset a data frame carries; -1 for any other frame.
    int nextOffset() {
        const net_testing::ClientFrame frame = next();
        try {
            auto object = Poco::JSON::Parser().parse(frame.payload).extract<Poco::JSON::Object::Ptr>();
            auto data = object->getArray("data");
            if (data && data->size() == 1) return data->getObject(0)->getValue<int>("timeZoneOffset");
        } catch (const Poco::Exception&) {
        }
        ADD_FAILURE() << "no data frame: opcode " << frame.opcode() << " " << frame.payload;
        return -1;
    }
    bool acknowledged() {
        const net_testing::ClientFrame frame = next();
        const bool ok = frame.payload.find(R"("status":"ok")") != std::string::npos;
        if (!ok) ADD_FAILURE() << "no acknowledgement: opcode " << frame.opcode() << " " << frame.payload;
        return ok;
    }
    void close() { m_socket.shutdown(); }

private:
    static Poco::Net::WebSocket connect(std::uint16_t port) {
        Poco::Net::HTTPClientSession session(Poco::Net::SocketAddress("::1", port));
        Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, "/", Poco::Net::HTTPMessage::HTTP_1_1);
        Poco::Net::HTTPResponse response;
        Poco::Net::WebSocket socket(session, request, response);
        socket.setReceiveTimeout(Poco::Timespan(5, 0));
        return socket;
    }

    Poco::Net::WebSocket m_socket;
};

class NuBoModuleSuspendTest : public ::testing::Test {
protected:
    NuBoModuleSuspendTest() {
        // Only the check at each start: the registry's request log grows by
        // the same few entries per cycle.
        settings.monitorPeriodMs = 600000;
        for (int i = 10; i < 40; ++i) registry.putAnswer(201, "/20000000-0000-4000-8000-0000000000" + std::to_string(i));
        module = std::make_shared<TestableNuBoModule>([this](NuBoModuleImpl_Tellur& m) {
            runtime = std::make_shared<NuBoServiceRuntime>(m, settings);
            return runtime;
        });
        module->setLogger(logger);
        module->setTimeInInterface(core);
        module->setResettableServiceInterface(core);
    }
    ~NuBoModuleSuspendTest() override {
        module->stop();
        module.reset();
    }

    unsigned int subscriptions() {
        auto subsystem = runtime->getBootstrap().getWebsocketSubsystem();
        return subsystem.isNull() ? 0 : subsystem->getSubscriptionManager()->getSubscriptionCount();
    }
    /// Stops the module and notes how long that took.
    void stop() {
        const auto begin = std::chrono::steady_clock::now();
        EXPECT_TRUE(module->stop());
        stops.push_back(static_cast<long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin).count()));
    }

    service_testing::FakeRegistry registry;
    HORAservicenubo::HORANuboServiceBootstrap::Settings settings = loopbackSettings(registry);
    std::shared_ptr<ProblemLogger> logger = std::make_shared<ProblemLogger>();
    std::shared_ptr<FakeCore> core = std::make_shared<FakeCore>();
    std::shared_ptr<NuBoServiceRuntime> runtime;
    std::shared_ptr<TestableNuBoModule> module;
    /// Milliseconds each stop took.
    std::vector<long> stops;
};

TEST_F(NuBoModuleSuspendTest, SubscribersThatComeBackAfterEachResumeGetEveryChangeOnceAndNothingStaysBehind) {
    ASSERT_TRUE(module->initialize());
    ASSERT_TRUE(module->start());
    int offset = 0;
    module->publishTimeSettings(settingsWithOffset(offset));
    ASSERT_TRUE(eventually([&] {
        const HttpAnswer answer = httpRequest(settings.servicePort, "GET", "/Time/timeSettings/");
        return answer.data() && answer.data()->size() == 1 &&
               answer.data()->getObject(0)->getValue<int>("timeZoneOffset") == offset;
    }));

    constexpr int kCycles = 4;
    std::size_t heapAfterFirstCycle = 0;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        {
            Subscriber staying(settings.servicePort);
            Subscriber leaving(settings.servicePort);
            for (Subscriber* s : {&staying, &leaving}) {
                ASSERT_TRUE(s->acknowledged());
                EXPECT_EQ(s->nextOffset(), offset);  // the initial frame
            }
            EXPECT_EQ(subscriptions(), 2u);

            offset += 15;
            module->publishTimeSettings(settingsWithOffset(offset));
            for (Subscriber* s : {&staying, &leaving}) EXPECT_EQ(s->nextOffset(), offset);

            // A subscriber that leaves takes its subscription with it and
            // misses the next change.
            leaving.close();
            EXPECT_EQ(leaving.next().opcode(), Poco::Net::WebSocket::FRAME_OP_CLOSE);
            EXPECT_TRUE(eventually([&] { return subscriptions() == 1u; })) << subscriptions();
            offset += 15;
            module->publishTimeSettings(settingsWithOffset(offset));
            EXPECT_EQ(staying.nextOffset(), offset);

            // Served over HTTP too; the acceptor has just begun its next wait
            // when the stop comes.
            const HttpAnswer answer = httpRequest(settings.servicePort, "GET", "/Time/timeSettings/");
            ASSERT_TRUE(answer.data()) << answer.status;
            EXPECT_EQ(answer.data()->getObject(0)->getValue<int>("timeZoneOffset"), offset);

            // The stop closes the connection with its close frame; no frame
            // comes twice before it.
            stop();
            EXPECT_EQ(staying.next().opcode(), Poco::Net::WebSocket::FRAME_OP_CLOSE);
        }
        EXPECT_EQ(registry.count("DELETE"), 2u * static_cast<std::size_t>(cycle + 1));
        if (cycle == 0) heapAfterFirstCycle = heapInUse();
        if (cycle == kCycles - 1) {
            // The later cycles make and drop the same connections,
            // subscriptions, servers and threads as the first; what is left
            // grows only by the registry's log of its seven requests per
            // cycle (about 2 KB). A subscription or connection left behind
            // per cycle would add more than the margin.
            EXPECT_LT(heapInUse(), heapAfterFirstCycle + 24 * 1024)
                << "after the first cycle " << heapAfterFirstCycle << " bytes, now " << heapInUse();
        }
        ASSERT_TRUE(module->reinitialize());
        ASSERT_TRUE(module->start());
        EXPECT_EQ(subscriptions(), 0u);
    }
    EXPECT_EQ(logger->countAtLevel(Level::ERROR), 0u);

#if !defined(__SANITIZE_THREAD__)
    // Far below the quarter of a second that the HTTP acceptor and the
    // WebSocket reactor wait at a time: a stop that waits for either takes
    // about that long. The median leaves room for the odd stop of a loaded
    // machine. (The thread checker holds up every thread while it reads the
    // program's symbols for a report, a suppressed one too, for some hundred
    // milliseconds at moments of its own; there only the HTTP servers' stop
    // is timed, by HTTPServerFactoryTest.)
    std::string took;
    for (long ms : stops) took += std::to_string(ms) + " ms ";
    std::sort(stops.begin(), stops.end());
    EXPECT_LT(stops[stops.size() / 2], 150) << took;
#endif
}

}  // namespace
}  // namespace hora::test
