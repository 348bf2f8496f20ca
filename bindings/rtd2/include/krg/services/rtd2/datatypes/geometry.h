/*
 * Defines the location building blocks that the link, lane, ego and dynamic-content records nest.
 * It covers absolute WGS 84 points and polylines made of them, and references to map elements by a
 * 64-bit id. It also covers positions and stretches measured along a referenced element by float
 * offsets. The relative types wrap a DT_reference, so every relative position resolves through an
 * element id.
 */
#pragma once
// Coordinates and references to map elements, shared by several layers.

#include <array>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "ac/com/someip/serialization/Tag_list.h"
#include "eb/com/optional.h"
#include "krg/services/rtd2/datatypes/enumerations.h"
#include "krg/services/rtd2/datatypes/record_kinds.h"

namespace krg {
namespace services {
namespace rtd2 {
namespace datatypes {

/// A WGS 84 position.
struct DT_wgs84Coordinate : ac::com::someip::serialization::Fixed_rules_struct<DT_wgs84Coordinate> {
    // All three values are signed 32-bit integers rather than floating-point degrees, so each uses
    // wire type 2 (0x2000 to 0x2002).
    eb::com::optional<std::int32_t> latitude;
    eb::com::optional<std::int32_t> longitude;
    eb::com::optional<std::int32_t> altitude;

    template <class Self>
    static auto members(Self& s) {
        using ac::com::someip::serialization::tlv;
        return std::make_tuple(tlv(s.latitude, 0x2000), tlv(s.longitude, 0x2001), tlv(s.altitude, 0x2002));
    }
};

// Lanes, links and lane boundaries take this List_record of points as their geometry.
struct DT_polyline : List_record<DT_polyline, DT_wgs84Coordinate> {};

/// A reference to a map element. Its data ids are not in member order: 1, 0, 2.
struct DT_reference : ac::com::someip::serialization::Fixed_rules_struct<DT_reference> {
    eb::com::optional<std::uint64_t> id;
    eb::com::optional<std::uint8_t> referenceType;
    eb::com::optional<bool> positiveDirection;

    template <class Self>
    static auto members(Self& s) {
        using ac::com::someip::serialization::tlv;
        // id is 64 bits wide and so takes wire type 3 (0x3001). The uint8 referenceType and the
        // bool positiveDirection are single bytes with wire type 0.
        return std::make_tuple(tlv(s.id, 0x3001), tlv(s.referenceType, 0x0000), tlv(s.positiveDirection, 0x0002));
    }
};

// Lanes use this list for left and right boundaries, and links use it for predecessors and
// successors.
struct DT_referenceList : List_record<DT_referenceList, DT_reference> {};

/// A position along a referenced element.
struct DT_relativeCoordinate : ac::com::someip::serialization::Fixed_rules_struct<DT_relativeCoordinate> {
    eb::com::optional<DT_reference> reference;
    eb::com::optional<float> offset;

    template <class Self>
    static auto members(Self& s) {
        using ac::com::someip::serialization::tlv;
        // offset is a float with wire type 2. The reference nests as a length-prefixed record at
        // 0x7000.
        return std::make_tuple(tlv(s.reference, 0x7000), tlv(s.offset, 0x2001));
    }
};

/// A stretch of a referenced element.
struct DT_rangedReference : ac::com::someip::serialization::Fixed_rules_struct<DT_rangedReference> {
    eb::com::optional<DT_reference> reference;
    eb::com::optional<float> startOffset;
    eb::com::optional<float> endOffset;

    template <class Self>
    static auto members(Self& s) {
        using ac::com::someip::serialization::tlv;
        // startOffset and endOffset are separate optionals, so either end of the stretch may be
        // absent.
        return std::make_tuple(tlv(s.reference, 0x7000), tlv(s.startOffset, 0x2001), tlv(s.endOffset, 0x2002));
    }
};

// The link and lane reference lists share the DT_rangedReference element type but are distinct
// types. The same holds for the two relative-coordinate lists below.
struct DT_linkReferenceList : List_record<DT_linkReferenceList, DT_rangedReference> {};

struct DT_laneReferenceList : List_record<DT_laneReferenceList, DT_rangedReference> {};

struct DT_linkRelativeCoordinateList : List_record<DT_linkRelativeCoordinateList, DT_relativeCoordinate> {};

struct DT_laneRelativeCoordinateList : List_record<DT_laneRelativeCoordinateList, DT_relativeCoordinate> {};

}  // namespace datatypes
}  // namespace rtd2
}  // namespace services
}  // namespace krg
