#pragma once

#include <cstdint>
#include <string>
#include <tuple>

#include "ac/com/someip/serialization/Tag_list.h"
#include "eb/com/optional.h"

namespace krg {
namespace services {
namespace verifyauthentictime {
namespace datatypes {

/// An authentic-time request passed on to the service (`atRequest`). Every member is optional.
struct DT_atRequest_struct : ac::com::someip::serialization::Tlv_struct<DT_atRequest_struct> {
    eb::com::optional<std::uint32_t> elementId;
    eb::com::optional<std::string> challenge;
    eb::com::optional<std::string> rtcTime;
    eb::com::optional<std::string> minimumTime;

    template <class Self>
    static auto members(Self& s) {
        using ac::com::someip::serialization::tlv;
        return std::make_tuple(tlv(s.elementId, 0x2000), tlv(s.challenge, 0x7001), tlv(s.rtcTime, 0x7002),
                               tlv(s.minimumTime, 0x7003));
    }
};

}  // namespace datatypes
}  // namespace verifyauthentictime
}  // namespace services
}  // namespace krg
