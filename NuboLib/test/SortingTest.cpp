/*
 * Tests SortingParameter parsing and JsonObjectCompare, which orders JSON objects by the members
 * named in a $sortby text. sorted runs a SortingFilter over a parsed array, and keys reads back
 * each object's "k" letters, so an expected string such as "bca" states the resulting order. The
 * cases cover absent and null members, numbers against texts, arrays, nested values and mixed
 * kinds. Further tests check that the value comparison is a strict weak order, as std::sort
 * requires, and that 500 randomly mixed values come out without a descending pair.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "JsonText.h"
#include "Nubo/Command/Query/SortingParameter.h"

namespace {

using namespace Nubo::Command;
using nubo_test::parseArray;
using nubo_test::parseValue;
using Objects = std::vector<Poco::JSON::Object::Ptr>;

TEST(Sorting, EntriesOfTheSortbyText) {
    struct Case {
        std::string text;
        std::vector<std::pair<std::string, bool>> entries;
    };
    // "-" marks descending and is removed, while "+" stays part of the name. A trailing comma adds
    // nothing, a leading or doubled comma adds an empty name, and spaces are kept.
    for (const Case& c : {Case{"-name", {{"name", true}}}, Case{"+name", {{"+name", false}}},
                          Case{"-", {{"", true}}}, Case{"name,-date", {{"name", false}, {"date", true}}},
                          Case{"a,", {{"a", false}}}, Case{",a", {{"", false}, {"a", false}}},
                          Case{"a,,b", {{"a", false}, {"", false}, {"b", false}}},
                          Case{"a, b", {{"a", false}, {" b", false}}}}) {
        SortingParameter sorting(c.text);
        EXPECT_TRUE(sorting.isValid());
        std::vector<std::pair<std::string, bool>> entries;
        for (const auto& field : sorting.getFields()) entries.emplace_back(field.getName(), field.isOrderDescending());
        EXPECT_EQ(entries, c.entries) << c.text;
    }
}

Objects sorted(const std::string& json, const std::string& sortby) {
    auto array = parseArray(json);
    Objects objects;
    for (unsigned i = 0; i < array->size(); ++i) objects.push_back(array->getObject(i));
    // The filter is set up only with the comparator built from the $sortby text.
    SortingFilter<Objects, JsonObjectCompare, Poco::JSON::Object::Ptr> filter{
        JsonObjectCompare(SortingParameter(sortby))};
    return filter.query(objects);
}

std::string keys(const Objects& objects) {
    std::string out;
    for (const auto& object : objects) out += object->getValue<std::string>("k");
    return out;
}

struct OrderCase {
    std::string json;
    std::string sortby;
    std::string expected;
};

class SortOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(SortOrder, OrdersObjects) {
    EXPECT_EQ(keys(sorted(GetParam().json, GetParam().sortby)), GetParam().expected) << GetParam().json;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SortOrder,
    ::testing::Values(
        OrderCase{R"([{"k":"a","age":10},{"k":"b"},{"k":"c","age":9}])", "age", "bca"},
        OrderCase{R"([{"k":"a","age":10},{"k":"b"},{"k":"c","age":9}])", "-age", "acb"},
        OrderCase{R"([{"k":"a","age":"9"},{"k":"b","age":"10"}])", "age", "ba"},
        OrderCase{R"([{"k":"a","v":10},{"k":"b","v":9.5}])", "v", "ba"},
        OrderCase{R"([{"k":"a","n":"x","d":1},{"k":"b","n":"x","d":2},{"k":"c","n":"a","d":0}])", "n,-d", "cba"},
        OrderCase{R"([{"k":"a","v":{"id":"2"}},{"k":"b","v":{"id":"1"}}])", "v", "ba"},
        OrderCase{R"([{"k":"a","v":[1,3]},{"k":"b","v":[1,2]},{"k":"c","v":[5]}])", "v", "cba"},
        OrderCase{R"([{"k":"a","v":[[[2]]]},{"k":"b","v":[[[1]]]}])", "v", "ab"},
        OrderCase{R"([{"k":"a","v":[[2]]},{"k":"b","v":[[1]]}])", "v", "ba"},
        // A JSON null sorts before every other value and never throws.
        OrderCase{R"([{"k":"a","v":"x"},{"k":"b","v":null},{"k":"c","v":1}])", "v", "bca"},
        OrderCase{R"([{"k":"a","v":"x"},{"k":"b","v":null},{"k":"c"}])", "-v", "abc"},
        // Mixed kinds: numbers, texts, arrays, objects in that order.
        OrderCase{R"([{"k":"a","v":{"id":"1"}},{"k":"b","v":[1]},{"k":"c","v":"t"},{"k":"d","v":2}])", "v", "dcba"},
        OrderCase{R"([{"k":"a","v":-1},{"k":"b","v":18446744073709551615},{"k":"c","v":0.5}])", "v", "acb"}));

TEST(Sorting, UpToSixteenEqualObjectsKeepTheirOrder) {
    std::string json = "[";
    std::string expected;
    for (int i = 0; i < 16; ++i) {
        json += (i ? "," : "") + std::string(R"({"k":")") + static_cast<char>('a' + i) + "\"}";
        expected += static_cast<char>('a' + i);
    }
    json += "]";
    auto array = parseArray(json);
    Objects objects;
    for (unsigned i = 0; i < array->size(); ++i) objects.push_back(array->getObject(i));
    // All objects compare equal under the default order, and these sixteen must stay in input
    // order, unlike the larger lists noted in QueryFilterTest.
    std::sort(objects.begin(), objects.end(), JsonObjectCompare(SortingParameter::defaultOrder()));
    EXPECT_EQ(keys(objects), expected);
}

// Every pair of values of mixed kinds must be ordered consistently: the
// comparison is a strict weak order, so std::sort may use it.
TEST(Sorting, ComparisonIsAStrictWeakOrderOverMixedKinds) {
    Poco::JSON::Object::Ptr object = nubo_test::parseObject(R"({"id":"x"})");
    // The values include null, NaN, the maximal UInt64, a bool, texts of digits, arrays and
    // objects, so every pair of kinds is compared.
    std::vector<Poco::Dynamic::Var> values{Poco::Dynamic::Var(),
                                           1,
                                           -3,
                                           Poco::UInt64(18446744073709551615ull),
                                           2.5,
                                           std::numeric_limits<double>::quiet_NaN(),
                                           std::string("10"),
                                           std::string("9"),
                                           true,
                                           parseValue("[1,2]"),
                                           parseValue("[3]"),
                                           object,
                                           parseValue(R"({"id":"a"})")};
    const auto before = [](const Poco::Dynamic::Var& a, const Poco::Dynamic::Var& b) {
        return compareValues(a, b, 0) == COMPARE_BEFORE;
    };
    const auto equivalent = [&](const Poco::Dynamic::Var& a, const Poco::Dynamic::Var& b) {
        return !before(a, b) && !before(b, a);
    };
    for (const auto& a : values) {
        // These checks are irreflexivity, asymmetry, AFTER mirroring BEFORE with the arguments
        // swapped, transitivity, and transitivity of equivalence.
        EXPECT_FALSE(before(a, a));
        for (const auto& b : values) {
            EXPECT_FALSE(before(a, b) && before(b, a));
            EXPECT_EQ(compareValues(a, b, 0) == COMPARE_AFTER, before(b, a));
            for (const auto& c : values) {
                if (before(a, b) && before(b, c)) {
                    EXPECT_TRUE(before(a, c));
                }
                if (equivalent(a, b) && equivalent(b, c)) {
                    EXPECT_TRUE(equivalent(a, c));
                }
            }
        }
    }
}

TEST(Sorting, ManyObjectsOfMixedKindsSortWithoutHarm) {
    // A fixed seed makes the 500-object input the same on every run.
    std::mt19937 random(7);
    const std::vector<std::string> kinds{"null", "1", "2.5", "\"t\"", "[1]", "{\"id\":\"a\"}", "true", "-4"};
    std::string json = "[";
    for (int i = 0; i < 500; ++i) {
        json += (i ? "," : "") + std::string(R"({"k":"x","v":)") + kinds[random() % kinds.size()] + "}";
    }
    json += "]";
    const Objects result = sorted(json, "v");
    ASSERT_EQ(result.size(), 500u);
    for (std::size_t i = 1; i < result.size(); ++i) {
        // No object may compare before its predecessor, so the result never descends.
        EXPECT_NE(compareField(result[i], result[i - 1], "v"), COMPARE_BEFORE) << i;
    }
}

}  // namespace
