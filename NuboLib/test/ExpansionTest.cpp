/*
 * Checks how the two expansion kinds trim nested JSON in place. LevelExpansion is built from a
 * number text and PropertyExpansion from a list of property names. The expected texts show objects
 * beyond the expansion cut down to their id, name and uri keys.
 */
#include <string>

#include <Poco/Exception.h>
#include <Poco/NumberParser.h>
#include <gtest/gtest.h>

#include "JsonText.h"
#include "Nubo/Command/Query/Expansion.h"

namespace {

using namespace Nubo::Command;
using nubo_test::parseObject;
using nubo_test::textOf;

TEST(Expansion, LevelFromText) {
    struct Case {
        std::string text;
        bool valid;
        unsigned level;
    };
    // The table pins parsing as it stands. "5" is valid yet gives level 0, "abc" is valid at level
    // 0, and only "-1" is reported invalid.
    for (const Case& c : {Case{"2", true, 2}, Case{"5", true, 0}, Case{"-1", false, 0}, Case{"abc", true, 0},
                          Case{"3", true, 3}, Case{"0", true, 0}}) {
        LevelExpansion expansion(c.text);
        EXPECT_EQ(expansion.isValid(), c.valid) << c.text;
        EXPECT_EQ(expansion.getLevel(), c.level) << c.text;
    }
}

// Covers each path: owner nests a further object (pet), partner and the elements of tags are
// objects, and texts is an array whose first element is a string.
const std::string NESTED =
    R"({"id":"t","owner":{"color":"red","id":"o","name":"on","pet":{"id":"p","kind":"cat","name":"pn","uri":"pu"},)"
    R"("uri":"ou"},"partner":{"id":"q","x":1},"tags":[{"id":"g","y":2}],"texts":["a",{"id":"z","w":3}]})";

struct TrimCase {
    std::string name;
    std::string expansion;
    std::string expected;
};

class Trimming : public ::testing::TestWithParam<TrimCase> {};

TEST_P(Trimming, CutsNestedObjectsOutsideTheExpansion) {
    auto object = parseObject(NESTED);
    const std::string& text = GetParam().expansion;
    int level = 0;
    // A text that parses as an int selects LevelExpansion, so "0" and "1" become levels, while
    // "owner , tags" and "nothing" go to PropertyExpansion.
    if (Poco::NumberParser::tryParse(text, level)) {
        LevelExpansion(text).apply(*object);
    } else {
        PropertyExpansion(text).apply(*object);
    }
    EXPECT_EQ(textOf(*object), GetParam().expected);
}

// At level 1 owner stays whole but pet loses kind. Naming owner and tags keeps both as at level 1,
// despite the spaces around the comma, while partner is cut to its id. An unmatched name trims
// like level 0, and texts is never changed.
INSTANTIATE_TEST_SUITE_P(
    Cases, Trimming,
    ::testing::Values(
        TrimCase{"level0", "0",
                 R"({"id":"t","owner":{"id":"o","name":"on","uri":"ou"},"partner":{"id":"q"},"tags":[{"id":"g"}],)"
                 R"("texts":["a",{"id":"z","w":3}]})"},
        TrimCase{"level1", "1",
                 R"({"id":"t","owner":{"color":"red","id":"o","name":"on","pet":{"id":"p","name":"pn","uri":"pu"},)"
                 R"("uri":"ou"},"partner":{"id":"q","x":1},"tags":[{"id":"g","y":2}],"texts":["a",{"id":"z","w":3}]})"},
        TrimCase{"properties", "owner , tags",
                 R"({"id":"t","owner":{"color":"red","id":"o","name":"on","pet":{"id":"p","name":"pn","uri":"pu"},)"
                 R"("uri":"ou"},"partner":{"id":"q"},"tags":[{"id":"g","y":2}],"texts":["a",{"id":"z","w":3}]})"},
        TrimCase{"noMatch", "nothing",
                 R"({"id":"t","owner":{"id":"o","name":"on","uri":"ou"},"partner":{"id":"q"},"tags":[{"id":"g"}],)"
                 R"("texts":["a",{"id":"z","w":3}]})"}),
    [](const ::testing::TestParamInfo<TrimCase>& info) { return info.param.name; });

// A nested object set by value, not read from JSON text, is expected to pass level 0 untouched.
TEST(Expansion, ObjectsHeldByValueAreNotCut) {
    Poco::JSON::Object object;
    Poco::JSON::Object nested;
    nested.set("id", "n");
    nested.set("x", 1);
    object.set("byValue", nested);
    LevelExpansion("0").apply(object);
    EXPECT_EQ(textOf(object), R"({"byValue":{"id":"n","x":1}})");
}

// Unlike texts, whose first element is a string, an array that starts with an object and later
// holds a number is expected to make apply throw Poco::BadCastException.
TEST(Expansion, ArrayWithAnObjectThenANumberThrows) {
    auto object = parseObject(R"({"mixed":[{"id":"a","x":1},5]})");
    EXPECT_THROW(LevelExpansion("0").apply(*object), Poco::BadCastException);
}

}  // namespace
