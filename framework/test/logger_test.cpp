/*
 * Tests the logging layer: one-time global initialisation, and how the platform logger splits long
 * texts, maps levels and obeys the platform threshold. It also covers LogStream records shared
 * between copies, and the console logger's own level filter and line format. Most tests first call
 * makeLogger or ensureLogging, which initialise logging with the id "HORA". Because the first
 * initialisation wins, the tests can run in any order. LogCapture collects platform records by
 * context id, while CaptureStdout collects console output.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "ara/log/testing.h"
#include "test_logging.h"
#include "zd/log/ARALogger.h"
#include "zd/log/ConsoleLogger.h"
#include "zd/log/LogStream.h"

namespace {

using ara::log::testing::LogCapture;
using ara::log::testing::ScopedThreshold;
using zd::log::LogLevel;

// Runs in a fresh process so that no earlier test has initialised logging.
TEST(LoggerDeathTest, LoggersNeedInitialisedLogging) {
    // The threadsafe style re-executes the test binary for the child, so the child begins with
    // logging uninitialised even if other tests ran in this process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Returns only if construction throws runtime_error with exactly that message; anything else
    // ends the child with code 1 and fails the expectation.
    const auto expectRefused = [](auto create) {
        try {
            create();
        } catch (const std::runtime_error& e) {
            if (std::string(e.what()) == "Logger is not initialized!") return;
        }
        std::exit(1);
    };
    // The child exits 0 only if both loggers were refused and neither initialised flag was set.
    // Code 2 shows a flag set despite the refusal.
    EXPECT_EXIT(
        {
            expectRefused([] { zd::log::ARALogger logger("TEST"); });
            expectRefused([] { zd::log::ConsoleLogger logger("TEST"); });
            std::exit(zd::log::ARALogger::IS_INITIALIZED || zd::log::ConsoleLogger::IS_INITIALIZED ? 2 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(LoggerBase, FirstInitialisationStays) {
    zd::testing::ensureLogging();
    // A second initLogging with different values is ignored: the values from ensureLogging remain.
    zd::log::LoggerBase::initLogging("OTHER", "other", LogLevel::VERBOSE);
    EXPECT_TRUE(zd::log::LoggerBase::IS_INITIALIZED);
    EXPECT_EQ(zd::log::LoggerBase::APP_ID, "HORA");
    EXPECT_EQ(zd::log::LoggerBase::APP_DESCRIPTION, "HORA");
    EXPECT_EQ(zd::log::LoggerBase::DEFAULT_LOG_LEVEL, LogLevel::INFO);
}

struct SplitCase {
    std::size_t length;
    std::vector<std::string> prefixes;     // piece prefixes, empty string for an unnumbered record
    std::vector<std::size_t> pieceLengths;  // characters of the text in each record
};

class AraLoggerSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(AraLoggerSplit, LongTextsGoOutAsNumberedPieces) {
    const SplitCase& c = GetParam();
    std::string text;
    // Letters cycle a to z, so the joined pieces show both the order and that no character was
    // lost.
    for (std::size_t i = 0; i < c.length; ++i) text += static_cast<char>('a' + i % 26);

    auto logger = zd::testing::makeLogger("SPLT");
    LogCapture capture;
    logger->info(text);

    const auto records = capture.texts("SPLT");
    ASSERT_EQ(records.size(), c.prefixes.size());
    std::string joined;
    for (std::size_t i = 0; i < records.size(); ++i) {
        ASSERT_EQ(records[i].substr(0, c.prefixes[i].size()), c.prefixes[i]) << "record " << i;
        const std::string piece = records[i].substr(c.prefixes[i].size());
        EXPECT_EQ(piece.size(), c.pieceLengths[i]) << "record " << i;
        joined += piece;
    }
    EXPECT_EQ(joined, text);
}

// A record holds at most 1379 text characters. At 1379 a single unnumbered record suffices. 1380
// gives "0:" with 1379 characters and "1:" with 1. 3000 gives 1379 + 1379 + 242. Empty text still
// yields one empty record.
INSTANTIATE_TEST_SUITE_P(Lengths, AraLoggerSplit,
                         ::testing::Values(SplitCase{0, {""}, {0}}, SplitCase{1379, {""}, {1379}},
                                           SplitCase{1380, {"0:", "1:"}, {1379, 1}},
                                           SplitCase{2758, {"0:", "1:"}, {1379, 1379}},
                                           SplitCase{3000, {"0:", "1:", "2:"}, {1379, 1379, 242}}));

TEST(AraLogger, LevelsMapToPlatformLevelsAndOutOfRangeLevelsAreDropped) {
    auto logger = zd::testing::makeLogger("LVLS");  // before the threshold: the first logger initialises it
    ScopedThreshold threshold(ara::log::LogLevel::kVerbose);
    LogCapture capture;
    // Levels 0 to 7 are logged. Only 1 to 6 produce records, each at the platform level with the
    // same number.
    for (int level = 0; level <= 7; ++level) logger->log(static_cast<LogLevel>(level), std::to_string(level));

    const auto records = capture.records("LVLS");
    ASSERT_EQ(records.size(), 6u);
    for (int level = 1; level <= 6; ++level) {
        EXPECT_EQ(records[level - 1].text, std::to_string(level));
        EXPECT_EQ(static_cast<int>(records[level - 1].level), level);
    }
    // mapLogLevel itself falls back to kVerbose for a value outside the enum, so the drop of level
    // 7 above happens in log.
    EXPECT_EQ(zd::log::ARALogger::mapLogLevel(static_cast<LogLevel>(9)), ara::log::LogLevel::kVerbose);
    EXPECT_EQ(zd::log::ARALogger::mapLogLevel(LogLevel::OFF), ara::log::LogLevel::kOff);
}

TEST(AraLogger, PlatformThresholdDecides) {
    auto logger = zd::testing::makeLogger("THRS");
    ScopedThreshold threshold(ara::log::LogLevel::kWarn);
    logger->setLogLevel(LogLevel::VERBOSE);  // has no effect on the platform logger
    EXPECT_TRUE(logger->isLogEnabled(LogLevel::WARN));
    EXPECT_FALSE(logger->isLogEnabled(LogLevel::INFO));
    LogCapture capture;
    // INFO is below the kWarn threshold, so "dropped" never appears; the ERROR stream formats the
    // int 42 into its text.
    logger->getLogStream(LogLevel::INFO) << "dropped";
    logger->getLogStream(LogLevel::ERROR) << "kept " << 42;
    EXPECT_THAT(capture.texts("THRS"), ::testing::ElementsAre("kept 42"));
}

// Copies of a LogStream share one record, which is emitted once, when its last handle is destroyed
// or reassigned. Assigning first to third emits third's own "other" at once. The hex manipulator
// applied through second also formats later text in the shared record.
TEST(LogStream, CopiesShareOneRecordLoggedByTheLastHandle) {
    auto logger = zd::testing::makeLogger("STRM");
    LogCapture capture;
    {
        zd::log::LogStream first = logger->getLogStream(LogLevel::WARN);
        first << "a" << 1;
        {
            zd::log::LogStream second(first);
            second << "-b" << std::hex << 255;
        }
        EXPECT_TRUE(capture.texts("STRM").empty());
        zd::log::LogStream third = logger->getLogStream(LogLevel::WARN);
        third << "other";
        third = first;  // "other" is logged when its last handle goes
        EXPECT_THAT(capture.texts("STRM"), ::testing::ElementsAre("other"));
        third << "!";
    }
    EXPECT_THAT(capture.texts("STRM"), ::testing::ElementsAre("other", "a1-bff!"));
}

struct ConsoleCase {
    LogLevel loggerLevel;
    std::vector<std::string> expectedTags;
};

class ConsoleLoggerLevels : public ::testing::TestWithParam<ConsoleCase> {};

TEST_P(ConsoleLoggerLevels, WritesOnlyLevelsUpToItsOwn) {
    zd::testing::ensureLogging();
    zd::log::ConsoleLogger logger("CONS");
    logger.setLogLevel(GetParam().loggerLevel);
    ::testing::internal::CaptureStdout();
    for (int level = 0; level <= 7; ++level) logger.log(static_cast<LogLevel>(level), "text");
    logger.verbose("direct");  // the level operations filter as well
    const std::string out = ::testing::internal::GetCapturedStdout();

    std::vector<std::string> lines;
    std::size_t start = 0;
    // Splits on '\n'; text after the last newline is not counted as a line.
    for (std::size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(out.substr(start, end - start));
    ASSERT_EQ(lines.size(), GetParam().expectedTags.size()) << out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Each line is a numeric timestamp, the application id, the context id, then the level tag
        // and text.
        EXPECT_THAT(lines[i], ::testing::MatchesRegex("[0-9]+ HORA CONS" + GetParam().expectedTags[i]))
            << lines[i];
    }
}

// OFF writes nothing. WARN writes FATAL down to WARN. VERBOSE writes all six levels plus the
// verbose() call. Levels 0 and 7 never produce a line.
INSTANTIATE_TEST_SUITE_P(
    Levels, ConsoleLoggerLevels,
    ::testing::Values(ConsoleCase{LogLevel::OFF, {}},
                      ConsoleCase{LogLevel::WARN,
                                  {" \\[FATAL\\]: text", " \\[ERROR\\]: text", " \\[WARN\\]: text"}},
                      ConsoleCase{LogLevel::VERBOSE,
                                  {" \\[FATAL\\]: text", " \\[ERROR\\]: text", " \\[WARN\\]: text",
                                   " \\[INFO\\]: text", " \\[DEBUG\\]: text", " \\[VERBOSE\\]: text",
                                   " \\[VERBOSE\\]: direct"}}));

TEST(ConsoleLogger, StartsAtDefaultLevelAndStampsMicroseconds) {
    zd::testing::ensureLogging();
    zd::log::ConsoleLogger logger("CONS");
    // A new console logger starts at the INFO level that ensureLogging set as default.
    EXPECT_TRUE(logger.isLogEnabled(LogLevel::INFO));
    EXPECT_FALSE(logger.isLogEnabled(LogLevel::DEBUG));
    // Microseconds since the epoch: later than 2020 and far below nanoseconds.
    const auto now = zd::log::ConsoleLogger::getCurrentTimestamp();
    EXPECT_GT(now, 1577836800ULL * 1000000ULL);
    EXPECT_LT(now, 1577836800ULL * 1000000000ULL);
}

}  // namespace
