// Which first frames may stand in for each other as a subscription's
// baseline: only frames that read the same to every compare and every
// resend, their time stamps apart.

#include <gtest/gtest.h>

#include "SubscriptionHandling/SharedBaseline.h"
#include "SubscriptionTestSupport.h"

namespace {

using namespace service_testing;
using Nubo::Service::SharedBaseline;

// Parses a frame's JSON text and records a test failure naming that text when the result is not a
// valid frame. The frame is returned either way, so a malformed case shows up as that failure next
// to the compare's result.
WebSocketResponseObject frame(const std::string& text) {
    WebSocketResponseObject parsed = WebSocketResponseObject::fromJsonString(text);
    EXPECT_TRUE(parsed.isValid()) << text;
    return parsed;
}

// One table row: a case name for failure messages, two frame texts, and whether sameButTimestamp
// must call them equal.
struct BaselineCase {
    const char* name;
    const char* a;
    const char* b;
    bool same;
};

// Parameterized over BaselineCase rows and holds no state of its own.
class SameButTimestamp : public ::testing::TestWithParam<BaselineCase> {};

TEST_P(SameButTimestamp, Table) {
    const BaselineCase& c = GetParam();
    // Each row is checked in both argument orders, so the compare must be symmetric. For example,
    // "time stamp in one only" must fail whichever of the two frames carries the stamp.
    EXPECT_EQ(SharedBaseline::sameButTimestamp(frame(c.a), frame(c.b)), c.same) << c.name;
    EXPECT_EQ(SharedBaseline::sameButTimestamp(frame(c.b), frame(c.a)), c.same) << c.name << " (swapped)";
}

// The reference frame that most rows change in one detail. It holds an element whose nested object
// has its own id, a top-level value, an event text and a time stamp.
const char* const ELEMENT_FRAME = R"({"data":{"id":"1","ref":{"id":"7","x":1},"v":2},"event":"/S/R/1","timestamp":5,"type":"data"})";

// Test names use the row index, as case0, case1 and so on, because the case names contain spaces
// that gtest test names cannot carry.
INSTANTIATE_TEST_SUITE_P(
    Frames, SameButTimestamp,
    ::testing::Values(
        BaselineCase{"identical", ELEMENT_FRAME, ELEMENT_FRAME, true},
        BaselineCase{"time stamps differ", ELEMENT_FRAME,
                     R"({"data":{"id":"1","ref":{"id":"7","x":1},"v":2},"event":"/S/R/1","timestamp":9,"type":"data"})",
                     true},
        BaselineCase{"time stamp in one only", ELEMENT_FRAME,
                     R"({"data":{"id":"1","ref":{"id":"7","x":1},"v":2},"event":"/S/R/1","type":"data"})", false},
        // The change compare would not see this one; a resend would.
        BaselineCase{"nested member other than id", ELEMENT_FRAME,
                     R"({"data":{"id":"1","ref":{"id":"7","x":2},"v":2},"event":"/S/R/1","timestamp":5,"type":"data"})",
                     false},
        BaselineCase{"top-level data value", ELEMENT_FRAME,
                     R"({"data":{"id":"1","ref":{"id":"7","x":1},"v":3},"event":"/S/R/1","timestamp":5,"type":"data"})",
                     false},
        BaselineCase{"integer and floating point", ELEMENT_FRAME,
                     R"({"data":{"id":"1","ref":{"id":"7","x":1},"v":2.0},"event":"/S/R/1","timestamp":5,"type":"data"})",
                     false},
        BaselineCase{"integer and text", ELEMENT_FRAME,
                     R"({"data":{"id":"1","ref":{"id":"7","x":1},"v":"2"},"event":"/S/R/1","timestamp":5,"type":"data"})",
                     false},
        BaselineCase{"null and empty text", R"({"data":{"v":null},"event":"/S/R/1","timestamp":5})",
                     R"({"data":{"v":""},"event":"/S/R/1","timestamp":5})", false},
        BaselineCase{"other event text", ELEMENT_FRAME,
                     R"({"data":{"id":"1","ref":{"id":"7","x":1},"v":2},"event":"/S/R/1#f","timestamp":5,"type":"data"})",
                     false},
        BaselineCase{"deep array element", R"({"data":[{"id":"1","a":[1,[2,3]]}],"event":"/S/R","timestamp":5})",
                     R"({"data":[{"id":"1","a":[1,[2,4]]}],"event":"/S/R","timestamp":6})", false},
        BaselineCase{"array length", R"({"data":[{"id":"1"}],"event":"/S/R","timestamp":5})",
                     R"({"data":[{"id":"1"},{"id":"2"}],"event":"/S/R","timestamp":5})", false},
        BaselineCase{"paging", R"({"data":[],"event":"/S/R","paging":{"offset":0,"totalPages":2},"timestamp":5})",
                     R"({"data":[],"event":"/S/R","paging":{"offset":10,"totalPages":2},"timestamp":5})", false},
        BaselineCase{"paging in one only", R"({"data":[],"event":"/S/R","paging":{"totalPages":1},"timestamp":5})",
                     R"({"data":[],"event":"/S/R","timestamp":5})", false},
        BaselineCase{"nested timestamp is data", R"({"data":{"timestamp":1},"event":"/S/R/1","timestamp":5})",
                     R"({"data":{"timestamp":2},"event":"/S/R/1","timestamp":5})", false}),
    [](const ::testing::TestParamInfo<BaselineCase>& info) { return "case" + std::to_string(info.index); });

/// A data frame whose object keeps its members in the order given.
WebSocketResponseObject ordered(const std::vector<std::pair<std::string, int>>& members, Poco::Int64 timestamp) {
    // With key order preserved, members stay in the order they are set. That lets two frames hold
    // the same members written in different orders.
    Poco::JSON::Object::Ptr data = new Poco::JSON::Object(Poco::JSON_PRESERVE_KEY_ORDER);
    for (const auto& member : members) data->set(member.first, member.second);
    // Starts from a parsed frame carrying only event and type, then adds the ordered data object
    // and the time stamp. Neither is in the parsed text, so nothing parsed is replaced.
    WebSocketResponseObject f = frame(R"({"event":"/S/R/1","type":"data"})");
    f.getObject()->set("data", data);
    f.getObject()->set("timestamp", timestamp);
    return f;
}

// The same members with only the time stamps apart (5 and 6) compare equal. The same members with
// "b" and "a" swapped compare unequal even at one time stamp, so the compare sees member order and
// not only member values.
TEST(SameButTimestampOrder, MembersWrittenInAnotherOrderDiffer) {
    EXPECT_TRUE(SharedBaseline::sameButTimestamp(ordered({{"b", 1}, {"a", 2}}, 5), ordered({{"b", 1}, {"a", 2}}, 6)));
    EXPECT_FALSE(SharedBaseline::sameButTimestamp(ordered({{"b", 1}, {"a", 2}}, 5), ordered({{"a", 2}, {"b", 1}}, 5)));
}

}  // namespace
