/*
 * Models the vehicle's own map-matched state as SOME/IP TLV records, with DT_ego as the root.
 * DT_ego holds a position attribute, on-road and matched flags, candidate paths and a confidence.
 * The position attribute combines a plain pose, a link-relative pose and a lane-relative pose with
 * a timestamp and a speed. Each path is a typed list of directed references with an id and a
 * probability. Scalar tags carry the wire type matching their width: 0 for bool and uint8, 2 for
 * float and 3 for uint64. Nested records and lists use wire type 7.
 */
#pragma once
// The vehicle's own position and its most probable paths.

#include <array>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "ac/com/someip/serialization/Tag_list.h"
#include "eb/com/optional.h"
#include "krg/services/rtd2/datatypes/geometry.h"
#include "krg/services/rtd2/datatypes/record_kinds.h"

namespace krg {
namespace services {
namespace rtd2 {
namespace datatypes {

struct DT_pose : ac::com::someip::serialization::Fixed_rules_struct<DT_pose> {
    eb::com::optional<DT_wgs84Coordinate> position;
    eb::com::optional<float> heading;

    template <class Self>
    static auto members(Self& s) {
        using ac::com::someip::serialization::tlv;
        // heading is a 32-bit float, hence wire type 2 in 0x2001. position is a nested coordinate
        // record, hence 0x7000.
        return std::make_tuple(tlv(s.position, 0x7000), tlv(s.heading, 0x2001));
    }
};

// DT_linkPose and DT_lanePose have the same members and tags, but they are distinct types, so the
// compiler never treats one as the other.
struct DT_linkPose : ac::com::someip::serialization::Fixed_rules_struct<DT_linkPose> {
    eb::com::optional<DT_pose> pose;
    eb::com::optional<DT_relativeCoordinate> coordinate;
    eb::com::optional<float> probability;

    template <class Self>
    static auto members(Self& s) {
        using ac::com::someip::serialization::tlv;
        // Data ids 0 and 1 are nested records with wire type 7. probability at data id 2 is a
        // float with wire type 2.
        return std::make_tuple(tlv(s.pose, 0x7000), tlv(s.coordinate, 0x7001), tlv(s.probability, 0x2002));
    }
};

struct DT_lanePose : ac::com::someip::serialization::Fixed_rules_struct<DT_lanePose> {
    eb::com::optional<DT_pose> pose;
    eb::com::optional<DT_relativeCoordinate> coordinate;
    eb::com::optional<float> probability;

    template <class Self>
    static auto members(Self& s) {
        using ac::com::someip::serialization::tlv;
        return std::make_tuple(tlv(s.pose, 0x7000), tlv(s.coordinate, 0x7001), tlv(s.probability, 0x2002));
    }
};

/// Data ids 0, 2, 3, 5, 6: no member has data id 1 or 4.
struct DT_egoPositionAttribute : ac::com::someip::serialization::Fixed_rules_struct<DT_egoPositionAttribute> {
    eb::com::optional<DT_linkPose> linkPose;
    eb::com::optional<DT_lanePose> lanePose;
    eb::com::optional<DT_pose> pose;
    eb::com::optional<std::uint64_t> timestamp;
    eb::com::optional<float> speed;

    template <class Self>
    static auto members(Self& s) {
        using ac::com::someip::serialization::tlv;
        // The uint64 timestamp uses wire type 3 (0x3005) and the float speed uses wire type 2
        // (0x2006). The three poses are records with wire type 7.
        return std::make_tuple(tlv(s.linkPose, 0x7000), tlv(s.lanePose, 0x7002), tlv(s.pose, 0x7003),
                               tlv(s.timestamp, 0x3005), tlv(s.speed, 0x2006));
    }
};

struct DT_pathElement : ac::com::someip::serialization::Fixed_rules_struct<DT_pathElement> {
    eb::com::optional<DT_reference> reference;
    eb::com::optional<bool> positiveDirection;

    template <class Self>
    static auto members(Self& s) {
        using ac::com::someip::serialization::tlv;
        // positiveDirection is a bool and is written as one byte, wire type 0, in 0x0001.
        return std::make_tuple(tlv(s.reference, 0x7000), tlv(s.positiveDirection, 0x0001));
    }
};

struct DT_pathElementList : List_record<DT_pathElementList, DT_pathElement> {};

struct DT_path : ac::com::someip::serialization::Fixed_rules_struct<DT_path> {
    eb::com::optional<DT_pathType> pathType;
    eb::com::optional<DT_pathElementList> elements;
    eb::com::optional<std::uint8_t> pathId;
    eb::com::optional<float> probability;

    template <class Self>
    static auto members(Self& s) {
        using ac::com::someip::serialization::tlv;
        // pathType is an enumeration record, so it goes out length-prefixed at 0x7000 rather than
        // as a bare 32-bit number. pathId, a uint8, uses wire type 0 and probability, a float,
        // wire type 2.
        return std::make_tuple(tlv(s.pathType, 0x7000), tlv(s.elements, 0x7001), tlv(s.pathId, 0x0002),
                               tlv(s.probability, 0x2003));
    }
};

struct DT_pathList : List_record<DT_pathList, DT_path> {};

// Root of the ego-position content. DT_egoPositionLayer_struct in map_layers.h holds it as its
// data member.
struct DT_ego : ac::com::someip::serialization::Fixed_rules_struct<DT_ego> {
    eb::com::optional<DT_egoPositionAttribute> position;
    eb::com::optional<bool> onRoad;
    eb::com::optional<bool> matched;
    eb::com::optional<DT_pathList> paths;
    eb::com::optional<float> confidence;

    template <class Self>
    static auto members(Self& s) {
        using ac::com::someip::serialization::tlv;
        // Data ids run from 0 to 4 without gaps. The two flags are single bytes with wire type 0,
        // and confidence is a float with wire type 2.
        return std::make_tuple(tlv(s.position, 0x7000), tlv(s.onRoad, 0x0001), tlv(s.matched, 0x0002),
                               tlv(s.paths, 0x7003), tlv(s.confidence, 0x2004));
    }
};

}  // namespace datatypes
}  // namespace rtd2
}  // namespace services
}  // namespace krg
