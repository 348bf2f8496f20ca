/*
 * Declares the SOME/IP records for attributes of links and lanes. An attribute holds an offset, a
 * type, a direction and a list of points. Each point holds an offset, a value and a list of lane
 * indexes. A value may carry an integer, a float, bytes, a speed limit or an overtaking
 * prohibition. Every member is optional, so a decoded record may hold any subset of them.
 */
#pragma once
// Attributes of links and lanes and their values.

#include <array>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "ac/com/someip/serialization/Tag_list.h"
#include "eb/com/optional.h"
#include "krg/services/rtd2/datatypes/layer_info.h"
#include "krg/services/rtd2/datatypes/record_kinds.h"

namespace krg {
namespace services {
namespace rtd2 {
namespace datatypes {

struct DT_byteArray : List_record<DT_byteArray, std::uint8_t> {};

struct DT_laneIndexList : List_record<DT_laneIndexList, std::uint8_t> {};

struct DT_speedLimit : ac::com::someip::serialization::Fixed_rules_struct<DT_speedLimit> {
    eb::com::optional<std::uint32_t> value;
    eb::com::optional<DT_speedLimitSource> source;
    eb::com::optional<DT_constraintList> constraints;
    eb::com::optional<bool> variable;

    // Self may be const or not, so one tag list serves both writing and reading. In each tag, the
    // top bits give the SOME/IP wire type and the low bits the data ID, which follows member
    // order.
    template <class Self>
    static auto members(Self& s) {
        using ac::com::someip::serialization::tlv;
        // 0x2000 marks a 32-bit value with ID 0, matching uint32_t. 0x7001 and 0x7002 mark records
        // behind a four-byte length field. 0x0003 puts the bool in one byte.
        return std::make_tuple(tlv(s.value, 0x2000), tlv(s.source, 0x7001), tlv(s.constraints, 0x7002),
                               tlv(s.variable, 0x0003));
    }
};

struct DT_overtakingProhibition : ac::com::someip::serialization::Fixed_rules_struct<DT_overtakingProhibition> {
    eb::com::optional<bool> prohibited;
    eb::com::optional<DT_constraintList> constraints;
    eb::com::optional<DT_overtakingProhibitionType> type;

    template <class Self>
    static auto members(Self& s) {
        using ac::com::someip::serialization::tlv;
        // The bool comes first here, so its tag is 0x0000: an 8-bit value with ID 0.
        return std::make_tuple(tlv(s.prohibited, 0x0000), tlv(s.constraints, 0x7001), tlv(s.type, 0x7002));
    }
};

struct DT_attributeValue : ac::com::someip::serialization::Fixed_rules_struct<DT_attributeValue> {
    eb::com::optional<std::uint16_t> integerValue;
    eb::com::optional<float> floatValue;
    eb::com::optional<DT_byteArray> bytes;
    eb::com::optional<DT_speedLimit> speedLimit;
    eb::com::optional<DT_overtakingProhibition> overtakingProhibition;

    template <class Self>
    static auto members(Self& s) {
        using ac::com::someip::serialization::tlv;
        // Wire types follow member sizes: 0x1000 is a 16-bit integer and 0x2001 a 32-bit float,
        // while the 0x7 tags are length-delimited. Nothing makes the members exclusive, so several
        // may be set at once.
        return std::make_tuple(tlv(s.integerValue, 0x1000), tlv(s.floatValue, 0x2001), tlv(s.bytes, 0x7002),
                               tlv(s.speedLimit, 0x7003), tlv(s.overtakingProhibition, 0x7004));
    }
};

struct DT_attributePoint : ac::com::someip::serialization::Fixed_rules_struct<DT_attributePoint> {
    eb::com::optional<float> offset;
    eb::com::optional<DT_attributeValue> value;
    eb::com::optional<DT_laneIndexList> laneIndexes;

    template <class Self>
    static auto members(Self& s) {
        using ac::com::someip::serialization::tlv;
        return std::make_tuple(tlv(s.offset, 0x2000), tlv(s.value, 0x7001), tlv(s.laneIndexes, 0x7002));
    }
};

struct DT_attributePointList : List_record<DT_attributePointList, DT_attributePoint> {};

struct DT_attribute : ac::com::someip::serialization::Fixed_rules_struct<DT_attribute> {
    eb::com::optional<float> offset;
    eb::com::optional<std::uint16_t> attributeType;
    eb::com::optional<DT_direction> direction;
    eb::com::optional<DT_attributePointList> points;

    template <class Self>
    static auto members(Self& s) {
        using ac::com::someip::serialization::tlv;
        // attributeType is 16-bit, hence 0x1001, with wire type 1 and ID 1.
        return std::make_tuple(tlv(s.offset, 0x2000), tlv(s.attributeType, 0x1001), tlv(s.direction, 0x7002),
                               tlv(s.points, 0x7003));
    }
};

struct DT_attributeList : List_record<DT_attributeList, DT_attribute> {};

}  // namespace datatypes
}  // namespace rtd2
}  // namespace services
}  // namespace krg
