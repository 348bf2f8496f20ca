// Trace records of binding traffic: exact texts, levels and gating.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "ac/com/cpp_binding/log/incidents.h"
#include "ac/com/json/serialization/Serialization_helper.h"
#include "ac/com/log/target/Dlt.h"
#include "ara/log/testing.h"
#include "krg/services/time/datatypes/DT_timeSettings_struct.h"
#include "krg/services/time/datatypes/DT_times_struct.h"
#include "krg/services/timemastersynch/datatypes/DT_time_struct.h"
#include "krg/services/verifyauthentictime/datatypes/DT_atResponse_struct.h"
#include "lokk/interfaces/typeidaccess/TypeIdAccess.h"

namespace {

namespace inc = ac::com::cpp_binding::log::incidents;
using ac::com::cpp_binding::Service_info;
using ac::com::json::serialization::detail::Serialization_helper;
using ara::log::LogLevel;
namespace ts = krg::services::time::datatypes;

// The service used by most cases; kTimeS is the JSON text its service and instance ids serialize
// to, spliced into the expected records.
const Service_info kTime{"krg::services::time::Time", "1"};
const std::string kTimeS =
    R"("2_service_id":{"1_id":"Service_id","string":"krg::services::time::Time"},)"
    R"("3_instance_id":{"1_id":"Instance_id","2_string":"1"})";

// A single default-constructed struct: each of its seven members appears with wire type, data id
// and a null optional. Data ids run 0 to 6 while the key prefixes run 1 to 7.
TEST(TraceRecord, AllAbsentTimesNotification) {
    EXPECT_EQ(Serialization_helper::serialize(inc::Event_update_tx{1}, std::vector<ts::DT_times_struct>(1)),
              R"({"1_incident":{"1_id":"Event_update_tx","2_Event_id":1},"2_data":{"1_vector":[{)"
              R"("1_1WireType":2,"1_2DataID":0,"1_3optional":null,"2_1WireType":7,"2_2DataID":1,"2_3optional":null,)"
              R"("3_1WireType":3,"3_2DataID":2,"3_3optional":null,"4_1WireType":7,"4_2DataID":3,"4_3optional":null,)"
              R"("5_1WireType":3,"5_2DataID":4,"5_3optional":null,"6_1WireType":2,"6_2DataID":5,"6_3optional":null,)"
              R"("7_1WireType":2,"7_2DataID":6,"7_3optional":null}]}})");
}

// Keys sort as text, so "10_" and "11_" come before "1_" and "2_". Setting type to 2 and
// pltOffsetNanoSeconds to 5 shows which keys carry them: member 1 holds 2 and member 11 holds 5.
TEST(TraceRecord, KeysOfTenthAndLaterMembersSortBeforeTheFirst) {
    krg::services::timemastersynch::datatypes::DT_time_struct record;
    record.type = static_cast<krg::services::timemastersynch::datatypes::DT_TimemasterSynch_time_type>(2);
    record.pltOffsetNanoSeconds = 5;
    const std::string text = Serialization_helper::serialize(
        inc::Event_update_rx{{"krg::services::timemastersynch::TimemasterSynch", "7"}, 2},
        std::vector<decltype(record)>{record});
    const std::string expectedStart =
        R"({"1_incident":{"1_id":"Event_update_rx","2_service_id":{"1_id":"Service_id","string":)"
        R"("krg::services::timemastersynch::TimemasterSynch"},"3_instance_id":{"1_id":"Instance_id","2_string":"7"},)"
        R"("4_event_id":2},"2_data":{"1_vector":[{"10_1WireType":2,"10_2DataID":9,"10_3optional":null,)"
        R"("11_1WireType":2,"11_2DataID":10,"11_3optional":5,"1_1WireType":2,"1_2DataID":0,"1_3optional":2,)"
        R"("2_1WireType":2,"2_2DataID":1,"2_3optional":null,)";
    // Only the start of the text is compared, up to member 2.
    EXPECT_EQ(text.substr(0, expectedStart.size()), expectedStart);
}

// One table covers each value form: byte arrays as number lists, bool as true, an enumeration
// forced to 0xFFFFFFFF printed as 4294967295, and a negative signed value. It also covers byte
// vectors, an empty vector, non-ASCII string bytes copied unchanged, and the uint64 maximum
// printed in full.
TEST(TraceRecord, MemberValueForms) {
    ts::DT_timeSettings_struct settings;
    settings.id = std::array<std::uint8_t, 16>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 255};
    settings.dstActive = true;
    settings.timeMode = static_cast<ts::DT_Time_timeSettings_timeMode>(0xFFFFFFFFu);
    settings.timeZoneOffset = -90;
    krg::services::verifyauthentictime::datatypes::DT_atResponse_struct response;
    response.kapsPackage = std::vector<std::uint8_t>{0x41, 0xFF};
    ts::DT_times_struct times;
    times.date = "31.01.2024 \xC3\xA4";  // non-ASCII stays as it is
    times.pltOffset = 18446744073709551615ull;

    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    // Method call arguments serialize as a tuple under 1_undefined_type, hence the double brackets
    // in the Set case. A single plain argument gets its own type key such as 1_uint16, a generated
    // output type is nested under 1_generated_type, and each extra argument gets the next numbered
    // key, 1_string then 2_string.
    const Case cases[] = {
        {"array, bool, enumeration, signed",
         Serialization_helper::serialize(inc::Event_update_tx{0}, std::vector<ts::DT_timeSettings_struct>{settings}),
         R"({"1_incident":{"1_id":"Event_update_tx","2_Event_id":0},"2_data":{"1_vector":[{)"
         R"("1_1WireType":7,"1_2DataID":0,"1_3optional":[0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,255],)"
         R"("2_1WireType":0,"2_2DataID":1,"2_3optional":true,"3_1WireType":2,"3_2DataID":2,"3_3optional":4294967295,)"
         R"("4_1WireType":2,"4_2DataID":3,"4_3optional":-90}]}})"},
        {"byte vector",
         Serialization_helper::serialize(inc::Event_update_rx{kTime, 0},
                                         std::vector<decltype(response)>{response}),
         R"({"1_incident":{"1_id":"Event_update_rx",)" + kTimeS +
             R"(,"4_event_id":0},"2_data":{"1_vector":[{"1_1WireType":2,"1_2DataID":0,"1_3optional":null,)"
             R"("2_1WireType":7,"2_2DataID":1,"2_3optional":[65,255]}]}})"},
        {"empty array", Serialization_helper::serialize(inc::Event_update_tx{1}, std::vector<ts::DT_times_struct>{}),
         R"({"1_incident":{"1_id":"Event_update_tx","2_Event_id":1},"2_data":{"1_vector":[]}})"},
        {"Set request: the argument tuple",
         Serialization_helper::serialize(inc::Method_call_request_process{kTime, 3, 17},
                                         std::make_tuple(std::vector<ts::DT_times_struct>{times})),
         R"({"1_incident":{"1_id":"Method_call_request_process",)" + kTimeS +
             R"(,"4_method_id":3,"5_method_call_id":17},"2_data":{"1_undefined_type":[[{)"
             R"("1_1WireType":2,"1_2DataID":0,"1_3optional":null,)"
             "\"2_1WireType\":7,\"2_2DataID\":1,\"2_3optional\":\"31.01.2024 \xC3\xA4\","
             R"("3_1WireType":3,"3_2DataID":2,"3_3optional":18446744073709551615,)"
             R"("4_1WireType":7,"4_2DataID":3,"4_3optional":null,"5_1WireType":3,"5_2DataID":4,"5_3optional":null,)"
             R"("6_1WireType":2,"6_2DataID":5,"6_3optional":null,"7_1WireType":2,"7_2DataID":6,"7_3optional":null}]]}})"},
        {"certificate request",
         Serialization_helper::serialize(inc::Method_call_request_tx{kTime, 0}, std::uint16_t{12}),
         R"({"1_incident":{"1_id":"Method_call_request_tx",)" + kTimeS +
             R"(,"4_method_id":0},"2_data":{"1_uint16":12}})"},
        {"certificate reply",
         Serialization_helper::serialize(inc::Method_call_response_rx{kTime, 0, 0},
                                         lokk::interfaces::typeidaccess::TypeIdAccess::GetCertificate::Output{{1, 2}}),
         R"({"1_incident":{"1_id":"Method_call_response_rx",)" + kTimeS +
             R"(,"4_method_id":0,"5_error_code":0},"2_data":{"1_generated_type":{"1_vector":[1,2]}}})"},
        {"error text and counter over two arguments",
         Serialization_helper::serialize(inc::Method_call_response_rx{kTime, 0, 23}, "Exception: ",
                                         std::string("TypeIdAccess::LOKK_ERROR_BUSY::23")),
         R"({"1_incident":{"1_id":"Method_call_response_rx",)" + kTimeS +
             R"(,"4_method_id":0,"5_error_code":23},"2_data":{"1_string":"Exception: ",)"
             R"("2_string":"TypeIdAccess::LOKK_ERROR_BUSY::23"}})"},
    };
    // The case name is traced so a mismatch shows which form failed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.text, c.expected);
    }
}

// A minimal handle whose to_json reuses service_handle_json, so Find_service_result can carry a
// vector of handles in its data.
struct Handle {
    Service_info info;
};
void to_json(nlohmann::json& j, const Handle& h) { j = ac::com::cpp_binding::log::service_handle_json(h.info); }

// Each case pairs the serialized text of one incident with its declared level. Texts and levels
// are checked together in one loop.
TEST(TraceRecord, IncidentKindsAndLevels) {
    struct Case {
        std::string text;
        LogLevel level;
        std::string expected;
    };
    // rec wraps an incident that has no data; s opens an incident object with its id and kTime's
    // service and instance ids, left unclosed for extra fields.
    auto rec = [](const std::string& incident) { return R"({"1_incident":)" + incident + "}"; };
    auto s = [](const char* name) { return std::string(R"({"1_id":")") + name + "\"," + kTimeS; };
    // Cases with data, such as Service_instantiation_error, Find_service_result and
    // Event_deserialize_exception, spell out the "2_data" part. Event_update_tx_unicast has no
    // service ids, and Event_state_handler_exception uses "-" for both ids.
    const Case cases[] = {
        {Serialization_helper::serialize(inc::Service_instantiation_error{"Time_ProvidedSomeipServiceInstance"},
                                         "refused"),
         inc::Service_instantiation_error::level,
         R"({"1_incident":{"1_id":"Service_instantiation_error","2_instance_id":{"1_id":"Instance_id",)"
         R"("2_string":"Time_ProvidedSomeipServiceInstance"}},"2_data":{"1_string":"refused"}})"},
        {Serialization_helper::serialize(inc::Service_skeleton_constructed{kTime}),
         inc::Service_skeleton_constructed::level,
         rec(s("Service_skeleton_constructed") + R"(,"4_struct4bytes":"1","5_utf8simple":"1"})")},
        {Serialization_helper::serialize(inc::Service_proxy_constructed{kTime}), LogLevel::kInfo,
         rec(s("Service_proxy_constructed") + R"(,"4_struct4bytes":"1","5_utf8simple":"1"})")},
        {Serialization_helper::serialize(inc::Offer_service{kTime}), inc::Offer_service::level,
         rec(s("Offer_service") + "}")},
        {Serialization_helper::serialize(inc::Stop_offer_service{kTime}), inc::Stop_offer_service::level,
         rec(s("Stop_offer_service") + "}")},
        {Serialization_helper::serialize(inc::Event_update_tx_unicast{0}), inc::Event_update_tx_unicast::level,
         rec(R"({"1_id":"Event_update_tx_unicast","2_Event_id":0})")},
        {Serialization_helper::serialize(inc::Event_request_update_err{kTime, 1}),
         inc::Event_request_update_err::level, rec(s("Event_request_update_err") + R"(,"4_event_id":1})")},
        {Serialization_helper::serialize(inc::Method_call_request_err{kTime, 3, 10}),
         inc::Method_call_request_err::level,
         rec(s("Method_call_request_err") + R"(,"4_method_id":3,"5_error_code":10})")},
        {Serialization_helper::serialize(inc::Method_call_request_exception{kTime, 1}),
         inc::Method_call_request_exception::level, rec(s("Method_call_request_exception") + R"(,"4_method_id":1})")},
        {Serialization_helper::serialize(inc::Method_call_response_tx{kTime, 2, 9, 0}),
         inc::Method_call_response_tx::level,
         rec(s("Method_call_response_tx") + R"(,"4_method_id":2,"5_method_call_id":9,"6_error_code":0})")},
        {Serialization_helper::serialize(inc::Field_get_handler_exception{kTime, 0}),
         inc::Field_get_handler_exception::level, rec(s("Field_get_handler_exception") + R"(,"4_event_id":0})")},
        {Serialization_helper::serialize(inc::Field_set_handler_exception{kTime, 0}),
         inc::Field_set_handler_exception::level, rec(s("Field_set_handler_exception") + R"(,"4_event_id":0})")},
        {Serialization_helper::serialize(inc::Find_service_result{kTime}, std::vector<Handle>{{kTime}}),
         inc::Find_service_result::level,
         R"({"1_incident":)" + s("Find_service_result") +
             R"(},"2_data":{"1_vector":[{"1_id":"Service_handle",)" + kTimeS + "}]}}"},
        {Serialization_helper::serialize(inc::Find_service_handler_performance{kTime, 612}),
         inc::Find_service_handler_performance::level,
         rec(s("Find_service_handler_performance") + R"(,"4_time":612})")},
        {Serialization_helper::serialize(inc::Find_service_handler_exception{kTime}),
         inc::Find_service_handler_exception::level, rec(s("Find_service_handler_exception") + "}")},
        {Serialization_helper::serialize(inc::Field_subscribe{kTime, 2}), inc::Field_subscribe::level,
         rec(s("Field_subscribe") + R"(,"4_event_id":2})")},
        {Serialization_helper::serialize(inc::Field_unsubscribe{kTime, 2}), inc::Field_unsubscribe::level,
         rec(s("Field_unsubscribe") + R"(,"4_event_id":2})")},
        {Serialization_helper::serialize(inc::Event_subscribe_with_cache_size_zero{kTime, 2}),
         inc::Event_subscribe_with_cache_size_zero::level,
         rec(s("Event_subscribe_with_cache_size_zero") + R"(,"4_event_id":2})")},
        {Serialization_helper::serialize(inc::Event_subscribe_with_cache_size_bigger_than_queue_length{kTime, 2}),
         inc::Event_subscribe_with_cache_size_bigger_than_queue_length::level,
         rec(s("Event_subscribe_with_cache_size_bigger_than_queue_length") + R"(,"4_event_id":2})")},
        {Serialization_helper::serialize(inc::Event_state_handler_exception{{"-", "-"}, 2}),
         inc::Event_state_handler_exception::level,
         R"({"1_incident":{"1_id":"Event_state_handler_exception","2_service_id":{"1_id":"Service_id",)"
         R"("string":"-"},"3_instance_id":{"1_id":"Instance_id","2_string":"-"},"4_event_id":2}})"},
        {Serialization_helper::serialize(inc::Event_deserialize_exception{kTime, 7}, std::string("bad")),
         inc::Event_deserialize_exception::level,
         R"({"1_incident":)" + s("Event_deserialize_exception") + R"(,"4_event_id":7},"2_data":{"1_string":"bad"}})"},
        {Serialization_helper::serialize(inc::Event_receive_handler{kTime, 2}), inc::Event_receive_handler::level,
         rec(s("Event_receive_handler") + R"(,"4_event_id":2})")},
        {Serialization_helper::serialize(inc::Event_receive_handler_performance{kTime, 2, 300}),
         inc::Event_receive_handler_performance::level,
         rec(s("Event_receive_handler_performance") + R"(,"4_event_id":2,"5_time":300})")},
        {Serialization_helper::serialize(inc::Event_receive_handler_exception{kTime, 2}),
         inc::Event_receive_handler_exception::level, rec(s("Event_receive_handler_exception") + R"(,"4_event_id":2})")},
        {Serialization_helper::serialize(inc::Method_call_request_cancelled{kTime, 0}),
         inc::Method_call_request_cancelled::level, rec(s("Method_call_request_cancelled") + R"(,"4_method_id":0})")},
        {Serialization_helper::serialize(inc::Method_call_deserializer_exception{kTime, 0, 0}),
         inc::Method_call_deserializer_exception::level,
         rec(s("Method_call_deserializer_exception") + R"(,"4_method_id":0,"5_error_code":0})")},
        {Serialization_helper::serialize(inc::Method_call_response_invalid_code{kTime, 0, 2}),
         inc::Method_call_response_invalid_code::level,
         rec(s("Method_call_response_invalid_code") + R"(,"4_method_id":0,"5_error_code":2})")},
    };
    // Levels in the same order as the cases above; adding a case means adding its level at the
    // same position.
    const LogLevel expectedLevels[] = {
        LogLevel::kFatal, LogLevel::kInfo,  LogLevel::kInfo,  LogLevel::kInfo,  LogLevel::kInfo,  LogLevel::kDebug,
        LogLevel::kError, LogLevel::kError, LogLevel::kFatal, LogLevel::kDebug, LogLevel::kFatal, LogLevel::kFatal,
        LogLevel::kInfo,  LogLevel::kWarn,  LogLevel::kFatal, LogLevel::kInfo,  LogLevel::kInfo,  LogLevel::kError,
        LogLevel::kError, LogLevel::kFatal, LogLevel::kError, LogLevel::kDebug, LogLevel::kWarn,  LogLevel::kFatal,
        LogLevel::kInfo,  LogLevel::kError, LogLevel::kError,
    };
    // Only guards that both arrays have the same count; it cannot catch a level placed at the
    // wrong position.
    static_assert(sizeof(cases) / sizeof(cases[0]) == sizeof(expectedLevels) / sizeof(expectedLevels[0]), "");
    for (std::size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        SCOPED_TRACE(cases[i].expected);
        EXPECT_EQ(cases[i].text, cases[i].expected);
        EXPECT_EQ(cases[i].level, expectedLevels[i]);
    }
    // Levels of incidents that appear in the other tests but not in the table above.
    EXPECT_EQ(inc::Method_call_request_process::level, LogLevel::kVerbose);
    EXPECT_EQ(inc::Event_update_rx::level, LogLevel::kDebug);
    EXPECT_EQ(inc::Method_call_request_tx::level, LogLevel::kDebug);
    EXPECT_EQ(inc::Method_call_response_rx::level, LogLevel::kDebug);
    EXPECT_EQ(inc::Event_update_tx::level, LogLevel::kDebug);
}

}  // namespace
