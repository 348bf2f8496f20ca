// Trace records of received time-zone samples: exact texts, key order
// included.

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "ac/com/cpp_binding/log/incidents.h"
#include "ac/com/json/serialization/Serialization_helper.h"
#include "krg/services/rtd2/datatypes/DT_timezoneInformation_struct.h"
#include "krg/services/rtd2/datatypes/map_layers.h"
#include "rtd2_samples.h"

namespace {

namespace dt = krg::services::rtd2::datatypes;
namespace inc = ac::com::cpp_binding::log::incidents;
using ac::com::json::serialization::detail::Serialization_helper;
using Sample = std::vector<dt::DT_timezoneInformation_struct>;

const std::string kIncident =
    R"({"1_incident":{"1_id":"Event_update_rx","2_service_id":{"1_id":"Service_id","string":)"
    R"("krg::services::rtd2::Rtd2"},)"
    R"("3_instance_id":{"1_id":"Instance_id","2_string":"nav"},"4_event_id":7},"2_data":{"1_vector":)";

std::string record(const Sample& sample) {
    return Serialization_helper::serialize(inc::Event_update_rx{{"krg::services::rtd2::Rtd2", "nav"}, 7}, sample);
}

/// The three entries of member n.
std::string m(int n, int wire_type, int data_id, const std::string& value) {
    const std::string k = "\"" + std::to_string(n);
    return k + "_1WireType\":" + std::to_string(wire_type) + "," + k + "_2DataID\":" + std::to_string(data_id) + "," +
           k + "_3optional\":" + value;
}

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
    zones.timezoneInformation->type->timezoneInformationType =
        dt::timezoneInformationType_timezoneInformationType{0xFFFFFFFFu};
    zones.timezoneInformation->timezoneST.emplace();
    zones.timezoneInformation->timezoneST->timezoneOffsetUtcHours = -5;
    zones.timezoneInformation->timezoneST->year = std::uint16_t{2024};
    zones.timezoneInformation->timezoneDST.emplace();

    dt::DT_timezoneInformation_struct id_only;
    id_only.id = std::array<std::uint8_t, 16>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 255};

    struct Case {
        const char* name;
        Sample sample;
        std::string data;
    };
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
        EXPECT_EQ(record(c.sample), kIncident + c.data + "}}");
    }
}

namespace {

std::string layer_record(std::uint16_t event_id, const std::string& data) {
    return R"({"1_incident":{"1_id":"Event_update_rx","2_service_id":{"1_id":"Service_id","string":)"
           R"("krg::services::rtd2::Rtd2"},"3_instance_id":{"1_id":"Instance_id","2_string":"nav"},"4_event_id":)" +
           std::to_string(event_id) + R"(},"2_data":{"1_vector":)" + data + "}}";
}

template <class T>
std::string layer_trace(std::uint16_t event_id, const std::vector<T>& sample) {
    return Serialization_helper::serialize(inc::Event_update_rx{{"krg::services::rtd2::Rtd2", "nav"}, event_id},
                                           sample);
}

}  // namespace

// Objects are ordered by key bytes: the entries of members 10 and later
// come before those of member 1, because '0' to '9' sort before '_'.
TEST(Rtd2Trace, LinkWithNineteenMembersInKeyOrder) {
    dt::DT_link link;
    link.laneCount = std::uint8_t{3};
    link.length = 0.1f;
    dt::DT_linkLayerShortRange_struct element;
    element.data = std::vector<dt::DT_link>{link, dt::DT_link{}};
    const std::string link_object = "{" + m(10, 7, 9, "null") + "," + m(11, 0, 10, "null") + "," +
                                    m(12, 0, 11, "null") + "," + m(13, 7, 12, "null") + "," + m(14, 0, 13, "null") +
                                    "," + m(15, 0, 14, "null") + "," + m(16, 7, 15, "null") + "," +
                                    m(17, 0, 16, "null") + "," + m(18, 7, 17, "null") + "," +
                                    m(19, 2, 18, "0.10000000149011612") + "," + m(1, 0, 0, "3") + "," +
                                    m(2, 7, 1, "null") + "," + m(3, 7, 2, "null") + "," + m(4, 7, 3, "null") + "," +
                                    m(5, 7, 4, "null") + "," + m(6, 0, 5, "null") + "," + m(7, 7, 6, "null") + "," +
                                    m(8, 7, 7, "null") + "," + m(9, 7, 8, "null") + "}";
    const std::string absent_link = "{" + m(10, 7, 9, "null") + "," + m(11, 0, 10, "null") + "," +
                                    m(12, 0, 11, "null") + "," + m(13, 7, 12, "null") + "," + m(14, 0, 13, "null") +
                                    "," + m(15, 0, 14, "null") + "," + m(16, 7, 15, "null") + "," +
                                    m(17, 0, 16, "null") + "," + m(18, 7, 17, "null") + "," + m(19, 2, 18, "null") +
                                    "," + m(1, 0, 0, "null") + "," + m(2, 7, 1, "null") + "," + m(3, 7, 2, "null") +
                                    "," + m(4, 7, 3, "null") + "," + m(5, 7, 4, "null") + "," + m(6, 0, 5, "null") +
                                    "," + m(7, 7, 6, "null") + "," + m(8, 7, 7, "null") + "," + m(9, 7, 8, "null") +
                                    "}";
    EXPECT_EQ(layer_trace(5, std::vector<dt::DT_linkLayerShortRange_struct>{element}),
              layer_record(5, "[{" + m(1, 7, 0, "null") + "," +
                                  m(2, 7, 1, "[" + link_object + "," + absent_link + "]") + "," +
                                  m(3, 7, 2, "null") + "}]"));
}

// A lane (11 members, data id 4 missing): a list record of references, a
// NaN float and an enumeration with its top bit set.
TEST(Rtd2Trace, LaneWithListNanAndLargeEnumeration) {
    dt::DT_lane lane;
    dt::DT_reference reference;
    reference.id = std::uint64_t{1};
    lane.leftBoundaries.emplace();
    lane.leftBoundaries->elements = std::vector<dt::DT_reference>{reference};
    lane.width = std::numeric_limits<float>::quiet_NaN();
    lane.connectionType.emplace();
    lane.connectionType->value = dt::laneConnectionType_laneConnectionType{0xFFFFFFFFu};
    const std::string reference_object =
        "{" + m(1, 3, 1, "1") + "," + m(2, 0, 0, "null") + "," + m(3, 0, 2, "null") + "}";
    const std::string lane_object =
        "{" + m(10, 7, 10, "null") + "," + m(11, 2, 11, "null") + "," +
        m(1, 7, 0, "{" + m(1, 7, 0, "[" + reference_object + "]") + "}") + "," + m(2, 7, 1, "null") + "," +
        m(3, 2, 2, "null") + "," + m(4, 7, 3, "null") + "," + m(5, 7, 5, "{" + m(1, 2, 0, "4294967295") + "}") + "," +
        m(6, 7, 6, "null") + "," + m(7, 7, 7, "null") + "," + m(8, 7, 8, "null") + "," + m(9, 0, 9, "null") + "}";
    dt::DT_laneGroup group;
    group.lanes.emplace();
    group.lanes->elements = std::vector<dt::DT_lane>{lane};
    const std::string group_object = "{" + m(1, 7, 0, "null") + "," + m(2, 7, 1, "null") + "," +
                                     m(3, 7, 2, "{" + m(1, 7, 0, "[" + lane_object + "]") + "}") + "," +
                                     m(4, 7, 3, "null") + "," + m(5, 7, 4, "null") + "," + m(6, 0, 5, "null") + "}";
    dt::DT_laneLayer_struct element;
    element.data = std::vector<dt::DT_laneGroup>{group};
    EXPECT_EQ(layer_trace(3, std::vector<dt::DT_laneLayer_struct>{element}),
              layer_record(3, "[{" + m(1, 7, 0, "null") + "," + m(2, 7, 1, "[" + group_object + "]") + "," +
                                  m(3, 7, 2, "null") + "}]"));
}

TEST(Rtd2Trace, ByteListsAsNumbersAndStringsThatAreNotUtf8) {
    dt::DT_dynamicContentLayer_struct element;
    dt::DT_referencedAttribute attribute;
    attribute.clothoidOrder.emplace();
    dt::DT_rtd15segmentIdList segments;
    segments.elements = std::vector<std::uint8_t>{0, 255};
    attribute.clothoidOrder->elements = std::vector<dt::DT_rtd15segmentIdList>{segments};
    element.data.emplace();
    element.data->referencedAttributes.emplace();
    element.data->referencedAttributes->elements = std::vector<dt::DT_referencedAttribute>{attribute};
    const std::string text = layer_trace(1, std::vector<dt::DT_dynamicContentLayer_struct>{element});
    EXPECT_NE(text.find(m(4, 7, 3, "{" + m(1, 7, 0, "[{" + m(1, 7, 0, "[0,255]") + "}]") + "}")), std::string::npos)
        << text;

    dt::DT_positioningObjectsLayer_struct landmarks;
    landmarks.layerInfo.emplace();
    landmarks.layerInfo->metaData.emplace();
    dt::DT_metaData meta;
    meta.provider = std::string("\xFF");
    landmarks.layerInfo->metaData->elements = std::vector<dt::DT_metaData>{meta};
    EXPECT_EQ(layer_trace(6, std::vector<dt::DT_positioningObjectsLayer_struct>{landmarks})
                  .rfind("[json.exception.type_error.316] invalid UTF-8 byte", 0),
              0u);
}
