/*
 * Describes what each map layer carries about itself: the reference bases its ids belong to, and
 * the provider's meta data. Meta data adds a version string, a release month, quality indicators,
 * traffic direction, general speed limits and a speed unit. Each speed limit may be narrowed by
 * constraints on days, time of day, weather, zone, vehicle type and turns. DT_layerInfo gathers
 * the base list and the meta data list, and the layer element structs in map_layers.h hold it.
 */
#pragma once
// Layer information: reference bases and map meta data, with their constraints.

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

struct DT_referenceBase : ac::com::someip::serialization::Fixed_rules_struct<DT_referenceBase> {
    eb::com::optional<std::uint16_t> baseVersion;
    eb::com::optional<std::uint16_t> baseRevision;
    eb::com::optional<std::uint32_t> baseId;

    template <class Self>
    static auto members(Self& s) {
        using ac::com::someip::serialization::tlv;
        // The two 16-bit numbers use wire type 1 (0x1000, 0x1001), and the 32-bit baseId uses wire
        // type 2 (0x2002).
        return std::make_tuple(tlv(s.baseVersion, 0x1000), tlv(s.baseRevision, 0x1001), tlv(s.baseId, 0x2002));
    }
};

struct DT_referenceBaseList : List_record<DT_referenceBaseList, DT_referenceBase> {};

struct DT_monthOfYear : ac::com::someip::serialization::Fixed_rules_struct<DT_monthOfYear> {
    eb::com::optional<std::uint8_t> month;
    eb::com::optional<std::uint16_t> year;

    template <class Self>
    static auto members(Self& s) {
        using ac::com::someip::serialization::tlv;
        // month is one byte with wire type 0, and year is a uint16 with wire type 1 (0x1001).
        // Neither value is range-checked in this struct.
        return std::make_tuple(tlv(s.month, 0x0000), tlv(s.year, 0x1001));
    }
};

struct DT_qualityIndicator : ac::com::someip::serialization::Fixed_rules_struct<DT_qualityIndicator> {
    eb::com::optional<DT_qualityIndicatorType> type;
    eb::com::optional<std::uint8_t> value;

    template <class Self>
    static auto members(Self& s) {
        using ac::com::someip::serialization::tlv;
        // type is an enumeration record with wire type 7, and value is a single byte with wire
        // type 0.
        return std::make_tuple(tlv(s.type, 0x7000), tlv(s.value, 0x0001));
    }
};

struct DT_qualityIndicatorList : List_record<DT_qualityIndicatorList, DT_qualityIndicator> {};

// A List_record whose elements are single bytes.
struct DT_listOfDays : List_record<DT_listOfDays, std::uint8_t> {};

struct DT_timeRangeOfDay : ac::com::someip::serialization::Fixed_rules_struct<DT_timeRangeOfDay> {
    eb::com::optional<std::uint8_t> startHour;
    eb::com::optional<std::uint8_t> startMinute;
    eb::com::optional<std::uint8_t> endHour;
    eb::com::optional<std::uint8_t> endMinute;

    template <class Self>
    static auto members(Self& s) {
        using ac::com::someip::serialization::tlv;
        // Hours and minutes are separate uint8 fields with data ids 0 to 3, all wire type 0. No
        // check here bounds them or orders the end after the start.
        return std::make_tuple(tlv(s.startHour, 0x0000), tlv(s.startMinute, 0x0001), tlv(s.endHour, 0x0002),
                               tlv(s.endMinute, 0x0003));
    }
};

struct DT_constraint : ac::com::someip::serialization::Fixed_rules_struct<DT_constraint> {
    eb::com::optional<DT_listOfDays> days;
    eb::com::optional<DT_timeRangeOfDay> timeRange;
    eb::com::optional<DT_weather> weather;
    eb::com::optional<DT_timeConstraintType> timeConstraint;
    eb::com::optional<DT_zoneConstraintType> zoneConstraint;
    eb::com::optional<DT_applicableVehiclesType> applicableVehicles;
    eb::com::optional<DT_turnConstraint> turnConstraint;

    template <class Self>
    static auto members(Self& s) {
        using ac::com::someip::serialization::tlv;
        // All seven members are records, lists or enumeration records, so every tag here has wire
        // type 7.
        return std::make_tuple(tlv(s.days, 0x7000), tlv(s.timeRange, 0x7001), tlv(s.weather, 0x7002),
                               tlv(s.timeConstraint, 0x7003), tlv(s.zoneConstraint, 0x7004),
                               tlv(s.applicableVehicles, 0x7005), tlv(s.turnConstraint, 0x7006));
    }
};

struct DT_constraintList : List_record<DT_constraintList, DT_constraint> {};

/// Data ids 0, 1, 3: no member has data id 2.
struct DT_generalSpeedLimit : ac::com::someip::serialization::Fixed_rules_struct<DT_generalSpeedLimit> {
    eb::com::optional<DT_generalSpeedLimitType> type;
    eb::com::optional<std::uint8_t> value;
    eb::com::optional<DT_constraintList> constraints;

    template <class Self>
    static auto members(Self& s) {
        using ac::com::someip::serialization::tlv;
        // value is a uint8 at 0x0001, so it holds 0 to 255.
        return std::make_tuple(tlv(s.type, 0x7000), tlv(s.value, 0x0001), tlv(s.constraints, 0x7003));
    }
};

struct DT_generalSpeedLimitList : List_record<DT_generalSpeedLimitList, DT_generalSpeedLimit> {};

struct DT_metaData : ac::com::someip::serialization::Fixed_rules_struct<DT_metaData> {
    // provider and version are std::string values and are sent length-prefixed with wire type 7,
    // like the nested records that follow.
    eb::com::optional<std::string> provider;
    eb::com::optional<std::string> version;
    eb::com::optional<DT_monthOfYear> releaseDate;
    eb::com::optional<DT_qualityIndicatorList> qualityIndicators;
    eb::com::optional<DT_trafficDirection> trafficDirection;
    eb::com::optional<DT_generalSpeedLimitList> generalSpeedLimits;
    eb::com::optional<DT_speedUnit> speedUnit;

    template <class Self>
    static auto members(Self& s) {
        using ac::com::someip::serialization::tlv;
        return std::make_tuple(tlv(s.provider, 0x7000), tlv(s.version, 0x7001), tlv(s.releaseDate, 0x7002),
                               tlv(s.qualityIndicators, 0x7003), tlv(s.trafficDirection, 0x7004),
                               tlv(s.generalSpeedLimits, 0x7005), tlv(s.speedUnit, 0x7006));
    }
};

// A layer may list several meta data entries.
struct DT_metaDataList : List_record<DT_metaDataList, DT_metaData> {};

/// The third member of every layer element.
struct DT_layerInfo : ac::com::someip::serialization::Fixed_rules_struct<DT_layerInfo> {
    eb::com::optional<DT_referenceBaseList> referenceBases;
    eb::com::optional<DT_metaDataList> metaData;

    template <class Self>
    static auto members(Self& s) {
        using ac::com::someip::serialization::tlv;
        // Both members are lists with wire type 7, at data ids 0 and 1.
        return std::make_tuple(tlv(s.referenceBases, 0x7000), tlv(s.metaData, 0x7001));
    }
};

}  // namespace datatypes
}  // namespace rtd2
}  // namespace services
}  // namespace krg
