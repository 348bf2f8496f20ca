#pragma once

#include <array>
#include <cstdint>
#include <tuple>

#include "ac/com/someip/serialization/Tag_list.h"
#include "eb/com/optional.h"
#include "krg/services/time/datatypes/DT_Time_times_type.h"

namespace krg {
namespace services {
namespace time {
namespace datatypes {

/// The element of the `timeSettings` field. Every member is optional.
struct DT_timeSettings_struct : ac::com::someip::serialization::Tlv_struct<DT_timeSettings_struct> {
    eb::com::optional<std::array<std::uint8_t, 16>> id;  ///< UUID bytes of the settings object
    eb::com::optional<bool> dstActive;                   ///< daylight-saving time in force
    eb::com::optional<DT_Time_timeSettings_timeMode> timeMode;
    eb::com::optional<std::int32_t> timeZoneOffset;  ///< minutes

    template <class Self>
    static auto members(Self& s) {
        using ac::com::someip::serialization::tlv;
        return std::make_tuple(tlv(s.id, 0x7000), tlv(s.dstActive, 0x0001), tlv(s.timeMode, 0x2002),
                               tlv(s.timeZoneOffset, 0x2003));
    }
};

}  // namespace datatypes
}  // namespace time
}  // namespace services
}  // namespace krg
