#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "ara/log/logging.h"
#include "ara/log/testing.h"

namespace {

using ara::log::LogLevel;
using ara::log::testing::LogCapture;
using ara::log::testing::ScopedThreshold;

TEST(AraLog, RecordsPassTheThresholdByLevel) {
    ScopedThreshold threshold(LogLevel::kWarn);
    LogCapture capture;
    auto& logger = ara::log::CreateLogger("TST1", "test");
    logger.LogError() << "error " << 1;
    logger.LogWarn() << "warn";
    logger.LogInfo() << "info is filtered";
    const auto records = capture.records("TST1");
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].text, "error 1");
    EXPECT_EQ(records[0].level, LogLevel::kError);
    EXPECT_EQ(records[1].text, "warn");
    EXPECT_FALSE(logger.IsLogEnabled(LogLevel::kInfo));
    EXPECT_FALSE(logger.IsLogEnabled(LogLevel::kOff));
}

TEST(AraLog, SameContextGivesSameLoggerAndTextStopsAtNul) {
    EXPECT_EQ(&ara::log::CreateLogger("TST2", "a"), &ara::log::CreateLogger("TST2", "b"));
    LogCapture capture;
    ara::log::CreateLogger("TST2", "").LogFatal() << std::string("abc\0def", 7);
    ASSERT_EQ(capture.texts("TST2").size(), 1u);
    EXPECT_EQ(capture.texts("TST2")[0], "abc");
}

TEST(AraLog, ConcurrentRecordsAreAllKept) {
    LogCapture capture;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            auto& logger = ara::log::CreateLogger("TST3", "");
            for (int i = 0; i < 200; ++i) logger.LogInfo() << "t" << t << " " << i;
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(capture.records("TST3").size(), 800u);
}

}  // namespace
