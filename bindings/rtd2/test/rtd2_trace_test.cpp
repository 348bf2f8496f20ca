// Trace records of received time-zone samples: exact texts, key order
// included.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ac/com/cpp_binding/log/incidents.h"
#include "ac/com/json/serialization/Serialization_helper.h"
#include "krg/services/rtd2/datatypes/DT_timezoneInformation_struct.h"
#include "rtd2_samples.h"

namespace {

namespace dt = krg::services::rtd2::datatypes;
namespace inc = ac::com::cpp_binding::log::incidents;
using ac::com::json::serialization::detail::Serialization_helper;
using Sample = std::vector<dt::DT_timezoneInformation_struct>;

// This is the fixed start of every record: the incident names event 7 of instance nav, and the
// data part opens its vector key. Each case adds its array and the closing braces, and the numeric
// key prefixes fix the key order.
const std::string kIncident =
    R"({"1_incident":{"1_id":"Event_update_rx","2_service_id":{"1_id":"Service_id","string":"krg::services::rtd2::Rtd2"},)"
    R"("3_instance_id":{"1_id":"Instance_id","2_string":"nav"},"4_event_id":7},"2_data":{"1_vector":)";

// The incident is serialized together with the sample, which gives the text compared below.
std::string record(const Sample& sample) {
    return Serialization_helper::serialize(inc::Event_update_rx{{"krg::services::rtd2::Rtd2", "nav"}, 7}, sample);
}

/// The three entries of member n.
std::string m(int n, int wire_type, int data_id, const std::string& value) {
    // Each member gives three keys headed by its number, so m(4, 0, 3, "true") yields
    // "4_1WireType":0,"4_2DataID":3,"4_3optional":true. An absent member shows null as its value.
    const std::string k = "\"" + std::to_string(n);
    return k + "_1WireType\":" + std::to_string(wire_type) + "," + k + "_2DataID\":" + std::to_string(data_id) + "," +
           k + "_3optional\":" + value;
}

// The zone is present but all seven members are absent. Each member keeps its wire type and data
// id and shows null, so the zone itself is an object, not null.
const std::string kAbsentZone = "{" + m(1, 2, 0, "null") + "," + m(2, 0, 1, "null") + "," + m(3, 1, 2, "null") + "," +
                                m(4, 0, 3, "null") + "," + m(5, 0, 4, "null") + "," + m(6, 0, 5, "null") + "," +
                                m(7, 0, 6, "null") + "}";

}  // namespace

TEST(Rtd2Trace, SampleRecordsTable) {
    dt::DT_timezoneInformation_struct flag_only;
    flag_only.timezoneInformation.emplace();
    flag_only.timezoneInformation->timezoneDSTactive = true;

    dt::DT_timezoneInformation_struct zones;
    zones.timezoneInformation.emplace();
    zones.timezoneInformation->type.emplace();
    // The largest 32-bit value is printed as the unsigned 4294967295.
    zones.timezoneInformation->type->timezoneInformationType =
        dt::timezoneInformationType_timezoneInformationType{0xFFFFFFFFu};
    zones.timezoneInformation->timezoneST.emplace();
    zones.timezoneInformation->timezoneST->timezoneOffsetUtcHours = -5;
    zones.timezoneInformation->timezoneST->year = std::uint16_t{2024};
    // The DST zone is present but empty, so it shows as kAbsentZone and not as null.
    zones.timezoneInformation->timezoneDST.emplace();

    dt::DT_timezoneInformation_struct id_only;
    // The identifier shows as a list of 16 decimal numbers, and 255 is printed as is.
    id_only.id = std::array<std::uint8_t, 16>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 255};

    struct Case {
        const char* name;
        Sample sample;
        std::string data;
    };
    // Structure members show wire type 7 and are numbered from 1, while their data ids count from
    // 0.
    const Case cases[] = {
        {"empty sample", {}, "[]"},
        {"element without members", Sample(1), "[{" + m(1, 7, 0, "null") + "," + m(2, 7, 1, "null") + "}]"},
        {"daylight-saving flag only",
         {flag_only},
         "[{" + m(1, 7, 0, "null") + "," +
             m(2, 7, 1,
               "{" + m(1, 7, 0, "null") + "," + m(2, 7, 1, "null") + "," + m(3, 7, 2, "null") + "," +
                   m(4, 0, 3, "true") + "}") +
             "}]"},
        {"signed hours, year, 32-bit enumeration, present zone without members",
         {zones},
         "[{" + m(1, 7, 0, "null") + "," +
             m(2, 7, 1,
               "{" + m(1, 7, 0, "{" + m(1, 2, 0, "4294967295") + "}") + "," +
                   m(2, 7, 1,
                     "{" + m(1, 2, 0, "-5") + "," + m(2, 0, 1, "null") + "," + m(3, 1, 2, "2024") + "," +
                         m(4, 0, 3, "null") + "," + m(5, 0, 4, "null") + "," + m(6, 0, 5, "null") + "," +
                         m(7, 0, 6, "null") + "}") +
                   "," + m(3, 7, 2, kAbsentZone) + "," + m(4, 0, 3, "null") + "}") +
             "}]"},
        {"identifier as 16 numbers, two elements",
         {id_only, dt::DT_timezoneInformation_struct{}},
         "[{" + m(1, 7, 0, "[0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,255]") + "," + m(2, 7, 1, "null") + "},{" +
             m(1, 7, 0, "null") + "," + m(2, 7, 1, "null") + "}]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case shares the same prefix and closing braces, so only the data part differs
        // between them.
        EXPECT_EQ(record(c.sample), kIncident + c.data + "}}");
    }
}
