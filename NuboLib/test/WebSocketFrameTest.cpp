/*
 * Tests WebSocketRequestObject and WebSocketResponseObject. Request frames are parsed from text
 * without throwing, and their validity, optional interval and update limit, type, authorization,
 * auto-subscribe flag, event path and criteria are read back; built frames are checked as text.
 * Response frames are checked through toJsonString, where members appear in name order, and
 * through the log lines a ScopedCapture counts. Range tests require every time span to stay
 * between zero and the longest allowed time, whatever numbers the frame holds.
 */
#include <string>

#include <Poco/Exception.h>
#include <gtest/gtest.h>

#include "CaptureChannel.h"
#include "JsonText.h"
#include "Nubo/Command/WebSocketRequestObject.h"
#include "Nubo/Command/WebSocketResponseObject.h"

namespace {

using namespace Nubo::Command;
using nubo_test::parseArray;
using nubo_test::parseObject;

// One request frame: its text, whether it is valid, and, for a valid frame only, the expected
// presence flags and getter values of the interval and update limit.
struct FrameCase {
    std::string name;
    std::string text;
    bool valid;
    bool hasInterval;
    long interval;
    bool hasUpdateLimit;
    long updateLimit;
};

class RequestFrames : public ::testing::TestWithParam<FrameCase> {};

// The constructor must take any text without throwing; only a valid frame gets its getters
// checked. The interval span is the millisecond value times 1000, so 1000 ms gives 1,000,000 µs.
TEST_P(RequestFrames, ParseWithoutThrowing) {
    const FrameCase& c = GetParam();
    WebSocketRequestObject request(c.text);
    EXPECT_EQ(request.isValid(), c.valid);
    if (!c.valid) return;
    EXPECT_EQ(request.hasInterval(), c.hasInterval);
    EXPECT_EQ(request.getInterval(), c.interval);
    EXPECT_EQ(request.getIntervalTimeSpan().totalMicroseconds(), c.interval * 1000);
    EXPECT_EQ(request.hasUpdateLimit(), c.hasUpdateLimit);
    EXPECT_EQ(request.getUpdateLimit(), c.updateLimit);
}

// With no "updatelimit" the getter gives 30 and hasUpdateLimit is false. An update limit of 0
// counts as given, while an interval of 0 counts as absent. "interval" must be an integer and
// "autosubscribe" a boolean. "type" and "event" are required, though a numeric type is accepted.
// An event with a bad escape is invalid. Out-of-range integers anywhere in the frame, even in an
// unused member, make it invalid, but the same digits inside a string do not.
INSTANTIATE_TEST_SUITE_P(
    Texts, RequestFrames,
    ::testing::Values(
        FrameCase{"plain", R"({"type":"subscribe","event":"/Time/times/"})", true, false, 0, false, 30},
        FrameCase{"limits", R"({"type":"subscribe","event":"/T/t","interval":1000,"updatelimit":0})", true, true, 1000,
                  true, 0},
        FrameCase{"zeroInterval", R"({"type":"subscribe","event":"/T/t","interval":0})", true, false, 0, false, 30},
        FrameCase{"textInterval", R"({"type":"subscribe","event":"/T/t","interval":"1000"})", false, false, 0, false, 0},
        FrameCase{"fractionInterval", R"({"type":"subscribe","event":"/T/t","interval":1.5})", false, false, 0, false,
                  0},
        FrameCase{"textAutosubscribe", R"({"type":"subscribe","event":"/T/t","autosubscribe":"yes"})", false, false, 0,
                  false, 0},
        FrameCase{"autosubscribe", R"({"type":"subscribe","event":"/T/t","autosubscribe":true})", true, false, 0, false,
                  30},
        FrameCase{"noType", R"({"event":"/T/t"})", false, false, 0, false, 0},
        FrameCase{"noEvent", R"({"type":"subscribe"})", false, false, 0, false, 0},
        FrameCase{"emptyObject", "{}", false, false, 0, false, 0}, FrameCase{"array", "[1]", false, false, 0, false, 0},
        FrameCase{"noJson", "subscribe me", false, false, 0, false, 0}, FrameCase{"empty", "", false, false, 0, false, 0},
        FrameCase{"badEventUri", R"({"type":"subscribe","event":"/T/%zz"})", false, false, 0, false, 0},
        FrameCase{"numberType", R"({"type":5,"event":"/T/t"})", true, false, 0, false, 30},
        // Poco's parser takes some integers past 64 bits as 0.
        FrameCase{"intervalOfTwoToTheSixtyFour", R"({"type":"subscribe","event":"/T/t","interval":18446744073709551616})",
                  false, false, 0, false, 0},
        FrameCase{"updateLimitOfTenTimesThat",
                  R"({"type":"subscribe","event":"/T/t","updatelimit":184467440737095516160})", false, false, 0, false,
                  0},
        FrameCase{"intervalBelowTheSignedRange",
                  R"({"type":"subscribe","event":"/T/t","interval":-9223372036854775809})", false, false, 0, false, 0},
        FrameCase{"unusedMemberPastTheRange", R"({"type":"subscribe","event":"/T/t","x":[18446744073709551616]})",
                  false, false, 0, false, 0},
        FrameCase{"suchDigitsInATextOnly", R"({"type":"subscribe","event":"/T/t?a=18446744073709551616"})", true, false,
                  0, false, 30}),
    [](const ::testing::TestParamInfo<FrameCase>& info) { return info.param.name; });

// A copy shares the same JSON object, while copyAndInitFromJsonObject leaves the receiver holding
// a different one. A numeric type is read back as the text "5".
TEST(RequestFrame, FieldsAndCriteriaComeFromTheFrame) {
    WebSocketRequestObject request(
        R"({"type":"subscribe","event":"/Time/times?$limit=5","Authorization":"a b","autosubscribe":true})");
    ASSERT_TRUE(request.isValid());
    EXPECT_EQ(request.getType(), WebSocketRequestObject::TYPE_SUBSCRIBE);
    EXPECT_EQ(request.getAuthorization(), "a b");
    EXPECT_TRUE(request.isAutoSubscribe());
    EXPECT_EQ(request.getUrlPath().getResource(), "times");
    EXPECT_TRUE(request.hasPagingCriteria());

    WebSocketRequestObject copy(request);
    EXPECT_EQ(copy.getJsonObject().get(), request.getJsonObject().get());
    WebSocketRequestObject owned;
    owned.copyAndInitFromJsonObject(*request.getJsonObject());
    EXPECT_TRUE(owned.isValid());
    EXPECT_NE(owned.getJsonObject().get(), request.getJsonObject().get());

    WebSocketRequestObject number(R"({"type":5,"event":"/T/t"})");
    EXPECT_EQ(number.getType(), "5");
}

// Each out-of-range value leaves the frame valid and sets an error naming the offending member,
// with both bounds stated. Only in-range pairs, including both bounds, give an empty error.
TEST(RequestFrame, TimesOutsideTheirRangeAreNamedAndNeverOverflow) {
    const std::string interval = "interval must be between 0 and 2147483647 ms.";
    const std::string updateLimit = "updatelimit must be between 0 and 2147483647 ms.";
    struct Case {
        std::string members;
        std::string error;
    } cases[] = {
        {R"("interval":9007199254740992)", interval},
        {R"("interval":-1)", interval},
        {R"("interval":9223372036854775807)", interval},
        {R"("interval":-9223372036854775808)", interval},
        {R"("interval":2147483648)", interval},
        {R"("updatelimit":9007199254740992)", updateLimit},
        {R"("updatelimit":-1)", updateLimit},
        {R"("updatelimit":9223372036854775807)", updateLimit},
        {R"("interval":5,"updatelimit":-9223372036854775808)", updateLimit},
        {R"("interval":2147483647,"updatelimit":2147483647)", ""},
        {R"("interval":0,"updatelimit":0)", ""},
    };
    // MAX_TIME_MS is widened to TimeDiff before multiplying, so the microsecond bound is computed
    // in 64 bits. The last check expects an interval of 2147483647 ms to give exactly this bound.
    const Poco::Timespan::TimeDiff longest = static_cast<Poco::Timespan::TimeDiff>(Nubo::MAX_TIME_MS) * 1000;
    for (const Case& c : cases) {
        // Each case's members are spliced into an otherwise valid subscribe frame, so only the
        // time members vary.
        WebSocketRequestObject request(R"({"type":"subscribe","event":"/T/t",)" + c.members + "}");
        ASSERT_TRUE(request.isValid()) << c.members;
        EXPECT_EQ(request.timeRangeError(), c.error) << c.members;
        // Both spans are checked in every case, including the one the frame does not give.
        for (const Poco::Timespan& span : {request.getIntervalTimeSpan(), request.getUpdateLimitTimeSpan()}) {
            EXPECT_GE(span.totalMicroseconds(), 0) << c.members;
            EXPECT_LE(span.totalMicroseconds(), longest) << c.members;
        }
    }
    WebSocketRequestObject edge(R"({"type":"subscribe","event":"/T/t","interval":2147483647})");
    EXPECT_EQ(edge.getIntervalTimeSpan().totalMicroseconds(), longest);
}

// The arguments give the type, the event, an interval of 500, an empty update limit (so no
// "updatelimit" member), a pointer to the authorization text and the auto-subscribe flag. setEvent
// re-reads the path and criteria: "$q" made free-text criteria, and "/S/Q" has none.
TEST(RequestFrame, BuiltFrames) {
    const std::string token = "t";
    WebSocketRequestObject built(WebSocketRequestObject::TYPE_UNSUBSCRIBE, "/S/R?$q=x", Poco::Optional<long>(500),
                                 Poco::Optional<long>(), &token, true);
    EXPECT_TRUE(built.isValid());
    EXPECT_EQ(nubo_test::textOf(*built.getJsonObject()),
              R"({"Authorization":"t","autosubscribe":true,"event":"/S/R?$q=x","interval":500,"type":"unsubscribe"})");
    EXPECT_TRUE(built.hasFreetextCriteria());
    built.setEvent(Poco::URI("/S/Q"));
    EXPECT_EQ(built.getUrlPath().getResource(), "Q");
    EXPECT_FALSE(built.hasFreetextCriteria());

    // A default-constructed request holds no JSON object, so it is invalid and setEvent throws.
    WebSocketRequestObject empty;
    EXPECT_FALSE(empty.isValid());
    EXPECT_THROW(empty.setEvent(Poco::URI("/S")), Poco::NullPointerException);
}

// A response built from a request alone echoes its type and event with status "ok". For an error
// frame the fixed message goes into the frame, and the detail appears only in the warning log,
// appended to that message. An unknown code such as 9 gives "No data", and ALREADY_CONNECTED
// throws instead of building a frame.
TEST(ResponseFrame, AnswerDataAndErrorFrames) {
    testing_support::ScopedCapture capture(8);
    WebSocketRequestObject request(R"({"type":"subscribe","event":"/S/R"})");
    EXPECT_EQ(WebSocketResponseObject(request).toJsonString(), R"({"event":"/S/R","status":"ok","type":"subscribe"})");

    WebSocketResponseObject data(request, parseArray("[1]"));
    EXPECT_TRUE(data.isValid());
    EXPECT_EQ(data.getData(), "[1]");
    EXPECT_THROW(data.getType(), Poco::InvalidAccessException);
    EXPECT_GE(data.getTimestamp(), 0);

    WebSocketResponseObject error(request, WebSocketResponseObject::BAD_SUBSCRIPTION, "-detail");
    EXPECT_EQ(error.toJsonString(), R"({"code":400,"event":"/S/R","message":"Bad subscription.","type":"error"})");
    EXPECT_EQ(capture->count("Warning: Bad subscription.-detail"), 1u);
    EXPECT_EQ(WebSocketResponseObject(request, WebSocketResponseObject::INVALID_OFFSET, "").getMessage(),
              "Subscriptions are not allowed with invalid offset.");
    EXPECT_EQ(WebSocketResponseObject(request, static_cast<WebSocketResponseObject::RequestError>(9), "").getMessage(),
              "No data");
    EXPECT_THROW(WebSocketResponseObject(request, WebSocketResponseObject::ALREADY_CONNECTED, ""),
                 Poco::NotImplementedException);

    // setError on a data frame keeps its "data" member and turns it into an error frame with the
    // given code and message.
    data.setError(Poco::Net::HTTPResponse::HTTP_NOT_FOUND, "gone");
    EXPECT_EQ(data.toJsonString(), R"({"code":404,"data":[1],"event":"/S/R","message":"gone","type":"error"})");

    // setData takes the "data" member of a ResponseObject. A null pointer throws, and so does a
    // source whose data is a plain number.
    WebSocketResponseObject update(request);
    ResponseObject source(parseObject(R"({"a":1})"));
    update.setData(&source);
    EXPECT_EQ(update.getType(), "data");
    EXPECT_EQ(update.getData(), R"({"a":1})");
    EXPECT_THROW(update.setData(nullptr), Poco::NullPointerException);
    ResponseObject odd;
    odd.setCustomField("data", 5);
    EXPECT_THROW(update.setData(&odd), Poco::BugcheckException);

    // The "timestamp" member appears only once the type is set to "data".
    WebSocketResponseObject typed;
    typed.setType("error");
    EXPECT_FALSE(typed.getObject()->has("timestamp"));
    typed.setType("data");
    EXPECT_TRUE(typed.getObject()->has("timestamp"));
    WebSocketResponseObject copy(update);
    EXPECT_TRUE(copy.isValid());
    EXPECT_EQ(copy.getEvent().toString(), "/S/R");
}

// Empty text gives an invalid frame without a parse-error log. Each of the three other bad texts,
// including "{}" without a type, logs exactly one "Error: The data '" line.
TEST(ResponseFrame, ReadBackFromText) {
    testing_support::ScopedCapture capture(8);
    EXPECT_FALSE(WebSocketResponseObject::fromJsonString("").isValid());
    EXPECT_EQ(capture->count("is not valid for json parsing"), 0u);
    WebSocketResponseObject frame = WebSocketResponseObject::fromJsonString(R"({"type":"data"})");
    EXPECT_TRUE(frame.isValid());
    EXPECT_EQ(frame.toJsonString(), R"({"type":"data"})");
    for (const char* bad : {"{}", "[1]", "nope"}) EXPECT_FALSE(WebSocketResponseObject::fromJsonString(bad).isValid());
    EXPECT_EQ(capture->count("Error: The data '"), 3u);
}

}  // namespace
