/*
 * Tests the ara::log substitute through LogCapture and ScopedThreshold. LogCapture collects
 * records by context id, and ScopedThreshold sets the level filter for its own scope. The tests
 * cover filtering by level, one logger per context id, records written from several threads at
 * once, how values are formatted, and the shape of the line written to stderr.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "ara/log/logging.h"
#include "ara/log/testing.h"

namespace {

using ara::log::LogLevel;
using ara::log::testing::LogCapture;
using ara::log::testing::ScopedThreshold;

TEST(AraLog, RecordsPassTheThresholdByLevel) {
    // With kWarn as the threshold, error and warn pass and info is dropped, which leaves two
    // records; kOff also counts as not enabled.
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
    // Loggers are keyed by context id only: a second call with another description returns the
    // same object.
    EXPECT_EQ(&ara::log::CreateLogger("TST2", "a"), &ara::log::CreateLogger("TST2", "b"));
    LogCapture capture;
    // The string holds seven bytes, with a NUL in the middle; the record keeps only the three
    // bytes before it.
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
    // 4 threads times 200 records each gives 800, so no record written at the same moment is lost.
    EXPECT_EQ(capture.records("TST3").size(), 800u);
}

// Each value is written as a default std::ostream writes it; a bool as a word.
TEST(AraLog, ValuesAreWrittenAsAStreamWritesThem) {
    struct Case {
        std::function<void(ara::log::LogStream&)> toRecord;
        std::string expected;
    };
    // The expected text comes from streaming the same value into a default std::ostringstream, so
    // number precision and the spelling of inf and nan follow the standard stream. Bool is listed
    // separately because a default stream writes it as 1 or 0.
    const auto asStream = [](auto value) {
        std::ostringstream stream;
        stream << value;
        return Case{[value](ara::log::LogStream& s) { s << value; }, stream.str()};
    };
    const std::vector<Case> cases = {
        asStream(0), asStream(-42), asStream(std::numeric_limits<int>::min()), asStream(4294967295u),
        asStream(std::numeric_limits<long>::min()), asStream(std::numeric_limits<unsigned long>::max()),
        asStream(-7LL), asStream(18446744073709551615ULL), asStream('x'), asStream(0.1), asStream(-0.0),
        asStream(2.5), asStream(1234567.0), asStream(1e20), asStream(1.0 / 3.0), asStream(123456789.0),
        asStream(1e-7), asStream(std::numeric_limits<double>::infinity()),
        asStream(-std::numeric_limits<double>::infinity()), asStream(std::nan("")), asStream("text"),
        asStream(std::string("string")),
        {[](ara::log::LogStream& s) { s << true; }, "true"},
        {[](ara::log::LogStream& s) { s << false; }, "false"},
    };
    LogCapture capture;
    auto& logger = ara::log::CreateLogger("TST4", "");
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        {
            auto record = logger.LogError();
            // The brackets around each value make any extra or missing character at its edges show
            // up in the comparison.
            record << "[";
            c.toRecord(record);
            record << "]";
        }
        expected.push_back("[" + c.expected + "]");
    }
    EXPECT_EQ(capture.texts("TST4"), expected);
}

TEST(AraLog, SinkLineHasTimeApplicationContextLevelAndText) {
    // kVerbose lets all six levels pass, so each WithLevel call writes exactly one line.
    ScopedThreshold threshold(LogLevel::kVerbose);
    auto& logger = ara::log::CreateLogger("TST5", "");
    const std::vector<std::pair<LogLevel, std::string>> levels = {
        {LogLevel::kFatal, "fatal"}, {LogLevel::kError, "error"}, {LogLevel::kWarn, "warn"},
        {LogLevel::kInfo, "info"},   {LogLevel::kDebug, "debug"}, {LogLevel::kVerbose, "verbose"},
    };
    for (const auto& level : levels) {
        ::testing::internal::CaptureStderr();
        logger.WithLevel(level.first) << "value " << 7;
        const std::string line = ::testing::internal::GetCapturedStderr();
        // The expected line is a date, a time to microseconds, one field without spaces, the
        // context id, the level name, a colon and the text, ending in a newline, for example "...
        // TST5 warn: value 7".
        const std::regex shape("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{6} [^ ]+ TST5 " +
                               level.second + ": value 7\n");
        EXPECT_TRUE(std::regex_match(line, shape)) << line;
    }
}

}  // namespace
