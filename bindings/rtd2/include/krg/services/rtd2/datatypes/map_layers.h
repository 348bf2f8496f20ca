#pragma once
// Element types of the seven map-layer fields of Rtd2. The program never
// subscribes these fields; until their members are described, each element
// is a record without known members: decoding skips whatever it carries.

#include <tuple>

#include "ac/com/someip/serialization/Tag_list.h"

namespace krg {
namespace services {
namespace rtd2 {
namespace datatypes {

namespace detail {
template <class Self>
struct Layer_without_members : ac::com::someip::serialization::Tlv_struct<Self> {
    template <class S>
    static std::tuple<> members(S&) {
        return {};
    }
};
}  // namespace detail

struct DT_automatedParkingLayer_struct : detail::Layer_without_members<DT_automatedParkingLayer_struct> {};
struct DT_dynamicContentLayer_struct : detail::Layer_without_members<DT_dynamicContentLayer_struct> {};
struct DT_egoPositionLayer_struct : detail::Layer_without_members<DT_egoPositionLayer_struct> {};
struct DT_laneLayer_struct : detail::Layer_without_members<DT_laneLayer_struct> {};
struct DT_linkLayerLongRange_struct : detail::Layer_without_members<DT_linkLayerLongRange_struct> {};
struct DT_linkLayerShortRange_struct : detail::Layer_without_members<DT_linkLayerShortRange_struct> {};
struct DT_positioningObjectsLayer_struct : detail::Layer_without_members<DT_positioningObjectsLayer_struct> {};

}  // namespace datatypes
}  // namespace rtd2
}  // namespace services
}  // namespace krg
