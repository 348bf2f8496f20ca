#pragma once

#include <cstdint>
#include <tuple>

#include "ac/com/someip/serialization/Tag_list.h"
#include "eb/com/optional.h"

namespace krg {
namespace services {
namespace timemastersynch {
namespace datatypes {

/// Element of the `standbytime` field. Every member is optional.
struct DT_standbytime_struct : ac::com::someip::serialization::Tlv_struct<DT_standbytime_struct> {
    eb::com::optional<std::uint32_t> elementId;
    eb::com::optional<std::uint32_t> seconds;
    eb::com::optional<std::uint32_t> vehicleOffTime;

    template <class Self>
    static auto members(Self& s) {
        using ac::com::someip::serialization::tlv;
        return std::make_tuple(tlv(s.elementId, 0x2000), tlv(s.seconds, 0x2001), tlv(s.vehicleOffTime, 0x2002));
    }
};

}  // namespace datatypes
}  // namespace timemastersynch
}  // namespace services
}  // namespace krg
