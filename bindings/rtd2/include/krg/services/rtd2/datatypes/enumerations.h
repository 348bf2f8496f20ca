/*
 * Pairs each scoped 32-bit enumeration with an Enumeration_record that wraps it; the other
 * datatype headers name the records, not the bare enums, as member types. Because no enumerator
 * exists, a value is made with static_cast from std::uint32_t, and a value-initialized one is 0.
 * Being scoped, these enums do not convert to integers implicitly, so comparing one with a number
 * needs an explicit cast.
 */
#pragma once
// The 32-bit enumerations of the map layers and the records that carry them.
// The navigation service defines their values; a received value is kept as
// it comes, whatever its number, so no enumerator is declared.

#include <cstdint>

#include "krg/services/rtd2/datatypes/record_kinds.h"

namespace krg {
namespace services {
namespace rtd2 {
namespace datatypes {

// DT_constraint.applicableVehicles in layer_info.h uses this record.
enum class applicableVehiclesType_applicableVehiclesType : std::uint32_t {};
struct DT_applicableVehiclesType
    : Enumeration_record<DT_applicableVehiclesType, applicableVehiclesType_applicableVehiclesType> {};

// DT_qualityIndicator uses this record as its type, next to a one-byte value.
enum class qualityIndicatorType_qualityIndicatorType : std::uint32_t {};
struct DT_qualityIndicatorType
    : Enumeration_record<DT_qualityIndicatorType, qualityIndicatorType_qualityIndicatorType> {};

// DT_metaData.trafficDirection uses this record.
enum class trafficDirection_trafficDirection : std::uint32_t {};
struct DT_trafficDirection : Enumeration_record<DT_trafficDirection, trafficDirection_trafficDirection> {};

// DT_generalSpeedLimit.type uses this record, together with a uint8 value and a constraint list.
enum class generalSpeedLimitType_generalSpeedLimitType : std::uint32_t {};
struct DT_generalSpeedLimitType
    : Enumeration_record<DT_generalSpeedLimitType, generalSpeedLimitType_generalSpeedLimitType> {};

// DT_constraint uses this record for weather, and the next three records for its time, zone and
// turn members.
enum class weather_weather : std::uint32_t {};
struct DT_weather : Enumeration_record<DT_weather, weather_weather> {};

enum class timeConstraintType_timeConstraintType : std::uint32_t {};
struct DT_timeConstraintType : Enumeration_record<DT_timeConstraintType, timeConstraintType_timeConstraintType> {};

enum class zoneConstraintType_zoneConstraintType : std::uint32_t {};
struct DT_zoneConstraintType : Enumeration_record<DT_zoneConstraintType, zoneConstraintType_zoneConstraintType> {};

enum class turnConstraint_turnConstraint : std::uint32_t {};
struct DT_turnConstraint : Enumeration_record<DT_turnConstraint, turnConstraint_turnConstraint> {};

// DT_metaData.speedUnit uses this record.
enum class speedUnit_speedUnit : std::uint32_t {};
struct DT_speedUnit : Enumeration_record<DT_speedUnit, speedUnit_speedUnit> {};

// DT_link.direction uses this record.
enum class direction_direction : std::uint32_t {};
struct DT_direction : Enumeration_record<DT_direction, direction_direction> {};

enum class speedLimitSource_speedLimitSource : std::uint32_t {};
struct DT_speedLimitSource : Enumeration_record<DT_speedLimitSource, speedLimitSource_speedLimitSource> {};

enum class overtakingProhibitionType_overtakingProhibitionType : std::uint32_t {};
struct DT_overtakingProhibitionType
    : Enumeration_record<DT_overtakingProhibitionType, overtakingProhibitionType_overtakingProhibitionType> {};

// DT_laneBoundary.color uses this record. The enum and record names differ in their suffix and are
// used exactly as written.
enum class landmarkObjectMarkingColor_laneMarkingColor : std::uint32_t {};
struct DT_landmarkObjectMarkingColor
    : Enumeration_record<DT_landmarkObjectMarkingColor, landmarkObjectMarkingColor_laneMarkingColor> {};

enum class landmarkObjectType_landmarkObjectType : std::uint32_t {};
struct DT_landmarkObjectType : Enumeration_record<DT_landmarkObjectType, landmarkObjectType_landmarkObjectType> {};

enum class landmarkObjectSignShape_landmarkObjectSignShape : std::uint32_t {};
struct DT_landmarkObjectSignShape
    : Enumeration_record<DT_landmarkObjectSignShape, landmarkObjectSignShape_landmarkObjectSignShape> {};

enum class warningSign_warningSign : std::uint32_t {};
struct DT_warningSign : Enumeration_record<DT_warningSign, warningSign_warningSign> {};

enum class landmarkObjectPoleType_landmarkObjectPoleType : std::uint32_t {};
struct DT_landmarkObjectPoleType
    : Enumeration_record<DT_landmarkObjectPoleType, landmarkObjectPoleType_landmarkObjectPoleType> {};

enum class landmarkObjectMarkingType_landmarkObjectMarkingType : std::uint32_t {};
struct DT_landmarkObjectMarkingType
    : Enumeration_record<DT_landmarkObjectMarkingType, landmarkObjectMarkingType_landmarkObjectMarkingType> {};

// DT_path.pathType in ego_position.h uses this record.
enum class pathType_pathType : std::uint32_t {};
struct DT_pathType : Enumeration_record<DT_pathType, pathType_pathType> {};

enum class parkingSectionType_parkingSectionType : std::uint32_t {};
struct DT_parkingSectionType : Enumeration_record<DT_parkingSectionType, parkingSectionType_parkingSectionType> {};

enum class parkingAreaType_parkingAreaType : std::uint32_t {};
struct DT_parkingAreaType : Enumeration_record<DT_parkingAreaType, parkingAreaType_parkingAreaType> {};

enum class parkingFacilityType_parkingFacilityType : std::uint32_t {};
struct DT_parkingFacilityType : Enumeration_record<DT_parkingFacilityType, parkingFacilityType_parkingFacilityType> {};

// DT_link uses this record and the next three for linkType, roadClass, adasAccuracy and
// rightOfWay.
enum class linkType_linkType : std::uint32_t {};
struct DT_linkType : Enumeration_record<DT_linkType, linkType_linkType> {};

enum class functionalRoadClass_functionalRoadClass : std::uint32_t {};
struct DT_functionalRoadClass : Enumeration_record<DT_functionalRoadClass, functionalRoadClass_functionalRoadClass> {};

enum class adasAccuracyType_adasAccuracyType : std::uint32_t {};
struct DT_adasAccuracyType : Enumeration_record<DT_adasAccuracyType, adasAccuracyType_adasAccuracyType> {};

enum class rightOfWayRegulation_rightOfWayRegulation : std::uint32_t {};
struct DT_rightOfWayRegulation
    : Enumeration_record<DT_rightOfWayRegulation, rightOfWayRegulation_rightOfWayRegulation> {};

// DT_lane uses this record for connectionType and the next one for connectivity.
enum class laneConnectionType_laneConnectionType : std::uint32_t {};
struct DT_laneConnectionType : Enumeration_record<DT_laneConnectionType, laneConnectionType_laneConnectionType> {};

enum class laneConnectivityElementType_laneConnectivityElementType : std::uint32_t {};
struct DT_laneConnectivityElementType
    : Enumeration_record<DT_laneConnectivityElementType, laneConnectivityElementType_laneConnectivityElementType> {};

// DT_laneBoundary.boundaryType uses this record.
enum class laneBoundaryType_laneBoundaryType : std::uint32_t {};
struct DT_laneBoundaryType : Enumeration_record<DT_laneBoundaryType, laneBoundaryType_laneBoundaryType> {};

// DT_laneGroupAssociation.associationType uses this record.
enum class laneGroupAssociationType_laneGroupAssociationType : std::uint32_t {};
struct DT_laneGroupAssociationType
    : Enumeration_record<DT_laneGroupAssociationType, laneGroupAssociationType_laneGroupAssociationType> {};

}  // namespace datatypes
}  // namespace rtd2
}  // namespace services
}  // namespace krg
