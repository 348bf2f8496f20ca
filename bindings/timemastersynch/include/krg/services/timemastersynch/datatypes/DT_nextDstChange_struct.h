#pragma once

#include <cstdint>
#include <tuple>

#include "ac/com/someip/serialization/Tag_list.h"
#include "eb/com/optional.h"

namespace krg {
namespace services {
namespace timemastersynch {
namespace datatypes {

/// The next daylight-saving change sent to the time master (`nextDstChange`). Every member is optional.
struct DT_nextDstChange_struct : ac::com::someip::serialization::Tlv_struct<DT_nextDstChange_struct> {
    eb::com::optional<std::uint32_t> elementId;
    eb::com::optional<std::uint32_t> year;
    eb::com::optional<std::uint32_t> month;
    eb::com::optional<std::uint32_t> day;
    eb::com::optional<std::uint32_t> hour;
    eb::com::optional<std::uint32_t> minute;
    eb::com::optional<std::uint32_t> second;
    eb::com::optional<std::int32_t> offsetChangeMinutes;  ///< change of the UTC offset at that moment

    template <class Self>
    static auto members(Self& s) {
        using ac::com::someip::serialization::tlv;
        return std::make_tuple(tlv(s.elementId, 0x2000), tlv(s.year, 0x2001), tlv(s.month, 0x2002), tlv(s.day, 0x2003),
                               tlv(s.hour, 0x2004), tlv(s.minute, 0x2005), tlv(s.second, 0x2006),
                               tlv(s.offsetChangeMinutes, 0x2007));
    }
};

}  // namespace datatypes
}  // namespace timemastersynch
}  // namespace services
}  // namespace krg
