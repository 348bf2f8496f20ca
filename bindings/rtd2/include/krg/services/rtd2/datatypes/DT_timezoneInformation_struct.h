#pragma once

#include <array>
#include <cstdint>
#include <tuple>

#include "ac/com/someip/serialization/Tag_list.h"
#include "eb/com/optional.h"
#include "krg/services/rtd2/datatypes/DT_timezoneInformation.h"

namespace krg {
namespace services {
namespace rtd2 {
namespace datatypes {

/// Element of the `timezoneInformation` field. Every member is optional; all
/// members are fixed-size values, so copying an element never allocates.
struct DT_timezoneInformation_struct : ac::com::someip::serialization::Fixed_rules_struct<DT_timezoneInformation_struct> {
    eb::com::optional<std::array<std::uint8_t, 16>> id;  ///< identifier of the element
    eb::com::optional<DT_timezoneInformation> timezoneInformation;

    template <class Self>
    static auto members(Self& s) {
        using ac::com::someip::serialization::tlv;
        return std::make_tuple(tlv(s.id, 0x7000), tlv(s.timezoneInformation, 0x7001));
    }
};

}  // namespace datatypes
}  // namespace rtd2
}  // namespace services
}  // namespace krg
