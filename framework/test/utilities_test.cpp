/*
 * Tests the zd utility layer: UUID parsing, formatting and generation, hex formatting, version
 * texts, string splitting, signal names and stack-trace logging. The parameterized suites run each
 * row of a case table through one check. The generator test fills per-thread lists from four
 * threads and checks them only after every thread has joined. Stack traces go to a recording
 * logger and are judged by the level and count of its records.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "test_logging.h"
#include "zd/Signal.h"
#include "zd/StringUtils.h"
#include "zd/Uuid.h"
#include "zd/UuidGenerator.h"
#include "zd/Version.h"
#include "zd/debug/StackTrace.h"

namespace {

// One round-trip case: the text to parse and the lowercase, dash-separated text expected after
// formatting the parsed bytes.
struct UuidCase {
    std::string text;
    std::string canonical;
};

class UuidRoundTrip : public ::testing::TestWithParam<UuidCase> {};

TEST_P(UuidRoundTrip, TextToBytesAndBack) {
    EXPECT_EQ(zd::convertToString(zd::convertToUuid(GetParam().text)), GetParam().canonical);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, UuidRoundTrip,
    ::testing::Values(UuidCase{"2864b44c-3dde-4a84-86b9-fa7c905c0333", "2864b44c-3dde-4a84-86b9-fa7c905c0333"},
                      UuidCase{"2864B44C-3DDE-4A84-86B9-FA7C905C0333", "2864b44c-3dde-4a84-86b9-fa7c905c0333"},
                      // separator positions are not looked at
                      UuidCase{"2864b44cx3ddeZ4a84_86b9 fa7c905c0333", "2864b44c-3dde-4a84-86b9-fa7c905c0333"},
                      UuidCase{"00000000-0000-0000-0000-000000000000", "00000000-0000-0000-0000-000000000000"}));

// Bytes follow the text's hex pairs in order, so "28" becomes bytes[0] = 0x28. Letter case does
// not change equality, but a different last digit does.
TEST(Uuid, BytesAreInTextOrder) {
    const zd::Uuid uuid = zd::convertToUuid("2864b44c-3dde-4a84-86b9-fa7c905c0333");
    EXPECT_THAT(uuid.bytes, ::testing::ElementsAre(0x28, 0x64, 0xb4, 0x4c, 0x3d, 0xde, 0x4a, 0x84, 0x86, 0xb9, 0xfa,
                                                   0x7c, 0x90, 0x5c, 0x03, 0x33));
    EXPECT_EQ(uuid, zd::convertToUuid("2864B44C-3DDE-4A84-86B9-FA7C905C0333"));
    EXPECT_NE(uuid, zd::convertToUuid("2864b44c-3dde-4a84-86b9-fa7c905c0334"));
}

TEST(Uuid, BadTextsThrow) {
    // The 35-character, 37-character and empty texts all fail the length check and must throw its
    // message. The later texts have the right length but put a 'g' or a '-' where a hex digit is
    // expected, and throw some std::exception.
    for (const std::string text : {"2864b44c-3dde-4a84-86b9-fa7c905c033", "2864b44c-3dde-4a84-86b9-fa7c905c03333", ""}) {
        try {
            zd::convertToUuid(text);
            ADD_FAILURE() << text;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "UUID string to short/long!");
        }
    }
    EXPECT_THROW(zd::convertToUuid("2864g44c-3dde-4a84-86b9-fa7c905c0333"), std::exception);
    EXPECT_THROW(zd::convertToUuid("2864b44c-3dde-4a84-86b9-fa7c905c033-"), std::exception);
}

TEST(Uuid, HexStrings) {
    // The width counts the low-order digits kept: 0x1234 at width 3 gives "234", and width 0 gives
    // empty text.
    EXPECT_EQ(zd::convertToHexString<unsigned char>(0x0a, 2), "0a");
    EXPECT_EQ(zd::convertToHexString<unsigned char>(0xff, 2), "ff");
    EXPECT_EQ(zd::convertToHexString<unsigned int>(0x1234, 3), "234");
    EXPECT_EQ(zd::convertToHexString<unsigned char>(0x7, 0), "");
}

TEST(UuidGenerator, GivesVersion4UuidsAlsoFromSeveralThreads) {
    std::vector<std::vector<std::string>> results(4);
    std::vector<std::thread> threads;
    for (auto& list : results) {
        // Each thread writes only the list it captured, so the threads share no container and need
        // no lock.
        threads.emplace_back([&list] {
            for (int i = 0; i < 100; ++i) list.push_back(zd::UuidGenerator::generateUuid());
        });
    }
    for (auto& thread : threads) thread.join();
    std::set<std::string> all;
    for (const auto& list : results) {
        for (const auto& text : list) {
            ASSERT_EQ(text.size(), 36u);
            // The checks match the version-4 text form: character 14 is '4' and character 19 is
            // one of 8, 9, a or b.
            EXPECT_EQ(text[14], '4') << text;
            EXPECT_NE(std::string("89ab").find(text[19]), std::string::npos) << text;
            EXPECT_EQ(zd::convertToString(zd::convertToUuid(text)), text);
            all.insert(text);
        }
    }
    // 4 threads times 100 texts each is 400, so a smaller set would mean a duplicate.
    EXPECT_EQ(all.size(), 400u);
}

TEST(Version, TextsOfTheLibraries) {
    EXPECT_EQ(zd::Version(0, 0, 115).getVersionString(), "0.0.115");
    EXPECT_EQ(zd::Version(10, 2, 0).getVersionString(), "10.2.0");
    EXPECT_EQ(zd::getZandorLibVersion().getVersionString(), "0.0.115");
    // Equal addresses show that both calls return a reference to the same object.
    EXPECT_EQ(&zd::getZandorLibVersion(), &zd::getZandorLibVersion());
    EXPECT_EQ(zd::hexo::getHEXOLibVersion().getVersionString(), "0.0.2");
}

struct SplitCase {
    std::string text;
    std::string delimiter;
    std::vector<std::string> parts;
};

class SplitString : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitString, Parts) {
    EXPECT_EQ(zd::splitString(GetParam().text, GetParam().delimiter), GetParam().parts);
}

INSTANTIATE_TEST_SUITE_P(Cases, SplitString,
                         ::testing::Values(SplitCase{"a.b.c", ".", {"a", "b", "c"}}, SplitCase{"abc", ".", {"abc"}},
                                           SplitCase{"a..b", ".", {"a", "", "b"}}, SplitCase{"", ".", {""}},
                                           SplitCase{".a.", ".", {"", "a", ""}},
                                           SplitCase{"a::b", "::", {"a", "b"}}, SplitCase{"ab", "", {"ab"}}));

TEST(Signal, NamesTable) {
    // Numbers missing from the library's table, such as 0, 32, 64 and -1, give "UNKNOWN SIGNAL".
    // The expected names are the texts exactly as the library spells them.
    const std::vector<std::pair<int, const char*>> table = {
        {1, "SIGHUP"},     {2, "SIGINT"},   {6, "SIGABRT"},  {7, "SIGBUS"},   {10, "SIGUSR1"},
        {11, "SIGSEGV"},   {12, "SIGUSR2"}, {15, "SIGTERM"}, {16, "SIGSTKFLT"}, {17, "SICHLD"},
        {26, "SIGVTALRM"}, {30, "SIGPWR"},  {31, "SIGSYS"},  {0, "UNKNOWN SIGNAL"}, {32, "UNKNOWN SIGNAL"},
        {64, "UNKNOWN SIGNAL"}, {-1, "UNKNOWN SIGNAL"}};
    for (const auto& [number, name] : table) {
        EXPECT_STREQ(zd::getSignalName(static_cast<zd::Signal>(number)), name) << number;
    }
}

TEST(StackTrace, SignalRecordThenFramesAsWarnings) {
    // Record 0 must be a DEBUG header naming the signal and its number. Every later record, 1 to
    // 25 of them, is a WARN frame.
    for (const auto& [number, header] : std::vector<std::pair<int, std::string>>{
             {17, "StackTrace for signal: SICHLD (17)"}, {64, "StackTrace for signal: UNKNOWN SIGNAL (64)"}}) {
        zd::testing::RecordingLogger logger;
        zd::debug::printStackTrace(static_cast<zd::Signal>(number), logger);
        const auto records = logger.records();
        ASSERT_GE(records.size(), 2u);
        EXPECT_EQ(records[0].level, zd::log::LogLevel::DEBUG);
        EXPECT_EQ(records[0].text, header);
        EXPECT_LE(records.size(), 26u);
        for (std::size_t i = 1; i < records.size(); ++i) EXPECT_EQ(records[i].level, zd::log::LogLevel::WARN);
    }
}

}  // namespace
