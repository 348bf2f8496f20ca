/*
 * Tests the free-text search (AnyValueSearch) and the per-attribute search (AttributeValueSearch).
 * A query is split at commas into trimmed values, and "%" is the only wildcard. Matches are tried
 * against plain text, against JSON values from parseValue and against the data model's typed
 * attribute values. The tables fix the rules for literal characters, line feeds, numbers, objects,
 * arrays and null.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "JsonText.h"
#include "Nubo/Command/Query/ValueSearch.h"
#include "Nubo/Data/AttributeValue.h"
#include "Nubo/Data/AttributeValueArray.h"
#include "Nubo/Data/AttributeValueObject.h"
#include "TestObjects.h"

namespace {

using namespace Nubo::Command;
using nubo_test::parseValue;

// One free-text row: the query, the text it is matched against and the expected result.
struct TextCase {
    std::string query;
    std::string text;
    bool matches;
};

class FreeTextOnText : public ::testing::TestWithParam<TextCase> {};

TEST_P(FreeTextOnText, MatchesLiterallyExceptTheWildcard) {
    AnyValueSearch search(GetParam().query);
    EXPECT_EQ(search.match(GetParam().text), GetParam().matches) << GetParam().query << " / " << GetParam().text;
}

// The whole text must match, case-sensitively: "abc" fails on "xabc" and on "ABC". "%" may stand
// for nothing ("a%b" matches "ab"), and "%%" acts as one wildcard, but "%" alone fails on "". A
// list matches when any trimmed value matches, so "red, blue" finds "blue" but not the text "red,
// blue". A query with no values, such as "" or ",, ,", matches nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, FreeTextOnText,
    ::testing::Values(TextCase{"abc", "abc", true}, TextCase{"abc", "xabc", false}, TextCase{"abc", "ABC", false},
                      TextCase{"%abc%", "xabcx", true}, TextCase{"%abc%", "abc", true}, TextCase{"%", "x", true},
                      TextCase{"%", "", false}, TextCase{"a%%b", "axxb", true}, TextCase{"a%b", "ab", true},
                      TextCase{"a%b%a", "aa", false}, TextCase{"a%b%a", "abba", true},
                      TextCase{"red, blue", "blue", true}, TextCase{"red, blue", "red, blue", false},
                      // Every other character is literal: no regular expression
                      // is ever built from client text.
                      TextCase{"a.c", "abc", false}, TextCase{"a.c", "a.c", true}, TextCase{"(", "(", true},
                      TextCase{"(a+)+$", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa!", false},
                      TextCase{"[x]", "[x]", true}, TextCase{"a*", "aaa", false}, TextCase{"\\d", "\\d", true},
                      TextCase{"", "", false}, TextCase{",, ,", "x", false},
                      // No wildcard spans a line feed; one final line feed of
                      // the text may stay outside the match.
                      TextCase{"%", "a\nb", false}, TextCase{"a%b", "a\nb", false},
                      TextCase{"%abc%", "x\nabc", false}, TextCase{"a%c%e", "ab\ncde", false},
                      TextCase{"a%\n%b", "ax\nyb", true}, TextCase{"a\nb", "a\nb", true},
                      TextCase{"abc", "abc\n", true}, TextCase{"%c", "abc\n", true},
                      TextCase{"a%", "abc\n", true}, TextCase{"%b%", "abc\n", true},
                      TextCase{"a%\n%", "abc\n", true}, TextCase{"abc", "abc\n\n", false},
                      TextCase{"abc%", "abc\n\n", false}, TextCase{"abc", "\nabc", false},
                      TextCase{"abc", "abc\r\n", false}, TextCase{"%", "\n", false}));

// Values are trimmed, and empty ones are dropped: "a , ,b" gives two values, and "," separators
// alone give none.
TEST(ValueSearch, SplitsTrimmedNonEmptyValues) {
    EXPECT_EQ(AbstractValueSearch::splitValues("a , ,b"), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(AbstractValueSearch::splitValues(",,").empty());
}

// The name becomes the test-name suffix through the lambdas below, so gtest needs each name unique
// and made of letters, digits or underscores.
struct JsonCase {
    std::string name;
    std::string query;
    std::string value;
    bool matches;
};

class FreeTextOnJson : public ::testing::TestWithParam<JsonCase> {};

// Object members and array elements are searched, including an object held in an array, but not an
// object inside an object. Null never matches, even with "%".
TEST_P(FreeTextOnJson, SearchesNestedValuesOneLevelDown) {
    AnyValueSearch search(GetParam().query);
    EXPECT_EQ(search.match(parseValue(GetParam().value)), GetParam().matches);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FreeTextOnJson,
    ::testing::Values(JsonCase{"integer", "5", "5", true}, JsonCase{"text", "5", "\"5\"", true},
                      JsonCase{"nested", "x", R"({"a":"x"})", true},
                      JsonCase{"twoDown", "x", R"({"a":{"b":"x"}})", false},
                      JsonCase{"arrayOfObjects", "x", R"([{"a":"x"}])", true},
                      JsonCase{"arrayOfTexts", "x", R"(["y","x"])", true},
                      JsonCase{"null", "%", "null", false}, JsonCase{"nullInObject", "%", R"({"a":null})", false}),
    [](const ::testing::TestParamInfo<JsonCase>& info) { return info.param.name; });

class AttributeOnJson : public ::testing::TestWithParam<JsonCase> {};

TEST_P(AttributeOnJson, MatchesOneMember) {
    AttributeValueSearch search("member", GetParam().query);
    EXPECT_EQ(search.match(parseValue(GetParam().value)), GetParam().matches);
}

// Numbers compare as numbers ("2.50" matches 2.5). A query that is no number counts as zero
// against a float but not against the integer 0. A wildcard matches a number's text ("1%" finds 10
// and 1.5). Objects match only through their "id" member. Arrays match when any element does, with
// null elements passed over. An empty query never matches, not even "".
INSTANTIATE_TEST_SUITE_P(
    Cases, AttributeOnJson,
    ::testing::Values(JsonCase{"text", "red", "\"red\"", true}, JsonCase{"letterCase", "red", "\"Red\"", false},
                      JsonCase{"float", "2.5", "2.5", true}, JsonCase{"floatTrailingZero", "2.50", "2.5", true},
                      JsonCase{"noNumberIsZero", "abc", "0.0", true},
                      JsonCase{"noNumberAgainstInteger", "abc", "0", false},
                      JsonCase{"wildcardInteger", "1%", "10", true}, JsonCase{"wildcardFloat", "1%", "1.5", true},
                      JsonCase{"array", "a", R"(["b","a"])", true},
                      JsonCase{"objectById", "o1", R"({"id":"o1","x":"y"})", true},
                      JsonCase{"objectWithoutId", "y", R"({"x":"y"})", false},
                      JsonCase{"boolean", "true", "true", true}, JsonCase{"empty", "", "\"\"", false},
                      JsonCase{"null", "%", "null", false}, JsonCase{"nullInArray", "x", "[null,\"x\"]", true}),
    [](const ::testing::TestParamInfo<JsonCase>& info) { return info.param.name; });

// A pattern exists when any split value holds "%"; free-text search reports one even for "x". The
// query value comes back untrimmed, exactly as given.
TEST(ValueSearch, PatternOnlyWhenAValueHoldsTheWildcard) {
    EXPECT_FALSE(AttributeValueSearch("a", "x").hasPattern());
    EXPECT_TRUE(AttributeValueSearch("a", "x,%y").hasPattern());
    EXPECT_TRUE(AnyValueSearch("x").hasPattern());
    EXPECT_EQ(AttributeValueSearch("a", "x").getAttributeName(), "a");
    EXPECT_EQ(AttributeValueSearch("a", " x , y").getQueryValue(), " x , y");
}

// Each value is passed to match directly, so the attribute name given to the search plays no part
// in these calls.
TEST(ValueSearch, TypedValues) {
    using namespace Nubo::Data;
    AnyValueSearch free("%ed");
    EXPECT_TRUE(free.match(AttributeValueString("red")));
    EXPECT_FALSE(free.match(AttributeValueString("blue")));
    AttributeValueArray<AttributeValueString> texts(std::vector<std::string>{"blue", "red"});
    EXPECT_TRUE(free.match(texts));

    // object("target", 3) carries the UUID uuid(3), so the id search uses that same text, while
    // free-text search finds the reference by its name "target".
    GenericXObject target = nubo_test::object("target", 3);
    AttributeValueObject<GenericXObject> reference(target);
    AttributeValueSearch byId("owner", nubo_test::uuid(3).toString());
    EXPECT_TRUE(byId.match(reference));
    AnyValueSearch byName("target");
    EXPECT_TRUE(byName.match(reference));

    AttributeValueSearch number("size", "2.5");
    EXPECT_TRUE(number.match(AttributeValueNumber(2.5)));
    EXPECT_TRUE(AttributeValueSearch("n", "7").match(AttributeValueInteger(7)));
}

}  // namespace
