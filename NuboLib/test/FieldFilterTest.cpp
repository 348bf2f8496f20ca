/*
 * Checks FilterParameter on field-list texts: which entry names and validity a text yields, what
 * paging an entry's "($offset:n,$limit:m)" part carries, and what applyFilter keeps of a JSON
 * object or array. For objects, filtering in place and filtering into a separate object must give
 * the same text while the source stays unchanged.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "JsonText.h"
#include "Nubo/Command/Query/FilterParameter.h"

namespace {

using Nubo::Command::FilterField;
using Nubo::Command::FilterParameter;
using nubo_test::parseObject;
using nubo_test::textOf;

struct GrammarCase {
    std::string text;
    bool valid;
    std::vector<std::string> names;
};

class FieldGrammar : public ::testing::TestWithParam<GrammarCase> {};

TEST_P(FieldGrammar, ParsesTheFieldList) {
    FilterParameter filter(GetParam().text);
    EXPECT_EQ(filter.isValid(), GetParam().valid) << GetParam().text;
    std::vector<std::string> names;
    for (const FilterField& field : filter.getFields()) names.push_back(field.getName());
    EXPECT_EQ(names, GetParam().names) << GetParam().text;
}

// A list can be invalid and still yield entries. ",a" and "a,,b" keep their names and "a(b)" keeps
// a, while "a($offset:ab,$limit:2)" yields none.
INSTANTIATE_TEST_SUITE_P(
    Values, FieldGrammar,
    ::testing::Values(GrammarCase{"name,value", true, {"name", "value"}},
                      GrammarCase{"values($offset:0,$limit:5)", true, {"values"}}, GrammarCase{"a,", true, {"a"}},
                      GrammarCase{"", true, {}}, GrammarCase{",a", false, {"a"}}, GrammarCase{"a,,b", false, {"a", "b"}},
                      GrammarCase{"a(b)", false, {"a"}}, GrammarCase{"a($limit:5,$offset:0)", false, {"a"}},
                      GrammarCase{"a($offset:1, $limit:2)", false, {"a"}},
                      GrammarCase{"a($offset:ab,$limit:2)", false, {}},
                      GrammarCase{"id($offset:0,$limit:1)", true, {"id"}},
                      GrammarCase{"a($offset:0,$limit:1)x", false, {"a"}}));

TEST(FieldFilter, PagingPartsOfAnEntry) {
    // Negative offset and limit are stored as given, neither rejected nor clamped.
    FilterParameter filter("values($offset:-1,$limit:-3)");
    ASSERT_EQ(filter.getFields().size(), 1u);
    Poco::SharedPtr<Nubo::Command::Paging> paging = filter.getFields()[0].getPaging();
    ASSERT_FALSE(paging.isNull());
    EXPECT_EQ(paging->getNumberOffset(), -1);
    EXPECT_EQ(paging->getLimit(), -3);
    std::string offset = "o";
    std::string limit = "l";
    // A paging part without a limit is refused, and the output strings keep what they held before
    // the call.
    EXPECT_FALSE(FilterParameter::getPagingParts("($offset:1)", offset, limit));
    EXPECT_EQ(offset, "o");
}

struct ApplyCase {
    std::string fields;
    std::string object;
    std::string expected;
};

class FieldApply : public ::testing::TestWithParam<ApplyCase> {};

TEST_P(FieldApply, InPlaceAndIntoANewObjectAgree) {
    FilterParameter filter(GetParam().fields);
    auto inPlace = parseObject(GetParam().object);
    filter.applyFilter(*inPlace);
    EXPECT_EQ(textOf(*inPlace), GetParam().expected);

    auto input = parseObject(GetParam().object);
    const std::string before = textOf(*input);
    Poco::JSON::Object out;
    // This leftover key must be gone afterwards, so filtering into out replaces its content rather
    // than adding to it.
    out.set("stale", 1);
    filter.applyFilter(*input, out);
    EXPECT_EQ(textOf(out), GetParam().expected);
    EXPECT_EQ(textOf(*input), before);
}

// id, name and uri stay whatever the list names, and other unlisted keys go. Worked paging: ten
// values with offset -1 and limit -3 keep the last three, 7, 8 and 9. Paging on a string id keeps
// the id whole. An empty list keeps only id and drops the nested object.
INSTANTIATE_TEST_SUITE_P(
    Objects, FieldApply,
    ::testing::Values(
        ApplyCase{"date", R"({"date":1,"id":"i","name":"n","unix":2,"uri":"u"})",
                  R"({"date":1,"id":"i","name":"n","uri":"u"})"},
        ApplyCase{"values($offset:0,$limit:5)", R"({"id":"i","values":[0,1,2,3,4,5,6,7,8,9]})",
                  R"({"id":"i","values":[0,1,2,3,4]})"},
        ApplyCase{"values($offset:-1,$limit:-3)", R"({"values":[0,1,2,3,4,5,6,7,8,9],"x":1})", R"({"values":[7,8,9]})"},
        ApplyCase{"id($offset:0,$limit:1)", R"({"id":"i","values":[1,2]})", R"({"id":"i"})"},
        ApplyCase{"", R"({"id":"i","other":{"a":1}})", R"({"id":"i"})"}));

// Only object elements are filtered; the number and the string pass through unchanged.
TEST(FieldFilter, ArrayFormFiltersObjectElementsOnly) {
    FilterParameter filter("a");
    auto array = nubo_test::parseArray(R"([{"a":1,"b":2},3,"x"])");
    filter.applyFilter(*array);
    EXPECT_EQ(textOf(*array), R"([{"a":1},3,"x"])");
}

}  // namespace
