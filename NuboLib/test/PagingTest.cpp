/*
 * Tests Paging, which turns offset and limit query texts into a paging request and applies it to
 * JSON arrays and to paging information. Parameterized suites drive the text parsing and the cut
 * of a ten-element array for positive and negative offsets and limits. A third suite drives
 * createPagingInfo, which writes total, totalPages, and next and previous links rebuilt from the
 * request's query. Log output is captured to count the warnings and errors Paging reports for
 * clamped limits, out-of-range offsets and a zero limit.
 */
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "CaptureChannel.h"
#include "JsonText.h"
#include "Nubo/Command/Query/Paging.h"
#include "Nubo/Command/RequestBase.h"

namespace {

using Nubo::Command::Paging;
using Nubo::Command::RequestBase;
using nubo_test::parseArray;
using nubo_test::textOf;

// Expected results of parsing one offset text and one limit text. requestType is compared with
// getPagingRequestType as given, for example 1 when both "2" and "5" are present and 2 for offset
// "3" alone.
struct BuildCase {
    std::string offset;
    std::string limit;
    bool valid;
    Paging::PagingType type;
    int numberOffset;
    int limitOut;
    int requestType;
};

class PagingFromTexts : public ::testing::TestWithParam<BuildCase> {};

// A missing limit defaults to 25 and a missing offset to 0. Limits beyond 100 in either sign are
// clamped to 100 or -100, and a limit of 0 switches to count-only.
TEST_P(PagingFromTexts, ParsesOffsetAndLimit) {
    const BuildCase& c = GetParam();
    Paging paging(c.offset, c.limit);
    EXPECT_EQ(paging.isValid(), c.valid);
    EXPECT_EQ(paging.getType(), c.type);
    EXPECT_EQ(paging.getNumberOffset(), c.numberOffset);
    EXPECT_EQ(paging.getLimit(), c.limitOut);
    EXPECT_EQ(paging.getPagingRequestType(), c.requestType);
}

// Upper-case uuid text. The identifier tests check that it is kept exactly as written.
const std::string UUID_TEXT = "6BA7B810-9DAD-11D1-80B4-00C04FD430C8";

// An unparsable offset becomes 0 while the limit is kept. An unparsable or missing limit leaves 0
// with request type 0. Both cases mark the paging invalid. The largest int offset parses
// unchanged.
INSTANTIATE_TEST_SUITE_P(
    Texts, PagingFromTexts,
    ::testing::Values(BuildCase{"3", "", true, Paging::PAGING_NUMBER_OFFSET, 3, 25, 2},
                      BuildCase{"", "5", true, Paging::PAGING_NUMBER_OFFSET, 0, 5, 3},
                      BuildCase{"2", "5", true, Paging::PAGING_NUMBER_OFFSET, 2, 5, 1},
                      BuildCase{"", "150", true, Paging::PAGING_NUMBER_OFFSET, 0, 100, 4},
                      BuildCase{"", "-150", true, Paging::PAGING_NUMBER_OFFSET, 0, -100, 4},
                      BuildCase{"", "100", true, Paging::PAGING_NUMBER_OFFSET, 0, 100, 3},
                      BuildCase{"", "-100", true, Paging::PAGING_NUMBER_OFFSET, 0, -100, 3},
                      BuildCase{"", "0", true, Paging::PAGING_COUNT_ONLY, 0, 0, 0},
                      BuildCase{"abc", "5", false, Paging::PAGING_NUMBER_OFFSET, 0, 5, 3},
                      BuildCase{"", "abc", false, Paging::PAGING_NUMBER_OFFSET, 0, 0, 0},
                      BuildCase{"", "", false, Paging::PAGING_NUMBER_OFFSET, 0, 0, 0},
                      BuildCase{"2147483647", "100", true, Paging::PAGING_NUMBER_OFFSET, 2147483647, 100, 1},
                      BuildCase{UUID_TEXT, "", true, Paging::PAGING_ID_OFFSET, 0, 25, 2}));

// Clamping the limit 150 to 100 logs exactly one warning.
TEST(Paging, LimitResetIsWarned) {
    testing_support::ScopedCapture capture(8);
    Paging paging("", "150");
    EXPECT_EQ(capture->count("Warning: Reset paging limit to maximum allowed value (100)"), 1u);
}

TEST(Paging, IdentifierOffsetKeepsItsLetterCase) {
    EXPECT_EQ(Paging(UUID_TEXT, "").getUUIDOffset(), UUID_TEXT);
}

TEST(Paging, OffsetCheckReturnsItsVerdict) {
    testing_support::ScopedCapture capture(8);
    // With a count of 10, offset 10 is one past the end and -1 is accepted. Offset -11 falls
    // outside -10...9, which logs both errors and returns BELOW_MINUS_ONE. With a count of 0, even
    // -5 is accepted.
    EXPECT_EQ(Paging::acceptableoffset(0, 0), Paging::OFFSET_ACCEPTABLE);
    EXPECT_EQ(Paging::acceptableoffset(-5, 0), Paging::OFFSET_ACCEPTABLE);
    EXPECT_EQ(Paging::acceptableoffset(10, 10), Paging::OFFSET_OUT_OF_RANGE);
    EXPECT_EQ(Paging::acceptableoffset(-1, 10), Paging::OFFSET_ACCEPTABLE);
    EXPECT_EQ(Paging::acceptableoffset(-11, 10), Paging::OFFSET_BELOW_MINUS_ONE);
    EXPECT_EQ(capture->count("Error: Paging offset value -11 outside of range. (-10...9)"), 1u);
    EXPECT_EQ(capture->count("Error: Paging offset value is less than -1: -11"), 1u);
}

struct ArrayCase {
    int offset;
    int limit;
    std::string expected;
};

class ArrayPaging : public ::testing::TestWithParam<ArrayCase> {};

TEST_P(ArrayPaging, CutsTheArrayToThePage) {
    // Each case pages the same ten numbers 0 through 9.
    auto array = parseArray("[0,1,2,3,4,5,6,7,8,9]");
    Paging(GetParam().offset, GetParam().limit).applyArrayPaging(*array);
    EXPECT_EQ(textOf(*array), GetParam().expected);
}

// A negative offset counts from the end, so -1 is 9. A negative limit takes elements ending at the
// offset: offset 5 with limit -2 gives [4,5], and offset 2 with limit -5 stops at the start with
// [0,1,2]. Offset 12, limit 0, and offset -2 with a positive limit all give an empty page.
INSTANTIATE_TEST_SUITE_P(Pages, ArrayPaging,
                         ::testing::Values(ArrayCase{-1, -3, "[7,8,9]"}, ArrayCase{12, 3, "[]"},
                                           ArrayCase{0, 5, "[0,1,2,3,4]"}, ArrayCase{8, 5, "[8,9]"},
                                           ArrayCase{2, -5, "[0,1,2]"}, ArrayCase{5, -2, "[4,5]"},
                                           ArrayCase{-2, 3, "[]"}, ArrayCase{0, 0, "[]"}));

// The identifier offset is matched against each id member byte for byte. Upper-case text finds no
// match and the page holds only the first element. The lower-case text starts the page at the
// matching element.
TEST(Paging, ArrayPagingByIdentifierMatchesBytes) {
    const std::string lower = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";
    auto array = parseArray(R"([{"id":"a"},{"id":")" + lower + R"("},{"id":"c"}])");
    Paging(UUID_TEXT, "1").applyArrayPaging(*array);
    EXPECT_EQ(textOf(*array), R"([{"id":"a"}])");
    auto exact = parseArray(R"([{"id":"a"},{"id":")" + lower + R"("},{"id":"c"}])");
    Paging(lower, "1").applyArrayPaging(*exact);
    EXPECT_EQ(textOf(*exact), R"([{"id":")" + lower + R"("}])");
}

struct InfoCase {
    std::string query;
    int offset;
    int limit;
    unsigned total;
    std::string expected;
    Paging::EventId verdict;
};

class PagingInfo : public ::testing::TestWithParam<InfoCase> {};

// createPagingInfo writes limit, offset, total and totalPages. It adds next and previous links
// when elements lie past or before the page, and returns the offset verdict.
TEST_P(PagingInfo, WritesTotalsAndLinks) {
    const InfoCase& c = GetParam();
    RequestBase request("/S/R" + c.query);
    Poco::JSON::Object paging;
    EXPECT_EQ(Paging::createPagingInfo(request, Paging::PAGING_NUMBER_OFFSET, "", c.offset, c.limit, c.total, paging),
              c.verdict);
    EXPECT_EQ(textOf(paging), c.expected);
}

// With offset 2, limit 3 and total 10, next starts at 5 (2+3). previous covers the two elements
// before it as $limit=2&$offset=0. totalPages is 10/3 rounded up, which is 4. An existing $limit
// is replaced, and other parameters follow $offset. With a total of 0 and offset -1, both links
// point to offset 0.
INSTANTIATE_TEST_SUITE_P(
    Links, PagingInfo,
    ::testing::Values(
        InfoCase{"", 0, 3, 10, R"({"limit":3,"next":"/S/R?$limit=3&$offset=3","offset":0,"total":10,"totalPages":4})",
                 Paging::OFFSET_ACCEPTABLE},
        InfoCase{"", 2, 3, 10,
                 R"({"limit":3,"next":"/S/R?$limit=3&$offset=5","offset":2,"previous":"/S/R?$limit=2&$offset=0",)"
                 R"("total":10,"totalPages":4})",
                 Paging::OFFSET_ACCEPTABLE},
        InfoCase{"", -1, 3, 10,
                 R"({"limit":3,"offset":-1,"previous":"/S/R?$limit=3&$offset=6","total":10,"totalPages":4})",
                 Paging::OFFSET_ACCEPTABLE},
        InfoCase{"", 7, -3, 10,
                 R"({"limit":-3,"next":"/S/R?$limit=-2&$offset=9","offset":7,"previous":"/S/R?$limit=-3&$offset=4",)"
                 R"("total":10,"totalPages":4})",
                 Paging::OFFSET_ACCEPTABLE},
        InfoCase{"", 10, 3, 10, R"({"limit":3,"offset":10,"total":10,"totalPages":4})", Paging::OFFSET_OUT_OF_RANGE},
        InfoCase{"", 1, 3, 8,
                 R"({"limit":3,"next":"/S/R?$limit=3&$offset=4","offset":1,"previous":"/S/R?$limit=1&$offset=0",)"
                 R"("total":8,"totalPages":4})",
                 Paging::OFFSET_ACCEPTABLE},
        InfoCase{"", 0, 25, 0, R"({"limit":25,"offset":0,"total":0,"totalPages":0})", Paging::OFFSET_ACCEPTABLE},
        InfoCase{"", -1, 25, 0,
                 R"({"limit":25,"next":"/S/R?$limit=25&$offset=0","offset":-1,"previous":"/S/R?$limit=25&$offset=0",)"
                 R"("total":0,"totalPages":0})",
                 Paging::OFFSET_ACCEPTABLE},
        InfoCase{"?$sortby=name&$limit=3", 0, 3, 10,
                 R"({"limit":3,"next":"/S/R?$limit=3&$offset=3&$sortby=name","offset":0,"total":10,"totalPages":4})",
                 Paging::OFFSET_ACCEPTABLE},
        // Decoded '&', '=', '#', '?', '+' and blanks are encoded again and
        // cannot plant parameters in the links.
        InfoCase{"?color=red%26%24limit%3D100%23x%3Fy%2Bz%20w&$limit=3", 0, 3, 10,
                 R"({"limit":3,"next":"/S/R?$limit=3&$offset=3&color=red%26$limit%3D100%23x%3Fy%2Bz%20w",)"
                 R"("offset":0,"total":10,"totalPages":4})",
                 Paging::OFFSET_ACCEPTABLE},
        // 64-bit arithmetic: no overflow next to the 32-bit bound.
        InfoCase{"", std::numeric_limits<int>::max(), 100, 10,
                 R"({"limit":100,"offset":2147483647,"total":10,"totalPages":1})", Paging::OFFSET_OUT_OF_RANGE},
        InfoCase{"", std::numeric_limits<int>::min(), -100, 10,
                 R"({"limit":-100,"offset":-2147483648,"total":10,"totalPages":1})",
                 Paging::OFFSET_BELOW_MINUS_ONE}));

// Count-only paging writes just the total.
TEST(Paging, CountOnlyInfoHoldsTheTotal) {
    RequestBase request(std::string("/S/R"));
    Poco::JSON::Object paging;
    Paging::createPagingInfo(request, Paging::PAGING_COUNT_ONLY, "", 0, 0, 7, paging);
    EXPECT_EQ(textOf(paging), R"({"total":7})");
}

// A zero limit with numeric offsets logs an error and reports one page.
TEST(Paging, ZeroLimitOfANumericPageCountsOnePage) {
    testing_support::ScopedCapture capture(8);
    RequestBase request(std::string("/S/R"));
    Poco::JSON::Object paging;
    Paging::createPagingInfo(request, Paging::PAGING_NUMBER_OFFSET, "", 0, 0, 7, paging);
    EXPECT_EQ(paging.getValue<Poco::UInt64>("totalPages"), 1u);
    EXPECT_EQ(capture->count("Error: Cannot apply paging for a limit value of 0"), 1u);
}

// The decoded '&' is encoded again in the link, so parsing the link as a new request gives back
// the original value "a&b".
TEST(Paging, DecodedLinksCarryTheOriginalValue) {
    RequestBase request(std::string("/S/R?color=a%26b&$limit=3"));
    Poco::JSON::Object paging;
    Paging::createPagingInfo(request, Paging::PAGING_NUMBER_OFFSET, "", 0, 3, 10, paging);
    RequestBase next(paging.getValue<std::string>("next"));
    ASSERT_TRUE(next.getUrlPath().isValid());
    EXPECT_EQ(next.getUrlPath().getQueryParameters("color"), std::vector<std::string>{"a&b"});
    EXPECT_EQ(next.getUrlPath().getQueryParameters("$limit"), std::vector<std::string>{"3"});
}

}  // namespace
