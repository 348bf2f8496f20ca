#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HeadScanner.h"

namespace {

using Nubo::Net::HeadScanner;

/// A literal's bytes, NUL bytes included.
template <std::size_t N>
std::string bytes(const char (&text)[N]) {
    return std::string(text, N - 1);
}

/// `text` fed in one piece, or byte by byte.
HeadScanner fed(const std::string& text, bool byteByByte) {
    HeadScanner scanner;
    if (byteByByte) {
        for (const char byte : text) scanner.received(&byte, 1);
    } else {
        scanner.received(text.data(), text.size());
    }
    return scanner;
}

// Whether a head is sound does not depend on how its bytes arrive.
TEST(HeadScannerTest, AHeadIsSoundWhenEveryLineIsAFieldWithATokenName) {
    struct Row {
        const char* name;
        std::string head;
        bool sound;
    };
    const std::vector<Row> rows{
        {"fields", "GET / HTTP/1.1\r\nHost: x\r\nX-A.b_c~1: 2\r\n\r\n", true},
        {"no fields", "GET / HTTP/1.1\r\n\r\n", true},
        {"white space before the request line", "\r\n \tGET / HTTP/1.1\r\nHost: x\r\n\r\n", true},
        {"bare line feeds", "GET / HTTP/1.1\nHost: x\n\n", true},
        {"a folded line", "GET / HTTP/1.1\r\nA: 1\r\n\t2\r\n 3\r\n\r\n", true},
        {"any byte in a value", bytes("GET / HTTP/1.1\r\nA: \0\x7f\xa0:\r\n\r\n"), true},
        {"a line without a colon", "GET / HTTP/1.1\r\nHost: x\r\nContent-Length 5\r\n\r\n", false},
        {"an empty name", "GET / HTTP/1.1\r\n: 5\r\n\r\n", false},
        {"a blank before the colon", "GET / HTTP/1.1\r\nA : 5\r\n\r\n", false},
        {"a blank right after the request line", "GET / HTTP/1.1\r\n Host: x\r\n\r\n", false},
        {"a carriage return in a name", "GET / HTTP/1.1\r\nA\r: 5\r\n\r\n", false},
        {"NUL in a name", bytes("GET / HTTP/1.1\r\nA\0: 5\r\n\r\n"), false},
        {"0xA0 in a name", "GET / HTTP/1.1\r\nA\xa0: 5\r\n\r\n", false},
        {"an empty line with more than its line end", "GET / HTTP/1.1\r\nHost: x\r\n\rX\n", false},
    };
    for (const Row& row : rows) {
        for (const bool byteByByte : {false, true}) {
            SCOPED_TRACE(std::string(row.name) + (byteByByte ? ", byte by byte" : ""));
            const HeadScanner scanner = fed(row.head, byteByByte);
            EXPECT_EQ(row.sound, scanner.soundHeadEndingAt(row.head.size()));
            EXPECT_EQ(row.head.size(), scanner.receivedCount());
        }
    }
}

// A head that its parser ends elsewhere than at its empty line is not what
// it seems.
TEST(HeadScannerTest, AHeadIsSoundOnlyWhereItEnds) {
    const std::string head = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
    const HeadScanner scanner = fed(head + "GET /next", false);
    EXPECT_TRUE(scanner.soundHeadEndingAt(head.size()));
    EXPECT_FALSE(scanner.soundHeadEndingAt(head.size() - 2));
    EXPECT_FALSE(scanner.soundHeadEndingAt(head.size() + 4));
    EXPECT_FALSE(fed("GET / HTTP/1.1\r\nHost: x\r\n", false).soundHeadEndingAt(25));
}

// After a head, the body it declared is skipped, whatever it holds, and the
// next head is looked at, also when it arrived together with the head
// before; bytes that arrive before the body's length is known wait.
TEST(HeadScannerTest, TheNextHeadBeginsBehindTheBody) {
    const std::string first = "POST / HTTP/1.1\r\nContent-Length: 12\r\n\r\n";
    const std::string body = "No colon\r\n\r\n";
    const std::string second = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
    const std::string third = "GET / HTTP/1.1\r\nX-Flag\r\n\r\n";
    for (const bool byteByByte : {false, true}) {
        SCOPED_TRACE(byteByByte ? "byte by byte" : "in one piece");
        HeadScanner scanner = fed(first + body + second, byteByByte);
        ASSERT_TRUE(scanner.soundHeadEndingAt(first.size()));
        scanner.skipToNextHead(body.size());
        ASSERT_TRUE(scanner.soundHeadEndingAt(first.size() + body.size() + second.size()));
        scanner.skipToNextHead(0);
        scanner.received(third.data(), third.size());
        EXPECT_FALSE(scanner.soundHeadEndingAt(scanner.receivedCount()));
    }
}

TEST(HeadScannerTest, NoHeadIsSoundAfterTheStop) {
    const std::string head = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
    HeadScanner scanner = fed(head, false);
    scanner.stop();
    scanner.received(head.data(), head.size());
    EXPECT_FALSE(scanner.soundHeadEndingAt(2 * head.size()));
    EXPECT_EQ(2 * head.size(), scanner.receivedCount());
    // Only after a head has ended can the next one begin.
    HeadScanner unfinished = fed("GET / HTTP/1.1\r\n", false);
    unfinished.skipToNextHead(0);
    unfinished.received(head.data(), head.size());
    EXPECT_FALSE(unfinished.soundHeadEndingAt(unfinished.receivedCount()));
}

TEST(HeadScannerTest, MoreBehindAHeadThanAParserReadsAheadIsNotSound) {
    const std::string head = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
    const std::string behind(HeadScanner::BEHIND_HEAD_LIMIT, 'x');
    EXPECT_TRUE(fed(head + behind, false).soundHeadEndingAt(head.size()));
    EXPECT_FALSE(fed(head + behind + "x", false).soundHeadEndingAt(head.size()));
}

}  // namespace
