/*
 * Models a lane group as SOME/IP TLV records. A group carries its own reference, the links it
 * covers, its lanes, its boundary groups and associations to other elements. Each lane points to
 * its boundaries, predecessor and successor through DT_reference values rather than holding them
 * inline. Boundary pieces nest four levels deep: group, parallel elements, a sequence, then
 * DT_laneBoundary. Tags use wire type 0 for bool and uint8, 2 for float, and 7 for nested records,
 * lists and enumeration records.
 */
#pragma once
// Lane groups of the lane layer.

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

struct DT_rangedAttribute : ac::com::someip::serialization::Fixed_rules_struct<DT_rangedAttribute> {
    eb::com::optional<float> start;
    eb::com::optional<float> end;

    template <class Self>
    static auto members(Self& s) {
        using ac::com::someip::serialization::tlv;
        // start and end are floats with wire type 2. DT_laneBoundary holds one of these records as
        // its range member.
        return std::make_tuple(tlv(s.start, 0x2000), tlv(s.end, 0x2001));
    }
};

/// Data ids 0 to 4, 6 and 7: no member has data id 5.
struct DT_laneBoundary : ac::com::someip::serialization::Fixed_rules_struct<DT_laneBoundary> {
    eb::com::optional<DT_laneBoundaryType> boundaryType;
    eb::com::optional<bool> virtualBoundary;
    eb::com::optional<bool> crossable;
    eb::com::optional<DT_rangedAttribute> range;
    eb::com::optional<DT_polyline> geometry;
    eb::com::optional<DT_landmarkObjectMarkingColor> color;
    eb::com::optional<std::uint8_t> width;

    template <class Self>
    static auto members(Self& s) {
        using ac::com::someip::serialization::tlv;
        // width is a uint8 with wire type 0 (0x0007), while color is an enumeration record sent
        // with wire type 7 (0x7006).
        return std::make_tuple(tlv(s.boundaryType, 0x7000), tlv(s.virtualBoundary, 0x0001), tlv(s.crossable, 0x0002),
                               tlv(s.range, 0x7003), tlv(s.geometry, 0x7004), tlv(s.color, 0x7006),
                               tlv(s.width, 0x0007));
    }
};

// A List_record of boundary pieces; DT_laneBoundaryParallelElement wraps one such list.
struct DT_laneBoundarySequentialList : List_record<DT_laneBoundarySequentialList, DT_laneBoundary> {};

struct DT_laneBoundaryParallelElement : ac::com::someip::serialization::Fixed_rules_struct<DT_laneBoundaryParallelElement> {
    eb::com::optional<DT_laneBoundarySequentialList> sequence;

    template <class Self>
    static auto members(Self& s) {
        using ac::com::someip::serialization::tlv;
        return std::make_tuple(tlv(s.sequence, 0x7000));
    }
};

// DT_laneBoundaryGroup holds this list, completing the chain from group to parallel element to
// sequence to boundary.
struct DT_laneBoundaryParallelElementList
    : List_record<DT_laneBoundaryParallelElementList, DT_laneBoundaryParallelElement> {};

/// Its only member has data id 1.
struct DT_laneBoundaryGroup : ac::com::someip::serialization::Fixed_rules_struct<DT_laneBoundaryGroup> {
    eb::com::optional<DT_laneBoundaryParallelElementList> parallelElements;

    template <class Self>
    static auto members(Self& s) {
        using ac::com::someip::serialization::tlv;
        return std::make_tuple(tlv(s.parallelElements, 0x7001));
    }
};

struct DT_laneBoundaryGroupList : List_record<DT_laneBoundaryGroupList, DT_laneBoundaryGroup> {};

/// Data ids 0 to 3 and 5 to 11: no member has data id 4.
struct DT_lane : ac::com::someip::serialization::Fixed_rules_struct<DT_lane> {
    // The left and right boundaries are DT_referenceList values, not inline DT_laneBoundary
    // records.
    eb::com::optional<DT_referenceList> leftBoundaries;
    eb::com::optional<DT_referenceList> rightBoundaries;
    eb::com::optional<float> width;
    eb::com::optional<DT_polyline> centerLine;
    eb::com::optional<DT_laneConnectionType> connectionType;
    eb::com::optional<DT_laneConnectivityElementType> connectivity;
    eb::com::optional<DT_reference> predecessor;
    eb::com::optional<DT_reference> successor;
    eb::com::optional<std::uint8_t> laneNumber;
    eb::com::optional<DT_attributeList> attributes;
    eb::com::optional<float> length;

    template <class Self>
    static auto members(Self& s) {
        using ac::com::someip::serialization::tlv;
        // The two enumeration records take wire type 7 at 0x7005 and 0x7006. Data ids from 10 up
        // appear in hex: attributes is 0x700A (data id 10) and length is 0x200B (wire type 2, data
        // id 11).
        return std::make_tuple(tlv(s.leftBoundaries, 0x7000), tlv(s.rightBoundaries, 0x7001), tlv(s.width, 0x2002),
                               tlv(s.centerLine, 0x7003), tlv(s.connectionType, 0x7005), tlv(s.connectivity, 0x7006),
                               tlv(s.predecessor, 0x7007), tlv(s.successor, 0x7008), tlv(s.laneNumber, 0x0009),
                               tlv(s.attributes, 0x700A), tlv(s.length, 0x200B));
    }
};

struct DT_laneList : List_record<DT_laneList, DT_lane> {};

struct DT_laneGroupAssociation : ac::com::someip::serialization::Fixed_rules_struct<DT_laneGroupAssociation> {
    eb::com::optional<DT_laneGroupAssociationType> associationType;
    eb::com::optional<DT_referenceList> references;

    template <class Self>
    static auto members(Self& s) {
        using ac::com::someip::serialization::tlv;
        // associationType is an enumeration record and references a list, so both use wire type 7.
        return std::make_tuple(tlv(s.associationType, 0x7000), tlv(s.references, 0x7001));
    }
};

struct DT_laneGroupAssociatonList : List_record<DT_laneGroupAssociatonList, DT_laneGroupAssociation> {};

struct DT_laneGroup : ac::com::someip::serialization::Fixed_rules_struct<DT_laneGroup> {
    eb::com::optional<DT_reference> reference;
    eb::com::optional<DT_linkReferenceList> links;
    eb::com::optional<DT_laneList> lanes;
    eb::com::optional<DT_laneBoundaryGroupList> boundaryGroups;
    eb::com::optional<DT_laneGroupAssociatonList> associations;
    eb::com::optional<std::uint8_t> laneCount;

    template <class Self>
    static auto members(Self& s) {
        using ac::com::someip::serialization::tlv;
        // laneCount is a separate uint8 at 0x0005. Nothing in this struct ties it to the number of
        // entries in lanes.
        return std::make_tuple(tlv(s.reference, 0x7000), tlv(s.links, 0x7001), tlv(s.lanes, 0x7002),
                               tlv(s.boundaryGroups, 0x7003), tlv(s.associations, 0x7004), tlv(s.laneCount, 0x0005));
    }
};

}  // namespace datatypes
}  // namespace rtd2
}  // namespace services
}  // namespace krg
