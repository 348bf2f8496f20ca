// Construction, offer checks and notifications of the Time skeleton.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ac/com/cpp_binding/skeleton/Field_accessors.h"
#include "ac/com/exceptions.h"
#include "ac/com/runtime/skeleton_testing.h"
#include "ara/log/testing.h"
#include "skeleton_test_support.h"

namespace skeltest {
namespace {

using ara::log::LogLevel;
using ara::log::testing::LogCapture;
using ara::log::testing::ScopedThreshold;
using ::testing::HasSubstr;

// The runtime refuses both instances. The Skeleton constructor traces exactly one fatal
// Service_instantiation_error and rethrows the same exception.
TEST_F(Skeleton_test, RefusedInstanceIsTracedOnceAndRethrown) {
    for (const char* instance : {"", "*"}) {
        SCOPED_TRACE(instance);
        LogCapture capture;
        // The temporary is built inside EXPECT_THROW, so the catch, trace and rethrow path runs
        // once per instance.
        EXPECT_THROW(TimeSkeleton(eb::com::runtime::Instance_id(instance),
                                  ac::com::cpp_binding::Method_call_processing_mode::event),
                     ac::com::Invalid_argument_exception);
        auto records = capture.records();
        ASSERT_EQ(capture.count("Service_instantiation_error"), 1u);
        for (const auto& r : records) {
            if (r.text.find("Service_instantiation_error") != std::string::npos) {
                EXPECT_EQ(r.level, LogLevel::kFatal);
                // Only the shape of the data key is matched, so one check serves both instances.
                EXPECT_THAT(r.text, HasSubstr("\"2_data\":{\"1_string\":"));
            }
        }
    }
}

TEST_F(Skeleton_test, ConstructionIsTracedAndOffersNothing) {
    // The threshold is lowered to info so the construction record reaches the capture.
    ScopedThreshold info(LogLevel::kInfo);
    LogCapture capture;
    // Construction alone traces the service and instance ids but must not offer.
    make_skeleton();
    EXPECT_TRUE(capture.contains(
        R"({"1_incident":{"1_id":"Service_skeleton_constructed","2_service_id":{"1_id":"Service_id","string":"krg::services::time::Time"},"3_instance_id":{"1_id":"Instance_id","2_string":"Time_ProvidedSomeipServiceInstance"},"4_struct4bytes":"1","5_utf8simple":"1"}})"));
    EXPECT_FALSE(service_offered());
}

// Each row leaves out one preparation step. error holds the exact Illegal_state_exception text
// that is expected.
struct Offer_case {
    const char* name;
    bool update_settings;
    bool update_times;
    bool set_handlers;
    const char* error;  // nullptr: the offer succeeds
};

// An offer needs registered set handlers, and without a get handler each field needs one update. A
// missing store names its field's Method_id: 0 for settings, 2 for times.
TEST_F(Skeleton_test, OfferChecksRefuseAnUnpreparedService) {
    const Offer_case cases[] = {
        {"prepared", true, true, true, nullptr},
        {"no set handlers", true, true, false, "Set handler enabled but not configured"},
        {"times never stored", true, false, true,
         "Get handler enabled but not configured and Update not called; Method_id=2"},
        {"settings never stored", false, true, true,
         "Get handler enabled but not configured and Update not called; Method_id=0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets a fresh skeleton. The reset at the end of the row drops it before the next
        // one.
        TimeSkeleton& s = make_skeleton();
        if (c.update_settings) s.timeSettings.update({});
        if (c.update_times) s.times.update({});
        if (c.set_handlers) {
            s.times.register_set_handler([](const Times& v) { return eb::com::make_ready_future(v); });
            s.timeSettings.register_set_handler([](const Settings& v) { return eb::com::make_ready_future(v); });
        }
        if (c.error == nullptr) {
            EXPECT_NO_THROW(s.offer_service());
            EXPECT_TRUE(service_offered());
            s.stop_offer_service();
        } else {
            try {
                s.offer_service();
                ADD_FAILURE() << "offer accepted";
            } catch (const ac::com::Illegal_state_exception& e) {
                // EXPECT_STREQ compares the message text exactly.
                EXPECT_STREQ(e.what(), c.error);
            }
            EXPECT_FALSE(service_offered());
            // Nothing was started: requests find no service.
            EXPECT_EQ(call(kGetTimes, {}).code, 0xFF);
        }
        // Both paths leave nothing offered before the skeleton goes.
        EXPECT_FALSE(service_offered());
        skeleton.reset();
    }
}

// Until a serialization type is configured for the event, updates send nothing. After type 0 is
// set for times only, one times update traces one Event_update_tx, and a settings update traces
// none.
TEST_F(Skeleton_test, StoresAreSentOnlyOnceSerializationTypeZeroIsConfigured) {
    ScopedThreshold debug(LogLevel::kDebug);
    make_skeleton();
    prepare();
    LogCapture capture;
    skeleton->times.update(times_of(1));
    EXPECT_EQ(capture.count("Event_update_tx"), 0u) << "sent before serialization was configured";

    // Only kTimesEvent gets a type list; timeSettings keeps none.
    ASSERT_TRUE(ac::com::runtime::testing::set_serialization_types(kService, kInstance, kTimesEvent, {0}));
    skeleton->times.update(times_of(2));
    EXPECT_EQ(capture.count(R"({"1_incident":{"1_id":"Event_update_tx","2_Event_id":1},"2_data":{"1_vector":[)"),
              1u);
    skeleton->timeSettings.update(settings_of(60));
    EXPECT_EQ(capture.count("Event_update_tx"), 1u) << "timeSettings has its own types";
}

// Every update notifies, even an unchanged one. With the type list {0, 7, 0}, one update yields
// two more samples, 3 to 5, both carrying the same encoding.
TEST_F(Skeleton_test, EveryStoreNotifiesOncePerConfiguredType) {
    offer({}, times_of(1));
    // The first sample, got[0], is the value held when the subscription was made, times_of(1).
    Subscription& times = subscribe_offered(kTimesEvent);

    skeleton->times.update(times_of(2));
    skeleton->times.update(times_of(2));  // unchanged value: sent again
    auto got = times.wait_for(3);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(decode<krg::services::time::datatypes::DT_times_struct>(got[1]), times_of(2));
    EXPECT_EQ(got[2], got[1]);

    ASSERT_TRUE(ac::com::runtime::testing::set_serialization_types(kService, kInstance, kTimesEvent, {0, 7, 0}));
    skeleton->times.update(times_of(3));
    got = times.wait_for(5);
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[3], encode(times_of(3)));
    EXPECT_EQ(got[4], encode(times_of(3)));
}

// An update request answers only its requester with the stored settings. This is traced as
// Event_update_tx_unicast, with no broadcast record.
TEST_F(Skeleton_test, UpdateRequestSendsTheStoredValueAsUnicast) {
    ScopedThreshold debug(LogLevel::kDebug);
    offer(settings_of(120), times_of(42));
    Subscription& settings = subscribe_offered(kSettingsEvent);
    LogCapture capture;
    ASSERT_TRUE(ac::com::runtime::testing::request_event_update(kService, kInstance, kSettingsEvent));
    auto got = settings.wait_for(2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1], encode(settings_of(120)));
    EXPECT_EQ(capture.count(R"({"1_incident":{"1_id":"Event_update_tx_unicast","2_Event_id":0})"), 1u);
    EXPECT_EQ(capture.count(R"("1_id":"Event_update_tx",)"), 0u);
}

TEST_F(Skeleton_test, UnfilledBufferReadsAsTheEmptyValue) {
    // An update request may come before the first store: it sends an empty
    // array instead of reading a value that was never constructed.
    ScopedThreshold debug(LogLevel::kDebug);
    make_skeleton();
    LogCapture capture;
    // Without a configured type the update request would send nothing and trace nothing.
    ASSERT_TRUE(ac::com::runtime::testing::set_serialization_types(kService, kInstance, kTimesEvent, {0}));
    ASSERT_TRUE(ac::com::runtime::testing::request_event_update(kService, kInstance, kTimesEvent));
    EXPECT_TRUE(capture.contains(R"({"1_incident":{"1_id":"Event_update_tx_unicast","2_Event_id":1},"2_data":{"1_vector":[]}})"));

    // The internal get of a buffer that never received a value.
    ac::com::cpp_binding::skeleton::Field_buffer<Times> buffer;
    EXPECT_FALSE(buffer.has_value());
    ac::com::cpp_binding::skeleton::Pport port(kService, eb::com::runtime::Instance_id("other"), {2, 4});
    // internal_get answers from the buffer. For a buffer that was never filled it returns an
    // already ready future holding an empty array.
    auto value = ac::com::cpp_binding::skeleton::detail::internal_get<krg::services::time::Time::times>(port, {}, buffer);
    ASSERT_TRUE(value.is_ready());
    EXPECT_TRUE(value.get().empty());
}

// Subscriptions made before the offer wait. offer_service then sends each one the value that
// prepare stored.
TEST_F(Skeleton_test, SubscribersWaitingForTheOfferGetTheCurrentValue) {
    make_skeleton();
    prepare(settings_of(-30), times_of(7));
    Subscription& times = subscribe(kTimesEvent);
    Subscription& settings = subscribe(kSettingsEvent);
    skeleton->offer_service();
    EXPECT_EQ(times.wait_for(1).at(0), encode(times_of(7)));
    EXPECT_EQ(settings.wait_for(1).at(0), encode(settings_of(-30)));
}

}  // namespace
}  // namespace skeltest
