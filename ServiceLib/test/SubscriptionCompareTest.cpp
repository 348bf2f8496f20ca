// Change detection: which pairs of frames a client would see as the same.

#include <gtest/gtest.h>

#include "SubscriptionTestSupport.h"

namespace {

using namespace service_testing;

// Builds a response frame from JSON text: a top-level array and any other parse result go to
// ResponseObject::setData by their own type, and paging is attached only when its text is
// non-empty.
FramePtr frame(const std::string& data, const std::string& paging = "") {
    FramePtr f(new WebSocketResponseObject());
    Poco::Dynamic::Var value = Poco::JSON::Parser().parse(data);
    // Poco's parser yields an Array::Ptr for top-level "[...]", which is how list cases are built.
    if (value.type() == typeid(Poco::JSON::Array::Ptr)) {
        f->ResponseObject::setData(value.extract<Poco::JSON::Array::Ptr>());
    } else {
        f->ResponseObject::setData(value.extract<Poco::JSON::Object::Ptr>());
    }
    if (!paging.empty()) f->setPaging(parseObject(paging));
    return f;
}

// One table row: name is printed on failure, last and next are the earlier and later frame JSON,
// and equal is the expected comparison result.
struct CompareCase {
    const char* name;
    const char* last;
    const char* next;
    bool equal;
};

class ElementCompare : public ::testing::TestWithParam<CompareCase> {};

// Per the table, isEqualData compares top-level members exactly but nested objects, including
// objects inside arrays, only by "id" and "name"; a top-level array counts as unequal even when
// its ids match.
TEST_P(ElementCompare, TopLevelExactNestedByIdentity) {
    const CompareCase& c = GetParam();
    EXPECT_EQ(SubscriptionObject::isEqualData(frame(c.last), frame(c.next)), c.equal) << c.name;
}

// Parameter names are built from the index because gtest names allow no spaces, so row 0 shows as
// "case0".
INSTANTIATE_TEST_SUITE_P(
    Table, ElementCompare,
    ::testing::Values(
        CompareCase{"same", R"({"id":"1","v":2})", R"({"id":"1","v":2})", true},
        CompareCase{"top-level value changed", R"({"id":"1","v":2})", R"({"id":"1","v":3})", false},
        CompareCase{"member only in one", R"({"id":"1"})", R"({"id":"1","v":3})", false},
        CompareCase{"renamed member", R"({"id":"1","a":1})", R"({"id":"1","b":1})", false},
        CompareCase{"nested other member changed", R"({"ref":{"id":"7","name":"n","x":1}})",
                    R"({"ref":{"id":"7","name":"n","x":2}})", true},
        CompareCase{"nested name changed", R"({"ref":{"id":"7","name":"n"}})", R"({"ref":{"id":"7","name":"m"}})",
                    false},
        CompareCase{"object replaced by scalar", R"({"ref":{"id":"7"}})", R"({"ref":7})", false},
        CompareCase{"array length", R"({"a":[1,2]})", R"({"a":[1]})", false},
        CompareCase{"array value", R"({"a":[1,2]})", R"({"a":[1,3]})", false},
        CompareCase{"array of objects by identity", R"({"a":[{"id":"1","x":1}]})", R"({"a":[{"id":"1","x":2}]})",
                    true},
        CompareCase{"data array top level", R"([{"id":"1","x":1}])", R"([{"id":"1","x":2}])", false}),
    [](const ::testing::TestParamInfo<CompareCase>& info) { return "case" + std::to_string(info.index); });

class ListCompare : public ::testing::TestWithParam<CompareCase> {};

// Per this table, isEqualDataList looks only at the "id" sequence, so attribute edits keep
// equality while reordering, adding or removing do not.
TEST_P(ListCompare, OnlyIdsInOrder) {
    const CompareCase& c = GetParam();
    EXPECT_EQ(SubscriptionObject::isEqualDataList(frame(c.last), frame(c.next)), c.equal) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ListCompare,
    ::testing::Values(CompareCase{"attributes changed, ids kept", R"([{"id":"1","v":1},{"id":"2"}])",
                                  R"([{"id":"1","v":9},{"id":"2"}])", true},
                      CompareCase{"reordered", R"([{"id":"1"},{"id":"2"}])", R"([{"id":"2"},{"id":"1"}])", false},
                      CompareCase{"added", R"([{"id":"1"}])", R"([{"id":"1"},{"id":"2"}])", false},
                      CompareCase{"removed", R"([{"id":"1"},{"id":"2"}])", R"([{"id":"1"}])", false},
                      CompareCase{"id missing on one side", R"([{"id":"1"}])", R"([{"x":"1"}])", false},
                      CompareCase{"no ids on both", R"([{"x":"1"}])", R"([{"x":"2"}])", true}),
    [](const ::testing::TestParamInfo<CompareCase>& info) { return "case" + std::to_string(info.index); });

TEST(ListCompare, PagingTextCountsAndEmptyFrames) {
    // Same ids but a different paging offset still count as a change.
    EXPECT_FALSE(SubscriptionObject::isEqualDataList(frame(R"([{"id":"1"}])", R"({"offset":0})"),
                                                     frame(R"([{"id":"1"}])", R"({"offset":1})")));
    // Two null frames match for lists, yet isEqualData treats the same pair as unequal.
    EXPECT_TRUE(SubscriptionObject::isEqualDataList(FramePtr(), FramePtr()));
    EXPECT_FALSE(SubscriptionObject::isEqualData(FramePtr(), FramePtr()));
    // An empty list against a null frame is a change.
    EXPECT_FALSE(SubscriptionObject::isEqualDataList(frame("[]"), FramePtr()));
    // List elements that are not objects throw Poco::BadCastException instead of returning a
    // result.
    EXPECT_THROW(SubscriptionObject::isEqualDataList(frame(R"([1])"), frame(R"([1])")), Poco::BadCastException);
}

}  // namespace
