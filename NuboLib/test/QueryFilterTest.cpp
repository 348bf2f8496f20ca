/*
 * Tests QueryFilterJSON, which takes a JSON array and the query of a RequestBase and produces the
 * surviving objects, an optional paging object and a paging verdict. The Pipeline cases feed
 * objects from numbered, whose "n" equals their input index, so the comma-joined "n" values of the
 * output show which objects passed search, sort and paging, and in what order. Other tests check
 * that the position predictors defaultOrderPositions and sortedPositions agree with what
 * applySorting actually does. The rest check that non-objects are dropped, that field selection
 * and expansion touch only the returned page and never the input, and how the find helpers combine
 * several criteria.
 */
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "CaptureChannel.h"
#include "JsonText.h"
#include "Nubo/Command/QueryFilterJSON.h"

namespace {

using namespace Nubo::Command;
using nubo_test::parseArray;
using nubo_test::parseObject;
using nubo_test::textOf;

// SERVICE is a collection path. ELEMENT adds an identifier segment, and the last Pipeline case
// shows that on such a path search, sort and paging are all skipped.
const std::string SERVICE = "/S/R";
const std::string ELEMENT = "/S/R/6ba7b810-9dad-11d1-80b4-00c04fd430c8";

/// n objects {"id":"i<k>","n":k,"t":"x<k mod 3>"} in order.
Poco::JSON::Array numbered(int n) {
    // For example, numbered(4) yields n 0..3, ids i0..i3 and t values x0, x1, x2, x0.
    Poco::JSON::Array array;
    for (int k = 0; k < n; ++k) {
        Poco::JSON::Object::Ptr object(new Poco::JSON::Object());
        object->set("id", "i" + std::to_string(k));
        object->set("n", k);
        // t repeats with period 3, so the search t=x1 over 10 objects picks k = 1, 4 and 7.
        object->set("t", "x" + std::to_string(k % 3));
        array.add(object);
    }
    return array;
}

std::string ns(const Poco::JSON::Array& array) {
    std::string out;
    // For example, an output holding n 7 and 4 gives "7,4". An empty output gives the empty
    // string, which the cases without results expect.
    for (unsigned i = 0; i < array.size(); ++i) out += (i ? "," : "") + array.getObject(i)->get("n").toString();
    return out;
}

// expected is ns of the output. paging is the text of the paging object, or "none" when the
// pointer stays null. verdict is the EventId the filter returns.
struct PipelineCase {
    std::string name;
    std::string uri;
    int objects;
    std::string expected;
    std::string paging;
    Paging::EventId verdict;
};

class Pipeline : public ::testing::TestWithParam<PipelineCase> {};

TEST_P(Pipeline, SearchesSortsPagesInThatOrder) {
    const PipelineCase& c = GetParam();
    Poco::JSON::Array input = numbered(c.objects);
    RequestBase request(c.uri);
    Poco::JSON::Array output;
    Poco::JSON::Object::Ptr paging;
    // The verdict only reports whether the offset was usable: offsetOutside and
    // offsetBelowMinusOne still produce a paging object, but with no offsetId and no links.
    EXPECT_EQ(QueryFilterJSON::filterJSONArrayByQuery(input, request, output, paging), c.verdict);
    EXPECT_EQ(ns(output), c.expected);
    // A null paging pointer means no paging was needed, as with exactly 25 objects and the default
    // limit. totalPages follows the case numbers: 30 objects over limit 25 give 2, and 10 objects
    // over limit -3 give 4.
    EXPECT_EQ(paging.isNull() ? std::string("none") : textOf(*paging), c.paging);
}

// Traces: searchThenLimit keeps t=x1 (1, 4, 7), sorts by descending n to 7,4,1 and takes two, so
// total counts the 3 hits and offsetId names the page's first object, i7. In twoFreetexts %25
// decodes to %, and both $q values must hold: every t starts with x, but only i1, i10 and i11
// start with i1. lastThree reads offset -1 with limit -3 as the final three objects and links
// previous at offset 6. countOnly with limit 0 returns no objects, only the total.
INSTANTIATE_TEST_SUITE_P(
    Cases, Pipeline,
    ::testing::Values(
        PipelineCase{"defaultPageOf25", SERVICE + "?$sortby=n", 30, "0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24",
                     R"({"limit":25,"next":"/S/R?$limit=25&$offset=25&$sortby=n","offset":0,"offsetId":"i0","total":30,"totalPages":2})",
                     Paging::OFFSET_ACCEPTABLE},
        PipelineCase{"exactly25NotPaged", SERVICE + "?$sortby=n", 25,
                     "0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24", "none",
                     Paging::OFFSET_ACCEPTABLE},
        PipelineCase{"searchThenLimit", SERVICE + "?t=x1&$limit=2&$sortby=-n", 10, "7,4",
                     R"({"limit":2,"next":"/S/R?$limit=2&$offset=2&t=x1&$sortby=-n","offset":0,"offsetId":"i7","total":3,)"
                     R"("totalPages":2})",
                     Paging::OFFSET_ACCEPTABLE},
        PipelineCase{"twoFreetexts", SERVICE + "?$q=x%25&$q=i1%25", 12, "1,10,11", "none", Paging::OFFSET_ACCEPTABLE},
        PipelineCase{"missingAttribute", SERVICE + "?color=%25", 5, "", "none", Paging::OFFSET_ACCEPTABLE},
        PipelineCase{"unknownIdentifierFromStart", SERVICE + "?$offset=6ba7b810-9dad-11d1-80b4-00c04fd430c8&$limit=-3",
                     5, "0",
                     R"({"limit":-3,"next":"/S/R?$limit=-3&$offset=3","offset":0,"offsetId":"i0","total":5,)"
                     R"("totalPages":3})",
                     Paging::OFFSET_ACCEPTABLE},
        PipelineCase{"lastThree", SERVICE + "?$offset=-1&$limit=-3", 10, "7,8,9",
                     R"({"limit":-3,"offset":-1,"offsetId":"i7","previous":"/S/R?$limit=-3&$offset=6","total":10,)"
                     R"("totalPages":4})",
                     Paging::OFFSET_ACCEPTABLE},
        PipelineCase{"offsetOutside", SERVICE + "?$offset=10", 10, "",
                     R"({"limit":25,"offset":10,"total":10,"totalPages":1})", Paging::OFFSET_OUT_OF_RANGE},
        PipelineCase{"offsetBelowMinusOne", SERVICE + "?$offset=-5&$limit=2", 10, "",
                     R"({"limit":2,"offset":-5,"total":10,"totalPages":5})", Paging::OFFSET_BELOW_MINUS_ONE},
        PipelineCase{"countOnly", SERVICE + "?$limit=0", 4, "", R"({"total":4})", Paging::OFFSET_ACCEPTABLE},
        PipelineCase{"elementSkipsSearchSortPage", ELEMENT + "?$q=nothing&$sortby=-n&$limit=1", 3, "0,1,2", "none",
                     Paging::OFFSET_ACCEPTABLE}),
    [](const ::testing::TestParamInfo<PipelineCase>& info) { return info.param.name; });

// Without "$sortby" all objects compare equal and the unstable sort may
// reorder more than 16 of them; the default page still holds 25.
TEST(QueryFilter, DefaultPageWithoutSorting) {
    Poco::JSON::Array input = numbered(30);
    Poco::JSON::Array output;
    Poco::JSON::Object::Ptr paging;
    // This overload also fills paging. Its verdict is not checked here, because only the count is
    // stable.
    QueryFilterJSON::filterJSONArrayByQuery(input, RequestBase(SERVICE), output, paging);
    EXPECT_EQ(output.size(), 25u);
    ASSERT_FALSE(paging.isNull());
    // total counts all 30 inputs even though the page holds 25.
    EXPECT_EQ(paging->getValue<unsigned>("total"), 30u);
}

TEST(QueryFilter, DefaultOrderPositionsAreWhereTheDefaultSortLeavesObjects) {
    // Every size from 0 to 300 is tried, so the predictor is compared with the real sort on both
    // sides of the 16-object boundary named above.
    for (int n = 0; n <= 300; ++n) {
        QueryFilterJSON::ObjectList list;
        const Poco::JSON::Array input = numbered(n);
        // list holds pointers to the input's objects, so applySorting reorders list and leaves the
        // array's order alone.
        for (unsigned i = 0; i < input.size(); ++i) list.push_back(input.getObject(i));
        QueryFilterJSON::applySorting(SortingParameter::defaultOrder(), list);
        const std::vector<std::size_t> positions = QueryFilterJSON::defaultOrderPositions(static_cast<std::size_t>(n));
        ASSERT_EQ(list.size(), positions.size());
        for (std::size_t i = 0; i < positions.size(); ++i) {
            // Because n is the input index, position i must hold the object whose index
            // defaultOrderPositions predicts there.
            ASSERT_EQ(list[i]->getValue<int>("n"), static_cast<int>(positions[i])) << n << " objects, position " << i;
        }
    }
}

/// A member value of every kind the sort tells apart (null and NaN
/// included), chosen by `k`; few distinct values, so that equal keys are
/// common.
Poco::Dynamic::Var mixedValue(int k) {
    // k modulo 12 picks the kind, and other remainders of k pick among a few values. For example,
    // k = 13 gives case 1 and Int64(13 % 5) = 3.
    switch (k % 12) {
        case 0: return Poco::Dynamic::Var();
        case 1: return Poco::Int64(k % 5);
        case 2: return static_cast<double>(k % 4) / 2.0;
        case 3: return std::nan("");
        case 4: return std::string("t") + std::to_string(k % 3);
        case 5: return k % 2 == 0;
        case 6: return Poco::UInt64(k % 3);
        case 7: {
            Poco::JSON::Object::Ptr object(new Poco::JSON::Object());
            object->set("id", "o" + std::to_string(k % 2));
            return object;
        }
        case 8: {
            Poco::JSON::Array::Ptr array(new Poco::JSON::Array());
            // Length k % 3 gives arrays of 0, 1 or 2 items, mixing an int with the text "a".
            for (int i = 0; i < k % 3; ++i) array->add(i % 2 == 0 ? Poco::Dynamic::Var(i) : Poco::Dynamic::Var("a"));
            return array;
        }
        case 9: return std::string("10");
        case 10: return Poco::Int64(-(k % 3));
        // Remainder 11 yields an empty text.
        default: return std::string();
    }
}

// sortedPositions must predict, from the sort keys alone, the permutation that applySorting
// produces. This is checked for several $sortby texts and list sizes.
TEST(QueryFilter, SortedPositionsAreWhereTheSortLeavesObjects) {
    // "nosuch" matches no member, and "" and "a,,b" bring empty entries, so the predictor must
    // handle fields that are absent everywhere.
    const std::vector<std::string> criteria{"a", "-a", "a,-b", "-b,a", "b", "nosuch,a", "", "a,,b"};
    for (const std::string& text : criteria) {
        const SortingParameter sorting(text);
        // Sizes 16 and 17 straddle the limit up to which equal objects keep their order. 40 and
        // 150 give long runs of ties.
        for (int n : {0, 1, 2, 16, 17, 40, 150}) {
            QueryFilterJSON::ObjectList list;
            std::vector<SortKey> keys;
            for (int k = 0; k < n; ++k) {
                Poco::JSON::Object::Ptr object(new Poco::JSON::Object());
                object->set("n", k);
                // a is absent when k % 7 == 3 (k = 3, 10, 17, ...). b is absent when k % 5 == 1,
                // and b takes mixedValue(k / 3), so three neighbours share one b value.
                if (k % 7 != 3) object->set("a", mixedValue(k * 5 + 1));
                if (k % 5 != 1) object->set("b", mixedValue(k / 3));
                list.push_back(object);
                for (const auto& field : sorting.getFields()) {
                    // keys are laid out object by object, with one SortKey per sort field in field
                    // order and a default SortKey for an absent member, giving n times the field
                    // count entries.
                    keys.push_back(object->has(field.getName()) ? SortKey(object->get(field.getName())) : SortKey());
                }
            }
            QueryFilterJSON::applySorting(sorting, list);
            const std::vector<std::size_t> positions =
                QueryFilterJSON::sortedPositions(sorting, keys, static_cast<std::size_t>(n));
            ASSERT_EQ(list.size(), positions.size());
            for (std::size_t i = 0; i < positions.size(); ++i) {
                ASSERT_EQ(list[i]->getValue<int>("n"), static_cast<int>(positions[i]))
                    << "$sortby=" << text << ", " << n << " objects, position " << i;
            }
        }
    }
}

TEST(QueryFilter, ItemsThatAreNoObjectsAreDropped) {
    // The number, the text and the nested array are discarded, even though the array contains an
    // object. Only the top-level object b is kept.
    auto input = parseArray(R"([1,"x",[{"id":"a"}],{"id":"b"}])");
    Poco::JSON::Array output;
    QueryFilterJSON::filterJSONArrayByQuery(*input, RequestBase(SERVICE), output);
    EXPECT_EQ(textOf(output), R"([{"id":"b"}])");
}

TEST(QueryFilter, FieldsAndExpansionApplyToThePageOnly) {
    auto input = parseArray(R"([{"id":"a","n":2,"o":{"id":"x","k":1},"z":0},{"id":"b","n":1,"o":{"id":"y","k":2}}])");
    Poco::JSON::Array output;
    // Sorting by n puts b (1) before a (2), and limit 1 keeps b. $fields=o still keeps id but
    // drops n. $expand=0 cuts o down to its id, and a's member z never matters because a is not on
    // the page.
    QueryFilterJSON::filterJSONArrayByQuery(*input, RequestBase(SERVICE + "?$sortby=n&$limit=1&$fields=o&$expand=0"),
                                            output);
    EXPECT_EQ(textOf(output), R"([{"id":"b","o":{"id":"y"}}])");
}

// A GET never changes the data it was given: field selection, array paging
// inside fields and expansion work on copies.
TEST(QueryFilter, InputIsNeverChanged) {
    const std::string text =
        R"([{"id":"a","owner":{"id":"o","x":{"id":"p","y":1}},"tags":[{"c":2,"id":"t"}],"values":[1,2,3,4,5,6]}])";
    // The three queries page an array inside a field, expand to level 0, and expand one property,
    // on both a collection path and an element path.
    for (const char* query : {"?$fields=values($offset:0,$limit:2)", "?$expand=0", "?$expand=owner"}) {
        for (const std::string& path : {SERVICE, ELEMENT}) {
            auto input = parseArray(text);
            Poco::JSON::Array output;
            QueryFilterJSON::filterJSONArrayByQuery(*input, RequestBase(path + query), output);
            EXPECT_EQ(textOf(*input), text) << path << query;
            // The output must differ, so an unchanged input proves copying rather than a filter
            // that did nothing.
            EXPECT_NE(textOf(output), text) << path << query;
        }
        // Stripping the brackets gives the single object, which is then run through the object
        // filter.
        auto object = parseObject(text.substr(1, text.size() - 2));
        Poco::JSON::Object out;
        QueryFilterJSON::filterJSONObjectByQuery(*object, RequestBase(SERVICE + query), out);
        EXPECT_EQ("[" + textOf(*object) + "]", text) << query;
    }
}

TEST(QueryFilter, NullMembersNeitherMatchNorBreakSorting) {
    auto input = parseArray(R"([{"id":"a","v":"x"},{"id":"b","v":null},{"id":"c","v":1}])");
    Poco::JSON::Array output;
    // Ascending order puts null first, then the number 1, then the text "x".
    QueryFilterJSON::filterJSONArrayByQuery(*input, RequestBase(SERVICE + "?$sortby=v"), output);
    EXPECT_EQ(textOf(output), R"([{"id":"b","v":null},{"id":"c","v":1},{"id":"a","v":"x"}])");
    // output is reused, and the expectation shows that it is replaced, not appended to. The null
    // member does not stop b from matching, since its id is a text.
    QueryFilterJSON::filterJSONArrayByQuery(*input, RequestBase(SERVICE + "?$q=%25"), output);
    EXPECT_EQ(textOf(output), R"([{"id":"a","v":"x"},{"id":"b","v":null},{"id":"c","v":1}])");
    QueryFilterJSON::filterJSONArrayByQuery(*input, RequestBase(SERVICE + "?v=%25"), output);
    // An attribute search on v skips b, whose v is null.
    EXPECT_EQ(textOf(output), R"([{"id":"a","v":"x"},{"id":"c","v":1}])");
}

TEST(QueryFilter, ObjectFilterWithoutCriteriaCopiesTheInput) {
    auto input = parseObject(R"({"a":{"b":1},"id":"x"})");
    Poco::JSON::Object out;
    QueryFilterJSON::filterJSONObjectByQuery(*input, RequestBase(SERVICE), out);
    // With no criteria, the output's text equals the input's.
    EXPECT_EQ(textOf(out), textOf(*input));
}

TEST(QueryFilter, InvalidCriteriaGivenDirectlyAreLogged) {
    testing_support::ScopedCapture capture(8);
    QueryFilterJSON::ObjectList list{parseObject(R"({"id":"a"})")};
    Poco::JSON::Object::Ptr paging;
    // The Paging built from "x" and "1" is invalid, so paging stays null and exactly one error
    // line is logged.
    QueryFilterJSON::applyPaging(RequestBase(SERVICE), Paging("x", "1"), list, paging);
    EXPECT_TRUE(paging.isNull());
    EXPECT_EQ(capture->count("Error: Cannot apply invalid paging query"), 1u);
    // A null criteria list makes findContainedFields return false and log one error.
    EXPECT_FALSE(QueryFilterJSON::findContainedFields(*list[0], nullptr));
    EXPECT_EQ(capture->count("Error: Received invalid pointer for FieldFilter"), 1u);
}

TEST(QueryFilter, SubscriptionTests) {
    auto both = parseObject(R"({"a":"red","b":"blue"})");
    auto onlyB = parseObject(R"({"b":"blue"})");
    auto empty = parseObject("{}");

    QueryFilterJSON::FreetextSearches freetexts;
    // An empty freetext list accepts any object, even an empty one.
    EXPECT_TRUE(QueryFilterJSON::findContainedFreetexts(*empty, freetexts));
    freetexts.emplace_back(new AnyValueSearch("red"));
    EXPECT_FALSE(QueryFilterJSON::findContainedFreetexts(*empty, freetexts));
    EXPECT_TRUE(QueryFilterJSON::findContainedFreetexts(*both, freetexts));
    freetexts.emplace_back(nullptr);
    // A null entry makes the whole check fail, even though "red" alone matches.
    EXPECT_FALSE(QueryFilterJSON::findContainedFreetexts(*both, freetexts));

    QueryFilterJSON::AttributeSearches attributes{new AttributeValueSearch("b", "blue")};
    // Every attribute pair must match, so adding a=red rejects the object that has only b.
    EXPECT_TRUE(QueryFilterJSON::findContainedAttributePairs(*onlyB, attributes));
    attributes.emplace_back(new AttributeValueSearch("a", "red"));
    EXPECT_FALSE(QueryFilterJSON::findContainedAttributePairs(*onlyB, attributes));

    RequestBase one(SERVICE + "?$fields=a,b");
    // selections points into the request's stored criteria map, so it is valid only while that
    // request lives. It is pointed at one, then at two.
    const RequestBase::CriteriaList<RenderCriterion>* selections = nullptr;
    ASSERT_TRUE((RequestBase::getCriteria<FilterParameter, RenderCriterion>(selections, one.getRenderCriteria())));
    // Within one $fields criterion, any listed field suffices. With two separate criteria (two),
    // each must find its field.
    EXPECT_TRUE(QueryFilterJSON::findContainedFields(*onlyB, selections));
    EXPECT_FALSE(QueryFilterJSON::findContainedFields(*empty, selections));
    RequestBase two(SERVICE + "?$fields=a&$fields=b");
    ASSERT_TRUE((RequestBase::getCriteria<FilterParameter, RenderCriterion>(selections, two.getRenderCriteria())));
    EXPECT_FALSE(QueryFilterJSON::findContainedFields(*onlyB, selections));
    EXPECT_TRUE(QueryFilterJSON::findContainedFields(*both, selections));
}

}  // namespace
