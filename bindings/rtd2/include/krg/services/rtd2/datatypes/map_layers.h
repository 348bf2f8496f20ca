/*
 * Defines one element struct per map layer, and all seven have the same shape. Each has a 16-byte
 * id at data id 0, the layer content at data id 1 and a DT_layerInfo at data id 2, all sent with
 * wire type 7. The structs differ only in their content type: either one DT_dynamicContent or
 * DT_ego record, or a std::vector of parking garages, lane groups, links or landmarks. The two
 * link-layer elements have the same content type, std::vector<DT_link>, yet remain separate types.
 */
#pragma once
// Element types of the seven map-layer fields: an identifier, the layer's
// content and the layer information.

#include <array>
#include <cstdint>
#include <tuple>
#include <vector>

#include "ac/com/someip/serialization/Tag_list.h"
#include "eb/com/optional.h"
#include "krg/services/rtd2/datatypes/automated_parking.h"
#include "krg/services/rtd2/datatypes/dynamic_content.h"
#include "krg/services/rtd2/datatypes/ego_position.h"
#include "krg/services/rtd2/datatypes/lane_layer.h"
#include "krg/services/rtd2/datatypes/layer_info.h"
#include "krg/services/rtd2/datatypes/link_layer.h"
#include "krg/services/rtd2/datatypes/positioning_objects.h"

namespace krg {
namespace services {
namespace rtd2 {
namespace datatypes {

/// Element of the `automatedParkingLayer` field.
struct DT_automatedParkingLayer_struct : ac::com::someip::serialization::Fixed_rules_struct<DT_automatedParkingLayer_struct> {
    // id is a std::array, so it always holds exactly 16 bytes.
    eb::com::optional<std::array<std::uint8_t, 16>> id;
    // The content is a plain std::vector of DT_parkingGarage rather than a List_record type.
    eb::com::optional<std::vector<DT_parkingGarage>> data;
    eb::com::optional<DT_layerInfo> layerInfo;

    template <class Self>
    static auto members(Self& s) {
        using ac::com::someip::serialization::tlv;
        return std::make_tuple(tlv(s.id, 0x7000), tlv(s.data, 0x7001), tlv(s.layerInfo, 0x7002));
    }
};

/// Element of the `dynamicContentLayer` field.
struct DT_dynamicContentLayer_struct : ac::com::someip::serialization::Fixed_rules_struct<DT_dynamicContentLayer_struct> {
    eb::com::optional<std::array<std::uint8_t, 16>> id;
    // The content here is one record, not a vector.
    eb::com::optional<DT_dynamicContent> data;
    eb::com::optional<DT_layerInfo> layerInfo;

    template <class Self>
    static auto members(Self& s) {
        using ac::com::someip::serialization::tlv;
        return std::make_tuple(tlv(s.id, 0x7000), tlv(s.data, 0x7001), tlv(s.layerInfo, 0x7002));
    }
};

/// Element of the `egoPositionLayer` field.
struct DT_egoPositionLayer_struct : ac::com::someip::serialization::Fixed_rules_struct<DT_egoPositionLayer_struct> {
    eb::com::optional<std::array<std::uint8_t, 16>> id;
    // The content is a single DT_ego record holding the vehicle state, not a list.
    eb::com::optional<DT_ego> data;
    eb::com::optional<DT_layerInfo> layerInfo;

    template <class Self>
    static auto members(Self& s) {
        using ac::com::someip::serialization::tlv;
        return std::make_tuple(tlv(s.id, 0x7000), tlv(s.data, 0x7001), tlv(s.layerInfo, 0x7002));
    }
};

/// Element of the `laneLayer` field.
struct DT_laneLayer_struct : ac::com::someip::serialization::Fixed_rules_struct<DT_laneLayer_struct> {
    eb::com::optional<std::array<std::uint8_t, 16>> id;
    // Each vector entry is one DT_laneGroup.
    eb::com::optional<std::vector<DT_laneGroup>> data;
    eb::com::optional<DT_layerInfo> layerInfo;

    template <class Self>
    static auto members(Self& s) {
        using ac::com::someip::serialization::tlv;
        return std::make_tuple(tlv(s.id, 0x7000), tlv(s.data, 0x7001), tlv(s.layerInfo, 0x7002));
    }
};

/// Element of the `linkLayerLongRange` field.
struct DT_linkLayerLongRange_struct : ac::com::someip::serialization::Fixed_rules_struct<DT_linkLayerLongRange_struct> {
    eb::com::optional<std::array<std::uint8_t, 16>> id;
    // Same member types and tags as DT_linkLayerShortRange_struct below.
    eb::com::optional<std::vector<DT_link>> data;
    eb::com::optional<DT_layerInfo> layerInfo;

    template <class Self>
    static auto members(Self& s) {
        using ac::com::someip::serialization::tlv;
        return std::make_tuple(tlv(s.id, 0x7000), tlv(s.data, 0x7001), tlv(s.layerInfo, 0x7002));
    }
};

/// Element of the `linkLayerShortRange` field.
struct DT_linkLayerShortRange_struct : ac::com::someip::serialization::Fixed_rules_struct<DT_linkLayerShortRange_struct> {
    eb::com::optional<std::array<std::uint8_t, 16>> id;
    eb::com::optional<std::vector<DT_link>> data;
    eb::com::optional<DT_layerInfo> layerInfo;

    template <class Self>
    static auto members(Self& s) {
        using ac::com::someip::serialization::tlv;
        return std::make_tuple(tlv(s.id, 0x7000), tlv(s.data, 0x7001), tlv(s.layerInfo, 0x7002));
    }
};

/// Element of the `positioningObjectsLayer` field.
struct DT_positioningObjectsLayer_struct
    : ac::com::someip::serialization::Fixed_rules_struct<DT_positioningObjectsLayer_struct> {
    eb::com::optional<std::array<std::uint8_t, 16>> id;
    // Each vector entry is one DT_landmark.
    eb::com::optional<std::vector<DT_landmark>> data;
    eb::com::optional<DT_layerInfo> layerInfo;

    template <class Self>
    static auto members(Self& s) {
        using ac::com::someip::serialization::tlv;
        // The tags match the other six element structs, so id, data and layerInfo keep data ids 0,
        // 1 and 2 in every layer.
        return std::make_tuple(tlv(s.id, 0x7000), tlv(s.data, 0x7001), tlv(s.layerInfo, 0x7002));
    }
};

}  // namespace datatypes
}  // namespace rtd2
}  // namespace services
}  // namespace krg
