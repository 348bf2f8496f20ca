#pragma once

#include <cstdint>
#include <tuple>
#include <vector>

#include "ac/com/someip/serialization/Tag_list.h"
#include "eb/com/optional.h"

namespace krg {
namespace services {
namespace verifyauthentictime {
namespace datatypes {

/// The signed authentic-time package (`atResponse`). Every member is optional.
struct DT_atResponse_struct : ac::com::someip::serialization::Tlv_struct<DT_atResponse_struct> {
    eb::com::optional<std::uint32_t> elementId;
    eb::com::optional<std::vector<std::uint8_t>> kapsPackage;  ///< the package text, byte for byte

    template <class Self>
    static auto members(Self& s) {
        using ac::com::someip::serialization::tlv;
        return std::make_tuple(tlv(s.elementId, 0x2000), tlv(s.kapsPackage, 0x7001));
    }
};

}  // namespace datatypes
}  // namespace verifyauthentictime
}  // namespace services
}  // namespace krg
