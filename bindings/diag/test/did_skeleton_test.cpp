// Data identifier skeletons on the in-process runtime: offering, dispatch
// of `Cancel` and `Read`, their answers and their trace records.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <regex>
#include <stdexcept>
#include <thread>

#include "ac/com/cpp_binding/skeleton/Method_impl.h"
#include "ara/log/testing.h"
#include "did_skeleton_test_support.h"

namespace didtest {
namespace {

using ara::log::LogLevel;
using ara::log::testing::LogCapture;
using ara::log::testing::ScopedThreshold;
using hora_test::bytes;
using hora_test::hex;
namespace d0447 = krg::services::diag::d_0447;
namespace d1186 = krg::services::diag::d_1186;
namespace d1187 = krg::services::diag::d_1187;
namespace d1188 = krg::services::diag::d_1188;
using Timezone = Scripted<d0447::skeleton::DataIdentifier_TimezoneSkeleton>;
using NotAvailable = Scripted<d1186::skeleton::DataIdentifier_HORASomeipDataBusServiceNotAvailableSkeleton>;
using ErrorValue = Scripted<d1187::skeleton::DataIdentifier_HORASomeipDataBusServiceErrorValueReceivedSkeleton>;
using Implausible = Scripted<d1188::skeleton::DataIdentifier_HORASomeipDataBusServiceImplausibleSkeleton>;

// The service and instance part of every trace record of the Timezone instance "1", spliced
// between the incident id and the rest of the record; it is used as it stands with contains() and,
// passed through escaped(), inside regular expressions.
const std::string kTimezoneIds =
    R"("2_service_id":{"1_id":"Service_id","string":"krg::services::diag::d_0447::DataIdentifier_Timezone"},)"
    R"("3_instance_id":{"1_id":"Instance_id","2_string":"1"})";

/// The texts of the records of `capture` that match `pattern` whole.
std::size_t matching(const LogCapture& capture, const std::string& pattern) {
    // std::regex_match needs the whole text to match, so a pattern that is only a fragment must
    // begin and end with .*; returning a count lets a test demand exactly one matching record
    // rather than at least one.
    const std::regex re(pattern);
    std::size_t n = 0;
    for (const std::string& text : capture.texts("ACOM"))
        if (std::regex_match(text, re)) ++n;
    return n;
}

std::string escaped(const std::string& text) {
    // Each regular expression metacharacter is replaced by itself behind a backslash (the
    // replacement's $& is the whole match), so a literal such as kTimezoneIds can sit inside a
    // pattern: "3_instance_id":{ becomes "3_instance_id":\{.
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(text, special, R"(\$&)");
}

TEST_F(Did_test, TimezoneReadAnswersThirteenBytesAndTracesEachStep) {
    // Verbose is needed because the record of the decoded argument, Method_call_request_process,
    // is written only at verbose, as the next test shows.
    ScopedThreshold verbose(LogLevel::kVerbose);
    // The capture is made before the skeleton, so the record written by its constructor is caught
    // as well.
    LogCapture capture;
    Timezone did;
    // The nine characters fill dataRecord from its start; the reply is a 4-byte length of 9
    // followed by these 9 bytes, 13 in all, the same size the default output gives in the
    // below-debug test.
    did.on_read = [](const MetaInfo&) {
        Timezone::Output output;
        const std::string text = "UTC-03:30";
        std::copy(text.begin(), text.end(), output.dataRecord.begin());
        return eb::com::make_ready_future(output);
    };
    did.OfferService();
    Consumer consumer(d0447::DataIdentifier_Timezone::service_name, "1");
    ASSERT_TRUE(consumer.wait_available());

    // The argument is a map sent as its byte length, 0x0B = 11, then each key and value as a
    // 4-byte length and its characters: 4+1 for "a" and 4+2 for "bc"; it reaches the
    // implementation as MetaInfo{{"a","bc"}}.
    auto reply = consumer.call(kRead, bytes("0000000B 00000001 61 00000002 6263"));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->code, 0);
    EXPECT_EQ(hex(reply->payload), hex(bytes("00000009 5554432D30333A3330")));
    EXPECT_EQ(did.last_argument(), (MetaInfo{{"a", "bc"}}));

    EXPECT_TRUE(capture.contains(R"({"1_incident":{"1_id":"Service_skeleton_constructed",)" + kTimezoneIds +
                                 R"(,"4_struct4bytes":"1","5_utf8simple":"1"}})"));
    EXPECT_TRUE(capture.contains(R"({"1_incident":{"1_id":"Offer_service",)" + kTimezoneIds + "}}"));
    const std::string ids = escaped(kTimezoneIds);
    // The call id differs from run to run, hence \d+; method id 1 is Read, and the argument is
    // traced as a map of undefined type.
    EXPECT_EQ(matching(capture, R"(\{"1_incident":\{"1_id":"Method_call_request_process",)" + ids +
                                    R"(,"4_method_id":1,"5_method_call_id":\d+\},"2_data":\{"1_undefined_type":\{"a":"bc"\}\}\})"),
              1u);
    // The response record lists dataRecord as decimal byte values, the nine characters written by
    // on_read, with the error code 0 of a plain value.
    EXPECT_EQ(matching(capture, R"(\{"1_incident":\{"1_id":"Method_call_response_tx",)" + ids +
                                    R"(,"4_method_id":1,"5_method_call_id":\d+,"6_error_code":0\},)"
                                    R"("2_data":\{"1_generated_type":\{"1_array":\[85,84,67,45,48,51,58,51,48\]\}\}\})"),
              1u);

    // Stopping is traced like offering; the destructor of Scripted stops the offer once more.
    did.StopOfferService();
    EXPECT_TRUE(capture.contains(R"({"1_incident":{"1_id":"Stop_offer_service",)" + kTimezoneIds + "}}"));
}

TEST_F(Did_test, CountedReadTracesCountAndEntries) {
    // At debug the response is traced but the argument is not.
    ScopedThreshold debug(LogLevel::kDebug);
    LogCapture capture;
    ErrorValue did;
    did.on_read = [](const MetaInfo&) {
        ErrorValue::Output output;
        // The reply carries count as one byte, 07, then dataRecord as a 4-byte element count, 2,
        // and the elements 01 02: seven bytes in all.
        output.count = 7;
        output.dataRecord = {1, 2};
        return eb::com::make_ready_future(output);
    };
    did.OfferService();
    Consumer consumer(d1187::DataIdentifier_HORASomeipDataBusServiceErrorValueReceived::service_name, "1");
    ASSERT_TRUE(consumer.wait_available());
    auto reply = consumer.call(kRead, no_entries());
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->code, 0);
    EXPECT_EQ(hex(reply->payload), hex(bytes("07 00000002 0102")));
    EXPECT_TRUE(capture.contains(R"("6_error_code":0},"2_data":{"1_generated_type":{"1_uint8":7,"2_vector":[1,2]}}})"));
    // The argument's trace is verbose: not written at debug.
    EXPECT_FALSE(capture.contains("Method_call_request_process"));
}

/// What a scripted `Read` or `Cancel` does.
enum class Behaviour { value, application_error, throws, broken_promise, later, no_future };

/// `setters` receives the thread of Behaviour::later, for the test to join.
template <class Output>
eb::com::Future<Output> act(Behaviour behaviour, Output value, std::vector<std::thread>& setters) {
    // Behaviour::value leaves the switch and reaches the ready future at the end; the other cases
    // throw out of the implementation or return a future that is broken, is completed later, or
    // has no shared state.
    switch (behaviour) {
        case Behaviour::value:
            break;
        case Behaviour::application_error:
            throw std::logic_error("unused");
        case Behaviour::throws:
            throw std::runtime_error("MeasurementTimezoneImpl::Cancel not implemented");
        case Behaviour::broken_promise: {
            // The promise is destroyed on return, so its future is left broken and the skeleton
            // answers kNotOk with a Method_call_request_err record.
            eb::com::Promise<Output> abandoned;
            return abandoned.get_future();
        }
        case Behaviour::later: {
            // The promise is shared with the thread so it outlives this function; the thread
            // starts at once and may set the value before or after the skeleton waits on the
            // future, and the test must join it.
            auto promise = std::make_shared<eb::com::Promise<Output>>();
            auto future = promise->get_future();
            setters.emplace_back([promise, value] { promise->set_value(value); });
            return future;
        }
        case Behaviour::no_future:
            // A default-constructed future has no shared state; the skeleton answers kNotOk and
            // traces "no result".
            return eb::com::Future<Output>();
    }
    return eb::com::make_ready_future(value);
}

struct Outcome_case {
    const char* name;
    Behaviour behaviour;
    // code is the expected return code and payload the expected reply in hex; "" means an empty
    // reply.
    std::uint8_t code;
    const char* payload;
    const char* record;  // a fragment of the trace record of the outcome
};

TEST_F(Did_test, ReadOutcomesBecomeReturnCodes) {
    using I = d1186::DataIdentifier_HORASomeipDataBusServiceNotAvailable;
    // A value answers code 0 with count 3 as 03 and dataRecord {42} as 00000001 2A; the
    // application error answers code 2 with its value 0x31 as payload; each other failure answers
    // kNotOk with an empty payload.
    const Outcome_case cases[] = {
        {"value", Behaviour::value, 0, "03 00000001 2A", R"("6_error_code":0},"2_data":{"1_generated_type")"},
        {"value set later on another thread", Behaviour::later, 0, "03 00000001 2A", R"("6_error_code":0})"},
        {"application error", Behaviour::application_error, 2, "31",
         R"("6_error_code":2},"2_data":{"1_string":"Exception: )"
         R"(DataIdentifier_HORASomeipDataBusServiceNotAvailable::UDSServiceFailed::2"}})"},
        {"implementation throws", Behaviour::throws, kNotOk, "",
         R"({"1_incident":{"1_id":"Method_call_request_exception",)"},
        {"broken promise", Behaviour::broken_promise, kNotOk, "",
         R"("1_id":"Method_call_request_err",)"},
        {"no future at all", Behaviour::no_future, kNotOk, "", R"("5_error_code":1},"2_data":{"1_string":"Exception: no result"}})"},
    };
    ScopedThreshold debug(LogLevel::kDebug);
    std::vector<std::thread> setters;
    // setters is pushed to from inside on_read, so the pushes are guarded by this mutex; the test
    // reads it only after the last call.
    std::mutex setters_mutex;
    NotAvailable did;
    did.OfferService();
    Consumer consumer(I::service_name, "1");
    ASSERT_TRUE(consumer.wait_available());
    // One offered instance serves all cases and only on_read changes; each reply is awaited before
    // the next case replaces it, so the reference to c stays valid while its call runs.
    for (const Outcome_case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture per case keeps a record of an earlier case from satisfying waitFor.
        LogCapture capture;
        did.on_read = [&c, &setters, &setters_mutex](const MetaInfo&) {
            // The application error is built here rather than in act: the future carries
            // I::UDSServiceFailed(0x31), which the skeleton turns into return code 2 with the byte
            // 0x31 as payload and an Exception record.
            if (c.behaviour == Behaviour::application_error) {
                eb::com::Promise<NotAvailable::Output> p;
                p.set_exception(std::make_exception_ptr(I::UDSServiceFailed(0x31)));
                return p.get_future();
            }
            NotAvailable::Output output;
            output.count = 3;
            output.dataRecord = {42};
            std::lock_guard<std::mutex> lock(setters_mutex);
            return act(c.behaviour, output, setters);
        };
        auto reply = consumer.call(kRead, no_entries());
        ASSERT_TRUE(reply) << "no answer";
        EXPECT_EQ(reply->code, c.code);
        EXPECT_EQ(hex(reply->payload), hex(bytes(c.payload)));
        // waitFor rather than contains, as the outcome's record may be written after the consumer
        // has the reply, for example with a value set on another thread.
        EXPECT_TRUE(capture.waitFor(c.record)) << c.record;
    }
    // Every thread of Behaviour::later is joined before setters is destroyed; destroying a
    // joinable std::thread would end the program.
    for (std::thread& t : setters) t.join();
}

TEST_F(Did_test, CancelIsAnsweredEmptyOrWithNotOkWhenItThrows) {
    ScopedThreshold debug(LogLevel::kDebug);
    LogCapture capture;
    Timezone timezone;
    Implausible implausible;
    // The implementation throws instead of returning a failed future.
    timezone.on_cancel = [](const MetaInfo&) -> eb::com::Future<void> {
        throw std::runtime_error("MeasurementTimezoneImpl::Cancel not implemented");
    };
    timezone.OfferService();
    implausible.OfferService();
    Consumer tz(d0447::DataIdentifier_Timezone::service_name, "1");
    Consumer im(d1188::DataIdentifier_HORASomeipDataBusServiceImplausible::service_name, "1");
    ASSERT_TRUE(tz.wait_available());
    ASSERT_TRUE(im.wait_available());

    // Implausible keeps the default on_cancel, a ready void future: code 0, no payload, and method
    // id 0 in its records.
    auto answered = im.call(kCancel, no_entries());
    ASSERT_TRUE(answered);
    EXPECT_EQ(answered->code, 0);
    EXPECT_TRUE(answered->payload.empty());
    EXPECT_TRUE(capture.contains(R"("4_method_id":0,)"));
    // The leading and trailing .* let the pattern match the whole record; a void answer's response
    // record ends after its error code, with no data part.
    EXPECT_EQ(matching(capture, R"(.*"Method_call_response_tx".*"4_method_id":0,"5_method_call_id":\d+,"6_error_code":0\}\})"),
              1u);

    // The throw is caught by the skeleton: the caller gets kNotOk at once, and an exception record
    // with method id 0 is traced.
    auto refused = tz.call(kCancel, no_entries());
    ASSERT_TRUE(refused) << "the caller is answered, not left to its time-out";
    EXPECT_EQ(refused->code, kNotOk);
    EXPECT_TRUE(refused->payload.empty());
    EXPECT_TRUE(capture.contains(R"({"1_incident":{"1_id":"Method_call_request_exception",)" + kTimezoneIds +
                                 R"(,"4_method_id":0}})"));
    // The service keeps answering.
    auto read = tz.call(kRead, no_entries());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->code, 0);
}

TEST_F(Did_test, UndecodableArgumentIsRefusedWithoutCallingTheImplementation) {
    ScopedThreshold verbose(LogLevel::kVerbose);
    LogCapture capture;
    ErrorValue did;
    did.OfferService();
    Consumer consumer(d1187::DataIdentifier_HORASomeipDataBusServiceErrorValueReceived::service_name, "1");
    ASSERT_TRUE(consumer.wait_available());
    for (std::uint16_t method : {kCancel, kRead}) {
        // The map claims 9 bytes, but "a" takes 4+1 and the 4-byte length of "bc" ends at byte 9,
        // so its 2 characters lie beyond the record and decoding fails.
        auto reply = consumer.call(method, bytes("00000009 00000001 61 00000002 6263"));
        ASSERT_TRUE(reply);
        // An undecodable argument is answered 0x80 with no payload, the implementation is never
        // called, and one record per method is traced, two in all.
        EXPECT_EQ(reply->code, 0x80);
        EXPECT_TRUE(reply->payload.empty());
    }
    EXPECT_EQ(did.calls.load(), 0);
    EXPECT_EQ(capture.count(R"("2_data":{"1_string":"Violation of [PRS_SOMEIP_00900]: Record length given by sender is too small.)"),
              2u);
}

TEST_F(Did_test, BelowDebugTheAnswerIsTheSameAndNothingIsTraced) {
    ScopedThreshold info(LogLevel::kInfo);
    Timezone did;
    did.OfferService();
    Consumer consumer(d0447::DataIdentifier_Timezone::service_name, "1");
    ASSERT_TRUE(consumer.wait_available());
    // The capture starts after the instance has been found, so only the call's own records could
    // appear; at info a successful call writes none.
    LogCapture capture;
    auto reply = consumer.call(kRead, no_entries());
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->code, 0);
    // The default output is still 13 bytes: a 4-byte length and 9 bytes of dataRecord.
    EXPECT_EQ(reply->payload.size(), 13u);
    EXPECT_TRUE(capture.texts("ACOM").empty());
}

TEST_F(Did_test, WithdrawnInstanceGetsNoCallsUntilOfferedAgain) {
    Implausible did;
    Consumer consumer(d1188::DataIdentifier_HORASomeipDataBusServiceImplausible::service_name, "1");
    did.OfferService();
    ASSERT_TRUE(consumer.wait_available());
    ASSERT_TRUE(consumer.call(kRead, no_entries()));
    EXPECT_EQ(did.calls.load(), 1);

    did.StopOfferService();
    // With the offer withdrawn the call may time out after 500 ms or be answered 0xFF; either is
    // accepted, but the implementation must not be reached.
    auto refused = consumer.call(kRead, no_entries(), std::chrono::milliseconds(500));
    if (refused) {
        EXPECT_EQ(refused->code, 0xFF);
    }
    EXPECT_EQ(did.calls.load(), 1);

    did.OfferService();
    // After the new offer the same consumer waits for the instance again, then reaches the
    // implementation, which counts its second call.
    ASSERT_TRUE(consumer.wait_available());
    auto again = consumer.call(kRead, no_entries());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->code, 0);
    EXPECT_EQ(did.calls.load(), 2);
}

TEST_F(Did_test, TwoReadsRunAtTheSameTime) {
    using ac::com::runtime::testing::eventually;
    NotAvailable did;
    std::atomic<int> inside{0};
    // Each read waits for the other to enter; if the two were processed one at a time, the first
    // would wait until eventually gives up and this expectation would fail, though both replies
    // would still be code 0.
    did.on_read = [&](const MetaInfo&) {
        ++inside;
        // Neither answers before the other has started.
        EXPECT_TRUE(eventually([&] { return inside.load() >= 2; }));
        return eb::com::make_ready_future(NotAvailable::Output{});
    };
    did.OfferService();
    Consumer first(d1186::DataIdentifier_HORASomeipDataBusServiceNotAvailable::service_name, "1");
    Consumer second(d1186::DataIdentifier_HORASomeipDataBusServiceNotAvailable::service_name, "1");
    ASSERT_TRUE(first.wait_available());
    ASSERT_TRUE(second.wait_available());
    // std::launch::async runs each call on its own thread, so both requests are in flight
    // together.
    auto a = std::async(std::launch::async, [&] { return first.call(kRead, no_entries()); });
    auto b = std::async(std::launch::async, [&] { return second.call(kRead, no_entries()); });
    auto ra = a.get();
    auto rb = b.get();
    ASSERT_TRUE(ra);
    ASSERT_TRUE(rb);
    EXPECT_EQ(ra->code, 0);
    EXPECT_EQ(rb->code, 0);
}

TEST_F(Did_test, RefusedInstanceFailsConstructionWithAFatalTrace) {
    ScopedThreshold info(LogLevel::kInfo);
    LogCapture capture;
    // An empty instance id is refused by the skeleton's constructor, which throws and traces the
    // refused id even at info threshold.
    EXPECT_THROW(Timezone(""), ac::com::Invalid_argument_exception);
    EXPECT_TRUE(capture.contains(
        R"({"1_incident":{"1_id":"Service_instantiation_error","2_instance_id":{"1_id":"Instance_id","2_string":""}},"2_data":{"1_string":)"));
}

TEST_F(Did_test, RequestWithoutReplyFunctionIsTracedAndDropped) {
    ScopedThreshold error(LogLevel::kError);
    LogCapture capture;
    using Cancel = d0447::DataIdentifier_Timezone::Cancel;
    // A port and dispatcher are built by hand so the method's handler can be called directly,
    // without a consumer and its reply function.
    ac::com::cpp_binding::skeleton::Pport port(d0447::DataIdentifier_Timezone::service_name,
                                               eb::com::runtime::Instance_id("1"), {0, 2});
    auto dispatcher = std::make_shared<ac::com::cpp_binding::skeleton::Method_dispatcher>(
        port, ac::com::cpp_binding::skeleton::make_method_processor(
                  ac::com::cpp_binding::Method_call_processing_mode::event,
                  ac::com::runtime::Component_singleton::get_thread_pool_factory().get_thread_pool(1)));
    int called = 0;
    ac::com::cpp_binding::skeleton::Method_impl<Cancel, false, void(MetaInfo)> method(
        *dispatcher, [&](const MetaInfo&) {
            ++called;
            eb::com::Promise<void> p;
            p.set_value();
            return p.get_future();
        });
    // Call id 5 arrives with a null reply function: the implementation is not called, and an error
    // record with error code 10 and method id 0 is traced at error threshold or above.
    method.method_call_handler(5, nullptr, eb::com::runtime::make_payload(no_entries()));
    EXPECT_EQ(called, 0);
    EXPECT_TRUE(capture.contains(R"({"1_incident":{"1_id":"Method_call_request_err",)" + kTimezoneIds +
                                 R"(,"4_method_id":0,"5_error_code":10}})"));
}

}  // namespace
}  // namespace didtest
