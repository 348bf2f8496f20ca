#pragma once

#include <cstdint>
#include <tuple>

#include "ac/com/someip/serialization/Tag_list.h"
#include "eb/com/optional.h"
#include "krg/services/timemastersynch/datatypes/DT_TimemasterSynch_time_type.h"

namespace krg {
namespace services {
namespace timemastersynch {
namespace datatypes {

/// Element of the `time` field: a customer time or UTC of the time master. Every member is optional.
struct DT_time_struct : ac::com::someip::serialization::Tlv_struct<DT_time_struct> {
    eb::com::optional<DT_TimemasterSynch_time_type> type;
    eb::com::optional<std::uint32_t> sequenceNr;  ///< customer-offset request this sample answers
    eb::com::optional<std::uint32_t> year;
    eb::com::optional<std::uint32_t> month;
    eb::com::optional<std::uint32_t> day;
    eb::com::optional<std::uint32_t> hour;
    eb::com::optional<std::uint32_t> minute;
    eb::com::optional<std::uint32_t> second;
    eb::com::optional<std::uint32_t> quality;
    eb::com::optional<std::uint32_t> pltOffsetSeconds;      ///< precise local time offset, s part
    eb::com::optional<std::uint32_t> pltOffsetNanoSeconds;  ///< precise local time offset, ns part

    template <class Self>
    static auto members(Self& s) {
        using ac::com::someip::serialization::tlv;
        return std::make_tuple(tlv(s.type, 0x2000), tlv(s.sequenceNr, 0x2001), tlv(s.year, 0x2002), tlv(s.month, 0x2003),
                               tlv(s.day, 0x2004), tlv(s.hour, 0x2005), tlv(s.minute, 0x2006), tlv(s.second, 0x2007),
                               tlv(s.quality, 0x2008), tlv(s.pltOffsetSeconds, 0x2009),
                               tlv(s.pltOffsetNanoSeconds, 0x200A));
    }
};

}  // namespace datatypes
}  // namespace timemastersynch
}  // namespace services
}  // namespace krg
