// The in-process parts of the process entry: the signal hand-over on the
// relay thread, the relay itself and the version records.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "TestLogging.h"
#include "ara/log/testing.h"
#include "hora/Process.h"
#include "hora/SignalRelay.h"
#include "hora/SignalSafeLog.h"

namespace hora {
namespace {

class RecordingReceiver : public SignalInterface {
public:
    zd::TransactionId receivedSignal(zd::TransactionId id, zd::Signal signal) override {
        calls.emplace_back(id, signal);
        // A fixed id that no test here inspects.
        return 77;
    }
    std::vector<std::pair<zd::TransactionId, zd::Signal>> calls;
};

class SignalHandOverTest : public ::testing::Test {
protected:
    SignalHandOverTest() { initLoggingFeatures(); }
    // signalInterface is process-wide; clearing it keeps this test's receiver from reaching the
    // next test.
    ~SignalHandOverTest() override { signalInterface.reset(); }

    testing::LoggingReady logging;
    ara::log::testing::LogCapture capture;
};

TEST_F(SignalHandOverTest, SignalGoesToTheMainModuleWithoutIdentifier) {
    auto receiver = std::make_shared<RecordingReceiver>();
    signalInterface = receiver;

    // Called directly on the test thread, without any real signal being raised.
    processReceivedSignal(SIGTERM);

    ASSERT_EQ(receiver->calls.size(), 1u);
    // The receiver gets an empty TransactionId, and one HORA record names the signal with its
    // number.
    EXPECT_EQ(receiver->calls[0].first, zd::TransactionId());
    EXPECT_EQ(static_cast<int>(receiver->calls[0].second), SIGTERM);
    EXPECT_EQ(capture.texts("HORA"), std::vector<std::string>{"Signal received: SIGTERM (15)"});
}

TEST_F(SignalHandOverTest, WithoutMainModuleTheSignalIsReportedAsUnprocessed) {
    {
        auto receiver = std::make_shared<RecordingReceiver>();
        signalInterface = receiver;
    }  // the main module is gone; the weak reference has expired

    // With the weak reference expired, the signal is logged and then reported with a warning
    // instead of being passed on.
    processReceivedSignal(SIGUSR1);

    const auto records = capture.records("HORA");
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].text, "Signal received: SIGUSR1 (10)");
    EXPECT_EQ(records[1].level, ara::log::LogLevel::kWarn);
    EXPECT_EQ(records[1].text, "Cannot process received signal: SIGUSR1 (10)");
}

TEST_F(SignalHandOverTest, AbortIsHandedOverWithoutASecondRecord) {
    // The signal handler has already written "Signal received" and the trace.
    auto receiver = std::make_shared<RecordingReceiver>();
    signalInterface = receiver;

    // SIGABRT still reaches the receiver, but this call adds no HORA record.
    processReceivedSignal(SIGABRT);

    EXPECT_EQ(receiver->calls.size(), 1u);
    EXPECT_TRUE(capture.texts("HORA").empty());
}

TEST_F(SignalHandOverTest, VersionRecordsUseTheGivenLevel) {
    // The WARN given here appears as kWarn on all four records; the fourth record's text is not
    // checked.
    logVersionInformation(zd::log::LogLevel::WARN);
    const auto records = capture.records("HORA");
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].text, "HORA version: 3.7.00 (HEXO1_ME_PROD)");
    EXPECT_EQ(records[1].text, "Zandor lib version: 0.0.115");
    EXPECT_EQ(records[2].text, "NuBo lib version: I5.42.4");
    for (const auto& record : records) EXPECT_EQ(record.level, ara::log::LogLevel::kWarn);
}

TEST(SignalRelayTest, DeliversEverySignalInOrderPerSenderBeforeStopping) {
    SignalRelay relay;
    // The callback runs on the relay's thread while the senders still notify, so the vector is
    // guarded.
    std::mutex mutex;
    std::vector<int> delivered;
    relay.start([&](int signal) {
        std::lock_guard<std::mutex> lock(mutex);
        delivered.push_back(signal);
    });
    std::vector<std::thread> senders;
    for (int sender = 0; sender < 4; ++sender) {
        senders.emplace_back([&relay, sender] {
            // Each value encodes sender and step: 2037 is sender 2, notification 37.
            for (int i = 1; i <= 100; ++i) relay.notify(sender * 1000 + i);
        });
    }
    for (auto& sender : senders) sender.join();
    relay.stop();  // everything notified before the stop is handed over first

    ASSERT_EQ(delivered.size(), 400u);
    std::vector<int> last(4, 0);
    for (const int value : delivered) {
        // For each sender the numbers must rise strictly; how the senders interleave is not
        // checked.
        EXPECT_GT(value % 1000, last[static_cast<std::size_t>(value / 1000)]);
        last[static_cast<std::size_t>(value / 1000)] = value % 1000;
    }
    relay.notify(SIGTERM);  // after the stop: dropped, never blocks
}

TEST(SignalSafeLogTest, FormatsDecimalNumbers) {
    // The extremes include the minimum, whose magnitude has no positive int64 value.
    const std::pair<std::int64_t, const char*> cases[] = {{0, "0"},
                                                          {15, "15"},
                                                          {-7, "-7"},
                                                          {std::numeric_limits<std::int64_t>::max(), "9223372036854775807"},
                                                          {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"}};
    for (const auto& c : cases) {
        // 24 bytes hold the longest text, the 20 characters of the minimum plus the terminator.
        char buffer[24];
        EXPECT_STREQ(signalsafe::formatDecimal(c.first, buffer), c.second);
    }
}

}  // namespace
}  // namespace hora
