#pragma once
// The navigation data service as the binding sees it: eight fields, each
// with a Get and a notifier. Events and methods are both numbered in the
// alphabetical order of the fields (a field has a Get only, no Set).

#include <cstdint>
#include <vector>

#include "ac/com/cpp_binding/Application_error_exception.h"
#include "krg/services/rtd2/datatypes/DT_timezoneInformation_struct.h"
#include "krg/services/rtd2/datatypes/map_layers.h"

namespace krg {
namespace services {
namespace rtd2 {

namespace detail {
/// A field of element type `Element` at position `Index` of the service.
template <std::uint16_t Index, class Element>
struct Notified_field {
    using value_type = std::vector<Element>;
    struct Get : ac::com::cpp_binding::No_application_errors {
        static constexpr std::uint16_t index = Index;
    };
    struct Notify {
        static constexpr std::uint16_t index = Index;
    };
};
}  // namespace detail

struct Rtd2 {
    static constexpr const char* service_name = "krg::services::rtd2::Rtd2";

    struct automatedParkingLayer : detail::Notified_field<0, datatypes::DT_automatedParkingLayer_struct> {};
    struct dynamicContentLayer : detail::Notified_field<1, datatypes::DT_dynamicContentLayer_struct> {};
    struct egoPositionLayer : detail::Notified_field<2, datatypes::DT_egoPositionLayer_struct> {};
    struct laneLayer : detail::Notified_field<3, datatypes::DT_laneLayer_struct> {};
    struct linkLayerLongRange : detail::Notified_field<4, datatypes::DT_linkLayerLongRange_struct> {};
    struct linkLayerShortRange : detail::Notified_field<5, datatypes::DT_linkLayerShortRange_struct> {};
    struct positioningObjectsLayer : detail::Notified_field<6, datatypes::DT_positioningObjectsLayer_struct> {};
    /// The only field the program subscribes.
    struct timezoneInformation : detail::Notified_field<7, datatypes::DT_timezoneInformation_struct> {};
};

}  // namespace rtd2
}  // namespace services
}  // namespace krg
