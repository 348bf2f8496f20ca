#pragma once

#include <cstdint>
#include <tuple>

#include "ac/com/someip/serialization/Tag_list.h"
#include "eb/com/optional.h"

namespace krg {
namespace services {
namespace rtd2 {
namespace datatypes {

/// One zone: its offset from UTC and the date and time given with it (for a
/// daylight-saving zone, when it starts). Every member is optional.
struct DT_timezone : ac::com::someip::serialization::Fixed_rules_struct<DT_timezone> {
    eb::com::optional<std::int32_t> timezoneOffsetUtcHours;  ///< signed
    eb::com::optional<std::uint8_t> timezoneOffsetUtcMinutes;
    eb::com::optional<std::uint16_t> year;
    eb::com::optional<std::uint8_t> monthOfYear;
    eb::com::optional<std::uint8_t> dayOfMonth;
    eb::com::optional<std::uint8_t> hourOfDay;
    eb::com::optional<std::uint8_t> minuteOfHour;

    template <class Self>
    static auto members(Self& s) {
        using ac::com::someip::serialization::tlv;
        return std::make_tuple(tlv(s.timezoneOffsetUtcHours, 0x2000), tlv(s.timezoneOffsetUtcMinutes, 0x0001),
                               tlv(s.year, 0x1002), tlv(s.monthOfYear, 0x0003), tlv(s.dayOfMonth, 0x0004),
                               tlv(s.hourOfDay, 0x0005), tlv(s.minuteOfHour, 0x0006));
    }
};

}  // namespace datatypes
}  // namespace rtd2
}  // namespace services
}  // namespace krg
