// Get and Set requests of the Time skeleton and their answers.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "ac/com/cpp_binding/Application_error_exception.h"
#include "ac/com/cpp_binding/skeleton/Method_impl.h"
#include "ara/log/testing.h"
#include "skeleton_test_support.h"

namespace skeltest {
namespace {

using ara::log::LogLevel;
using ara::log::testing::LogCapture;
using ara::log::testing::ScopedThreshold;
using krg::services::time::datatypes::DT_times_struct;
using krg::services::time::datatypes::DT_timeSettings_struct;

// An application error with code 0x42 whose serialized data is the uint16 0xBEEF.
// ApplicationErrorCarriesItsData expects those bytes as the answer payload.
class Time_refused : public ac::com::cpp_binding::Application_error_exception {
public:
    const char* what() const noexcept override { return "time refused"; }
    // This becomes the answer code, traced in decimal as error_code 66.
    std::uint8_t error() const noexcept override { return 0x42; }
    void serialize(ac::com::someip::serialization::Serializer& s) const override { s.serialize(std::uint16_t{0xBEEF}); }
};

// A Get ignores its payload: both the empty payload and four arbitrary bytes answer the stored
// value with code 0.
TEST_F(Skeleton_test, GetAnswersTheStoredValueAndIgnoresThePayload) {
    offer(settings_of(90), times_of(1000));
    for (const Bytes& payload : {Bytes{}, Bytes{0xDE, 0xAD, 0xBE, 0xEF}}) {
        Answer times = call(kGetTimes, payload);
        ASSERT_TRUE(times.answered);
        EXPECT_EQ(times.code, 0);
        EXPECT_EQ(decode<DT_times_struct>(times.payload), times_of(1000));
    }
    Answer settings = call(kGetSettings, {});
    EXPECT_EQ(settings.code, 0);
    EXPECT_EQ(decode<DT_timeSettings_struct>(settings.payload), settings_of(90));
}

// A Set stores the value, notifies subscribers, then replies with the accepted value. The log
// order below checks that the notification came first.
TEST_F(Skeleton_test, SetStoresNotifiesAndThenReplies) {
    ScopedThreshold debug(LogLevel::kDebug);
    offer({}, times_of(1));
    Subscription& times = subscribe_offered(kTimesEvent);
    LogCapture capture;

    Answer answer = call(kSetTimes, encode(times_of(2)));
    ASSERT_TRUE(answer.answered);
    EXPECT_EQ(answer.code, 0);
    EXPECT_EQ(decode<DT_times_struct>(answer.payload), times_of(2));
    EXPECT_EQ(times.wait_for(2).at(1), encode(times_of(2)));
    EXPECT_EQ(decode<DT_times_struct>(call(kGetTimes, {}).payload), times_of(2));

    // The notification goes out before the answer.
    auto texts = capture.texts("ACOM");
    // Returns the index of the first ACOM text containing the fragment, or -1 if there is none.
    auto position = [&](const std::string& fragment) {
        for (std::size_t i = 0; i < texts.size(); ++i)
            if (texts[i].find(fragment) != std::string::npos) return static_cast<long>(i);
        return -1L;
    };
    const long notified = position(R"("1_id":"Event_update_tx")");
    const long replied = position(R"("1_id":"Method_call_response_tx")");
    ASSERT_GE(notified, 0);
    ASSERT_GE(replied, 0);
    EXPECT_LT(notified, replied);
    // The reply belongs to method 3, the Set of times.
    EXPECT_THAT(texts[replied], ::testing::HasSubstr(R"("4_method_id":3,"5_method_call_id":)"));
    EXPECT_THAT(texts[replied], ::testing::HasSubstr(R"("6_error_code":0},"2_data":{"1_vector":[)"));
}

// Each row gives the raw Set argument, the expected answer code, an expected verbose trace or
// nullptr, and whether the set handler should run.
struct Set_case {
    const char* name;
    Bytes payload;
    std::uint8_t code;
    const char* trace;       // in the verbose processing record
    bool handler_called;
};

// Arguments that fail to decode are answered 0x80 with an empty payload and never reach the
// handler. Extra bytes after a valid array, and an empty array, are both accepted.
TEST_F(Skeleton_test, SetArgumentsThatCannotBeDecodedAreAnsweredMalformed) {
    Bytes trailing = encode(times_of(5));
    // Three extra bytes follow a valid encoding; the Set is still accepted.
    trailing.insert(trailing.end(), {0xAA, 0xBB, 0xCC});
    const Set_case cases[] = {
        {"array length past the end", {0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00}, 0x80,
         "Deserialization calculated invalid end position.", false},
        {"record runs past the array",
         {0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x06, 0x20, 0x00, 0x00, 0x00, 0x00, 0x01}, 0x80,
         "Violation of [PRS_SOMEIP_00900]: Record length given by sender is too small.", false},
        {"no length field", {0x00, 0x01}, 0x80, nullptr, false},
        {"bytes after the array", trailing, 0x00, nullptr, true},
        {"empty array", {0x00, 0x00, 0x00, 0x00}, 0x00, nullptr, true},
    };
    // The verbose threshold lets the processing record with its reason reach the capture.
    ScopedThreshold verbose(LogLevel::kVerbose);
    offer({}, times_of(1));
    std::atomic<int> calls{0};
    skeleton->times.register_set_handler([&](const Times& v) {
        ++calls;
        return eb::com::make_ready_future(v);
    });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture capture;
        const int before = calls.load();
        Answer answer = call(kSetTimes, c.payload);
        ASSERT_TRUE(answer.answered);
        EXPECT_EQ(answer.code, c.code);
        // calls keeps growing across rows, so each row compares against its own starting count.
        EXPECT_EQ(calls.load() - before, c.handler_called ? 1 : 0);
        if (c.code == 0x80) {
            EXPECT_TRUE(answer.payload.empty());
            EXPECT_TRUE(capture.contains(R"("1_id":"Method_call_request_process")"));
        }
        if (c.trace != nullptr) {
            EXPECT_TRUE(capture.contains(c.trace)) << c.trace;
        }
    }
    // The empty array was accepted last.
    EXPECT_TRUE(decode<DT_times_struct>(call(kGetTimes, {}).payload).empty());
}

// answer builds the future the set handler returns for this row; code and trace are what that
// failure must produce.
struct Refusal_case {
    const char* name;
    std::function<eb::com::Future<Times>()> answer;
    std::uint8_t code;
    const char* trace;
};

// Every failed future is answered, nothing is notified, and Get still shows times_of(1). An
// Application_error_exception gives its own code. Any other exception, or a promise dropped
// without a value, gives 0x01.
TEST_F(Skeleton_test, RefusedSetsAreAnsweredAndLeaveTheFieldAlone) {
    const Refusal_case cases[] = {
        {"application error",
         [] { return failed_future<Times>(std::make_exception_ptr(Time_refused())); }, 0x42,
         R"("6_error_code":66},"2_data":{"1_string":"Exception: time refused"}})"},
        {"exception",
         [] { return failed_future<Times>(std::make_exception_ptr(std::runtime_error("manual mode"))); }, 0x01,
         R"("1_id":"Method_call_request_err")"},
        {"broken promise",
         [] {
             // The promise dies when the lambda returns, leaving its future broken.
             eb::com::Promise<Times> abandoned;
             return abandoned.get_future();
         },
         0x01, "Broken promise"},
    };
    ScopedThreshold debug(LogLevel::kDebug);
    offer({}, times_of(1));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Registering again replaces the previous row's handler. c is captured by reference, which
        // holds because the call below is synchronous.
        skeleton->times.register_set_handler([&](const Times&) { return c.answer(); });
        LogCapture capture;
        Answer answer = call(kSetTimes, encode(times_of(99)));
        ASSERT_TRUE(answer.answered) << "a refused request must be answered";
        EXPECT_EQ(answer.code, c.code);
        EXPECT_TRUE(capture.contains(c.trace)) << c.trace;
        EXPECT_EQ(capture.count("Event_update_tx"), 0u) << "refused value was notified";
        EXPECT_EQ(decode<DT_times_struct>(call(kGetTimes, {}).payload), times_of(1));
    }
}

// The error's serialize output becomes the answer payload: the uint16 0xBEEF arrives as the bytes
// BE EF, high byte first.
TEST_F(Skeleton_test, ApplicationErrorCarriesItsData) {
    offer();
    skeleton->timeSettings.register_set_handler(
        [](const Settings&) { return failed_future<Settings>(std::make_exception_ptr(Time_refused())); });
    Answer answer = call(kSetSettings, encode(settings_of(60)));
    EXPECT_EQ(answer.code, 0x42);
    EXPECT_EQ(answer.payload, (Bytes{0xBE, 0xEF}));
}

// The answer waits for the promise. Both the reply and the notification carry the promised
// times_of(3), not the requested times_of(2).
TEST_F(Skeleton_test, AnswerOfAPendingFutureIsSentWhenItCompletes) {
    offer({}, times_of(1));
    Subscription& times = subscribe_offered(kTimesEvent);
    std::mutex mutex;
    std::vector<eb::com::Promise<Times>> pending;
    skeleton->times.register_set_handler([&](const Times&) {
        std::lock_guard<std::mutex> lock(mutex);
        pending.emplace_back();
        return pending.back().get_future();
    });
    auto answer = call_async(kSetTimes, encode(times_of(2)));
    ASSERT_TRUE(eventually([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return !pending.empty();
    }));
    // Only the sample sent at subscription has arrived so far.
    EXPECT_EQ(times.samples().size(), 1u) << "notified before the value was accepted";
    {
        std::lock_guard<std::mutex> lock(mutex);
        pending.front().set_value(times_of(3));  // the value the application accepted
    }
    ASSERT_EQ(answer.wait_for(kWait), std::future_status::ready);
    Answer got = answer.get();
    EXPECT_EQ(got.code, 0);
    EXPECT_EQ(decode<DT_times_struct>(got.payload), times_of(3));
    EXPECT_EQ(times.wait_for(2).at(1), encode(times_of(3)));
}

// A request with a null reply function never reaches the handler. It is traced as a request error
// with code 10 for method 3.
TEST(Skeleton_method, RequestWithoutReplyFunctionIsTracedAndNotRun) {
    using namespace ac::com::cpp_binding::skeleton;
    Pport port(kService, eb::com::runtime::Instance_id("local"), {2, 4});
    // The Noop processor runs nothing by itself, so only the direct method_call_handler call below
    // could reach the handler.
    auto dispatcher = std::make_shared<Method_dispatcher>(port, std::make_unique<detail::Noop_method_processor>());
    int calls = 0;
    Method_impl<krg::services::time::Time::times::Set, true, Times(Times)> method(*dispatcher, [&](const Times& v) {
        ++calls;
        return eb::com::make_ready_future(v);
    });
    LogCapture capture;
    method.method_call_handler(7, nullptr, eb::com::runtime::make_payload(encode(times_of(1))));
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(capture.contains(R"("1_id":"Method_call_request_err")"));
    EXPECT_TRUE(capture.contains(R"("4_method_id":3,"5_error_code":10})"));
}

}  // namespace
}  // namespace skeltest
