#pragma once

#include <cstdint>
#include <string>
#include <tuple>

#include "ac/com/someip/serialization/Tag_list.h"
#include "eb/com/optional.h"
#include "krg/services/time/datatypes/DT_Time_times_type.h"

namespace krg {
namespace services {
namespace time {
namespace datatypes {

/// One element of the `times` field: a customer time or UTC with the
/// standby and vehicle-off times. Every member is optional.
struct DT_times_struct : ac::com::someip::serialization::Tlv_struct<DT_times_struct> {
    eb::com::optional<DT_Time_times_type> type;
    eb::com::optional<std::string> date;        ///< the date as text
    eb::com::optional<std::uint64_t> pltOffset;  ///< precise local time offset, ns
    eb::com::optional<std::string> time;        ///< time of day as text, 24-hour
    eb::com::optional<std::uint64_t> unixTime;   ///< seconds since 1970-01-01 00:00 UTC
    eb::com::optional<std::uint32_t> standby;    ///< standby time, s
    eb::com::optional<std::uint32_t> vehicleOffTime;  ///< vehicle-off time, min

    template <class Self>
    static auto members(Self& s) {
        using ac::com::someip::serialization::tlv;
        return std::make_tuple(tlv(s.type, 0x2000), tlv(s.date, 0x7001), tlv(s.pltOffset, 0x3002),
                               tlv(s.time, 0x7003), tlv(s.unixTime, 0x3004), tlv(s.standby, 0x2005),
                               tlv(s.vehicleOffTime, 0x2006));
    }
};

}  // namespace datatypes
}  // namespace time
}  // namespace services
}  // namespace krg
