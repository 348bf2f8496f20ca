/*
 * Describes the dynamic-content layer as nested SOME/IP TLV records. DT_dynamicContent holds a
 * list of referenced attributes. Each of those ties an attribute list and a clothoid ordering to
 * optional start and end references. Each struct lists its members through tlv() tags: bits 14 to
 * 12 of a tag give the wire type and the low twelve bits give the data id.
 */
#pragma once
// Attributes of the dynamic-content layer.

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

// A List_record whose elements are single bytes.
struct DT_rtd15segmentIdList : List_record<DT_rtd15segmentIdList, std::uint8_t> {};

// A List_record of DT_rtd15segmentIdList, so it nests lists of byte lists.
struct DT_rtd15ClothoidOrder : List_record<DT_rtd15ClothoidOrder, DT_rtd15segmentIdList> {};

struct DT_referencedAttribute : ac::com::someip::serialization::Fixed_rules_struct<DT_referencedAttribute> {
    eb::com::optional<DT_reference> start;
    eb::com::optional<DT_reference> end;
    eb::com::optional<DT_attributeList> attributes;
    eb::com::optional<DT_rtd15ClothoidOrder> clothoidOrder;

    template <class Self>
    static auto members(Self& s) {
        using ac::com::someip::serialization::tlv;
        // All four members are records or lists, so each tag has wire type 7, meaning a length
        // field precedes the member's bytes, with data ids 0 to 3.
        return std::make_tuple(tlv(s.start, 0x7000), tlv(s.end, 0x7001), tlv(s.attributes, 0x7002),
                               tlv(s.clothoidOrder, 0x7003));
    }
};

struct DT_referencedAttributeList : List_record<DT_referencedAttributeList, DT_referencedAttribute> {};

struct DT_dynamicContent : ac::com::someip::serialization::Fixed_rules_struct<DT_dynamicContent> {
    eb::com::optional<DT_referencedAttributeList> referencedAttributes;

    template <class Self>
    static auto members(Self& s) {
        using ac::com::someip::serialization::tlv;
        // The only member still takes data id 0. Any member added later needs a data id not
        // already used in this tuple, or two members would share one tag.
        return std::make_tuple(tlv(s.referencedAttributes, 0x7000));
    }
};

}  // namespace datatypes
}  // namespace rtd2
}  // namespace services
}  // namespace krg
