/*
 * Declares the SOME/IP records of the automated-parking layer, nested from garage to section, row
 * and spot, with parking areas inside a section. A garage holds sections and rows directly. A
 * section may also carry references, coordinates, an outline, a level, areas and entrances. Every
 * member is optional. Each members() lists its members with TLV tags whose data IDs follow member
 * order.
 */
#pragma once
// Parking garages of the automated-parking layer.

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

struct DT_parkingSpot : ac::com::someip::serialization::Fixed_rules_struct<DT_parkingSpot> {
    eb::com::optional<DT_reference> reference;
    eb::com::optional<DT_laneRelativeCoordinateList> laneCoordinates;
    eb::com::optional<DT_linkRelativeCoordinateList> linkCoordinates;

    // Templated on Self so the one tag list applies both to a const record being written and to a
    // mutable one being read.
    template <class Self>
    static auto members(Self& s) {
        using ac::com::someip::serialization::tlv;
        // The two coordinate lists are separate members, so a spot may carry either, both or none.
        return std::make_tuple(tlv(s.reference, 0x7000), tlv(s.laneCoordinates, 0x7001),
                               tlv(s.linkCoordinates, 0x7002));
    }
};

struct DT_parkingRow : ac::com::someip::serialization::Fixed_rules_struct<DT_parkingRow> {
    eb::com::optional<DT_reference> reference;
    eb::com::optional<DT_laneReferenceList> laneReferences;
    eb::com::optional<DT_linkReferenceList> linkReferences;
    // This is a single optional spot, not a list, so a decoded row holds at most one spot.
    eb::com::optional<DT_parkingSpot> parkingSpot;

    template <class Self>
    static auto members(Self& s) {
        using ac::com::someip::serialization::tlv;
        return std::make_tuple(tlv(s.reference, 0x7000), tlv(s.laneReferences, 0x7001), tlv(s.linkReferences, 0x7002),
                               tlv(s.parkingSpot, 0x7003));
    }
};

// DT_parkingRowList is used both by DT_parkingGarageSection and by DT_parkingGarage.
struct DT_parkingRowList : List_record<DT_parkingRowList, DT_parkingRow> {};

// The name sits in its own record rather than a bare string, so it is length-delimited twice: by
// 0x7000 inside and by the section's 0x7006 outside.
struct DT_parkingSectionName : ac::com::someip::serialization::Fixed_rules_struct<DT_parkingSectionName> {
    eb::com::optional<std::string> name;

    template <class Self>
    static auto members(Self& s) {
        using ac::com::someip::serialization::tlv;
        return std::make_tuple(tlv(s.name, 0x7000));
    }
};

struct DT_parkingArea : ac::com::someip::serialization::Fixed_rules_struct<DT_parkingArea> {
    eb::com::optional<std::uint16_t> areaId;
    eb::com::optional<DT_parkingAreaType> areaType;
    eb::com::optional<DT_polyline> outline;

    template <class Self>
    static auto members(Self& s) {
        using ac::com::someip::serialization::tlv;
        // areaId is 16-bit, so tag 0x1000 uses wire type 1 with ID 0; the other two members are
        // length-delimited.
        return std::make_tuple(tlv(s.areaId, 0x1000), tlv(s.areaType, 0x7001), tlv(s.outline, 0x7002));
    }
};

struct DT_parkingAreaList : List_record<DT_parkingAreaList, DT_parkingArea> {};

struct DT_parkingGarageSection : ac::com::someip::serialization::Fixed_rules_struct<DT_parkingGarageSection> {
    eb::com::optional<DT_reference> reference;
    eb::com::optional<DT_parkingRowList> rows;
    eb::com::optional<DT_referenceList> references;
    eb::com::optional<DT_laneRelativeCoordinateList> laneCoordinates;
    eb::com::optional<DT_linkRelativeCoordinateList> linkCoordinates;
    eb::com::optional<DT_parkingSectionType> sectionType;
    eb::com::optional<DT_parkingSectionName> sectionName;
    eb::com::optional<DT_polyline> outline;
    // level is the section's only plain byte, hence tag 0x0008 with wire type 0.
    eb::com::optional<std::uint8_t> level;
    eb::com::optional<DT_parkingAreaList> areas;
    eb::com::optional<DT_referenceList> entrances;

    template <class Self>
    static auto members(Self& s) {
        using ac::com::someip::serialization::tlv;
        // entrances, the eleventh member, gets 0x700A because data IDs count from zero and are
        // written in hexadecimal.
        return std::make_tuple(tlv(s.reference, 0x7000), tlv(s.rows, 0x7001), tlv(s.references, 0x7002),
                               tlv(s.laneCoordinates, 0x7003), tlv(s.linkCoordinates, 0x7004),
                               tlv(s.sectionType, 0x7005), tlv(s.sectionName, 0x7006), tlv(s.outline, 0x7007),
                               tlv(s.level, 0x0008), tlv(s.areas, 0x7009), tlv(s.entrances, 0x700A));
    }
};

struct DT_parkingGarageSectionList : List_record<DT_parkingGarageSectionList, DT_parkingGarageSection> {};

struct DT_parkingGarage : ac::com::someip::serialization::Fixed_rules_struct<DT_parkingGarage> {
    eb::com::optional<DT_parkingGarageSectionList> sections;
    eb::com::optional<DT_parkingRowList> rows;
    eb::com::optional<DT_polyline> outline;
    eb::com::optional<DT_parkingFacilityType> facilityType;
    eb::com::optional<DT_reference> reference;

    template <class Self>
    static auto members(Self& s) {
        using ac::com::someip::serialization::tlv;
        return std::make_tuple(tlv(s.sections, 0x7000), tlv(s.rows, 0x7001), tlv(s.outline, 0x7002),
                               tlv(s.facilityType, 0x7003), tlv(s.reference, 0x7004));
    }
};

}  // namespace datatypes
}  // namespace rtd2
}  // namespace services
}  // namespace krg
