/*
 * Declares the landmark records of the positioning-objects layer as SOME/IP TLV structures: every
 * member is optional, and each record's static members() pairs a member with its 16-bit tag. The
 * records nest from DT_landmark through a list of object details down to the sign, pole, marking
 * and covariance records. An encoder or decoder reaches every field by walking these tuples.
 * Members are written in tuple order, and on reading a member is recognised by its data id;
 * members that were not received stay empty.
 */
#pragma once
// Landmarks of the positioning-objects layer.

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

struct DT_covariance3D : ac::com::someip::serialization::Fixed_rules_struct<DT_covariance3D> {
    eb::com::optional<std::uint16_t> xx;
    eb::com::optional<std::uint16_t> yy;
    eb::com::optional<std::uint16_t> zz;
    eb::com::optional<std::uint16_t> xy;

    // Taking Self as a template parameter lets this one function serve both const and non-const
    // instances.
    template <class Self>
    static auto members(Self& s) {
        using ac::com::someip::serialization::tlv;
        // In each tag, bits 12 to 14 hold the wire type and the low 12 bits hold the data id. For
        // example, 0x1003 is wire type 1 (a 16-bit value) with data id 3.
        return std::make_tuple(tlv(s.xx, 0x1000), tlv(s.yy, 0x1001), tlv(s.zz, 0x1002), tlv(s.xy, 0x1003));
    }
};

struct DT_landmarkObjectDetailsPole : ac::com::someip::serialization::Fixed_rules_struct<DT_landmarkObjectDetailsPole> {
    eb::com::optional<DT_wgs84Coordinate> bottom;
    eb::com::optional<DT_wgs84Coordinate> top;
    eb::com::optional<std::uint16_t> diameterBottom;
    eb::com::optional<std::uint16_t> diameterTop;
    eb::com::optional<std::uint16_t> height;
    eb::com::optional<DT_landmarkObjectPoleType> poleType;

    template <class Self>
    static auto members(Self& s) {
        using ac::com::someip::serialization::tlv;
        // The record members use wire type 7 and the uint16 members use wire type 1, while the
        // data ids still run from 0 to 5 in member order.
        return std::make_tuple(tlv(s.bottom, 0x7000), tlv(s.top, 0x7001), tlv(s.diameterBottom, 0x1002),
                               tlv(s.diameterTop, 0x1003), tlv(s.height, 0x1004), tlv(s.poleType, 0x7005));
    }
};

struct DT_landmarkObjectSign : ac::com::someip::serialization::Fixed_rules_struct<DT_landmarkObjectSign> {
    eb::com::optional<DT_landmarkObjectSignShape> shape;
    eb::com::optional<DT_warningSign> warningSign;
    eb::com::optional<std::uint16_t> signCode;
    eb::com::optional<DT_polyline> outline;

    template <class Self>
    static auto members(Self& s) {
        using ac::com::someip::serialization::tlv;
        // signCode is the only fixed-size member here, so it alone uses wire type 1.
        return std::make_tuple(tlv(s.shape, 0x7000), tlv(s.warningSign, 0x7001), tlv(s.signCode, 0x1002),
                               tlv(s.outline, 0x7003));
    }
};

struct DT_landmarkObjectDetailsMarking : ac::com::someip::serialization::Fixed_rules_struct<DT_landmarkObjectDetailsMarking> {
    eb::com::optional<DT_landmarkObjectMarkingType> markingType;
    eb::com::optional<DT_landmarkObjectMarkingColor> color;
    eb::com::optional<DT_polyline> leftEdge;
    eb::com::optional<DT_polyline> rightEdge;

    template <class Self>
    static auto members(Self& s) {
        using ac::com::someip::serialization::tlv;
        return std::make_tuple(tlv(s.markingType, 0x7000), tlv(s.color, 0x7001), tlv(s.leftEdge, 0x7002),
                               tlv(s.rightEdge, 0x7003));
    }
};

struct DT_landmarkObjectDetails : ac::com::someip::serialization::Fixed_rules_struct<DT_landmarkObjectDetails> {
    eb::com::optional<DT_landmarkObjectType> objectType;
    eb::com::optional<DT_landmarkObjectSign> sign;
    eb::com::optional<DT_landmarkObjectDetailsPole> pole;
    eb::com::optional<DT_landmarkObjectDetailsMarking> marking;
    eb::com::optional<DT_covariance3D> covariance;
    eb::com::optional<DT_applicableVehiclesType> applicableVehicles;

    template <class Self>
    static auto members(Self& s) {
        using ac::com::someip::serialization::tlv;
        // Every member is sent with wire type 7 and data ids 0 to 5. Nothing in this record ties
        // which of sign, pole or marking is filled to objectType.
        return std::make_tuple(tlv(s.objectType, 0x7000), tlv(s.sign, 0x7001), tlv(s.pole, 0x7002),
                               tlv(s.marking, 0x7003), tlv(s.covariance, 0x7004), tlv(s.applicableVehicles, 0x7005));
    }
};

// This is a record of its own that holds one array under tag 7:0. So details can be present on the
// wire while carrying no element array.
struct DT_landmarkObjectDetailsList : List_record<DT_landmarkObjectDetailsList, DT_landmarkObjectDetails> {};

/// Data ids 0, 2, 3: no member has data id 1.
struct DT_landmark : ac::com::someip::serialization::Fixed_rules_struct<DT_landmark> {
    eb::com::optional<std::uint8_t> landmarkId;
    eb::com::optional<DT_landmarkObjectDetailsList> details;
    eb::com::optional<DT_wgs84Coordinate> position;

    template <class Self>
    static auto members(Self& s) {
        using ac::com::someip::serialization::tlv;
        // landmarkId uses wire type 0, a single byte. A received member with data id 1 is skipped
        // because no member claims it.
        return std::make_tuple(tlv(s.landmarkId, 0x0000), tlv(s.details, 0x7002), tlv(s.position, 0x7003));
    }
};

}  // namespace datatypes
}  // namespace rtd2
}  // namespace services
}  // namespace krg
