#pragma once

#include <tuple>

#include "ac/com/someip/serialization/Tag_list.h"
#include "eb/com/optional.h"
#include "krg/services/rtd2/datatypes/DT_timezone.h"
#include "krg/services/rtd2/datatypes/DT_timezoneInformationType.h"

namespace krg {
namespace services {
namespace rtd2 {
namespace datatypes {

/// The time-zone information of one element: the standard-time and the
/// daylight-saving-time zone and whether daylight saving time is in force.
struct DT_timezoneInformation : ac::com::someip::serialization::Fixed_rules_struct<DT_timezoneInformation> {
    eb::com::optional<DT_timezoneInformationType> type;
    eb::com::optional<DT_timezone> timezoneST;
    eb::com::optional<DT_timezone> timezoneDST;
    eb::com::optional<bool> timezoneDSTactive;  ///< one byte on the wire, not length-delimited

    template <class Self>
    static auto members(Self& s) {
        using ac::com::someip::serialization::tlv;
        return std::make_tuple(tlv(s.type, 0x7000), tlv(s.timezoneST, 0x7001), tlv(s.timezoneDST, 0x7002),
                               tlv(s.timezoneDSTactive, 0x0003));
    }
};

}  // namespace datatypes
}  // namespace rtd2
}  // namespace services
}  // namespace krg
