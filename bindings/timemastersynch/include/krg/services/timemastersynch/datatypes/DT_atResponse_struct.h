#pragma once

#include <cstdint>
#include <string>
#include <tuple>

#include "ac/com/someip/serialization/Tag_list.h"
#include "eb/com/optional.h"

namespace krg {
namespace services {
namespace timemastersynch {
namespace datatypes {

/// The answer to an authentic-time request sent to the time master (`atResponse`). Every member is optional.
struct DT_atResponse_struct : ac::com::someip::serialization::Tlv_struct<DT_atResponse_struct> {
    eb::com::optional<std::uint32_t> elementId;
    eb::com::optional<std::string> challenge;
    eb::com::optional<std::string> ts;

    template <class Self>
    static auto members(Self& s) {
        using ac::com::someip::serialization::tlv;
        return std::make_tuple(tlv(s.elementId, 0x2000), tlv(s.challenge, 0x7001), tlv(s.ts, 0x7002));
    }
};

}  // namespace datatypes
}  // namespace timemastersynch
}  // namespace services
}  // namespace krg
