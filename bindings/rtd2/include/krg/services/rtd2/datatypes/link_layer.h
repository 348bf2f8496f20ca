/*
 * Models a road link as one SOME/IP TLV record whose nineteen members take data ids 0 to 18
 * without gaps. The link's topology comes from predecessor and successor reference lists. Its
 * classification comes from enumeration records, plus flags such as ramp, tunnel and bridge. Its
 * shape is given both as a clothoid list and as a polyline, followed by free attributes and a
 * length. Scalars use wire type 0 for bool and uint8 and 2 for float, and records use wire type 7.
 */
#pragma once
// Links of the short- and long-range link layers.

#include <array>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "ac/com/someip/serialization/Tag_list.h"
#include "eb/com/optional.h"
#include "krg/services/rtd2/datatypes/attributes.h"
#include "krg/services/rtd2/datatypes/geometry.h"
#include "krg/services/rtd2/datatypes/record_kinds.h"

namespace krg {
namespace services {
namespace rtd2 {
namespace datatypes {

/// Data ids 0 to 4 and 6: no member has data id 5.
struct DT_clothoid : ac::com::someip::serialization::Fixed_rules_struct<DT_clothoid> {
    eb::com::optional<float> startCurvature;
    eb::com::optional<float> endCurvature;
    eb::com::optional<float> length;
    eb::com::optional<float> startHeading;
    eb::com::optional<DT_wgs84Coordinate> start;
    eb::com::optional<std::uint8_t> order;

    template <class Self>
    static auto members(Self& s) {
        using ac::com::someip::serialization::tlv;
        // The four curve values are floats at 0x2000 to 0x2003, start is a nested coordinate at
        // 0x7004, and order is a uint8 at data id 6 (0x0006).
        return std::make_tuple(tlv(s.startCurvature, 0x2000), tlv(s.endCurvature, 0x2001), tlv(s.length, 0x2002),
                               tlv(s.startHeading, 0x2003), tlv(s.start, 0x7004), tlv(s.order, 0x0006));
    }
};

struct DT_clothoidList : List_record<DT_clothoidList, DT_clothoid> {};

// The short-range and long-range link layers in map_layers.h both hold std::vector<DT_link> as
// their content.
struct DT_link : ac::com::someip::serialization::Fixed_rules_struct<DT_link> {
    eb::com::optional<std::uint8_t> laneCount;
    eb::com::optional<DT_referenceList> predecessors;
    eb::com::optional<DT_referenceList> successors;
    eb::com::optional<DT_linkType> linkType;
    eb::com::optional<DT_reference> reference;
    eb::com::optional<bool> ramp;
    eb::com::optional<DT_direction> direction;
    eb::com::optional<DT_functionalRoadClass> roadClass;
    eb::com::optional<DT_clothoidList> clothoids;
    eb::com::optional<DT_polyline> geometry;
    eb::com::optional<bool> tunnel;
    eb::com::optional<bool> bridge;
    eb::com::optional<DT_adasAccuracyType> adasAccuracy;
    eb::com::optional<bool> urban;
    eb::com::optional<bool> builtUpArea;
    eb::com::optional<DT_attributeList> attributes;
    // formOfWay is a bare uint8 rather than an enumeration record, so it uses wire type 0
    // (0x0010).
    eb::com::optional<std::uint8_t> formOfWay;
    eb::com::optional<DT_rightOfWayRegulation> rightOfWay;
    eb::com::optional<float> length;

    template <class Self>
    static auto members(Self& s) {
        using ac::com::someip::serialization::tlv;
        // Data ids past 9 appear in hex. tunnel is 0x000A (data id 10), and length is 0x2012 (wire
        // type 2, data id 18).
        return std::make_tuple(tlv(s.laneCount, 0x0000), tlv(s.predecessors, 0x7001), tlv(s.successors, 0x7002),
                               tlv(s.linkType, 0x7003), tlv(s.reference, 0x7004), tlv(s.ramp, 0x0005),
                               tlv(s.direction, 0x7006), tlv(s.roadClass, 0x7007), tlv(s.clothoids, 0x7008),
                               tlv(s.geometry, 0x7009), tlv(s.tunnel, 0x000A), tlv(s.bridge, 0x000B),
                               tlv(s.adasAccuracy, 0x700C), tlv(s.urban, 0x000D), tlv(s.builtUpArea, 0x000E),
                               tlv(s.attributes, 0x700F), tlv(s.formOfWay, 0x0010), tlv(s.rightOfWay, 0x7011),
                               tlv(s.length, 0x2012));
    }
};

}  // namespace datatypes
}  // namespace rtd2
}  // namespace services
}  // namespace krg
