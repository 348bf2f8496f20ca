#pragma once
// Time-zone samples shared by the Rtd2 tests.

#include <array>
#include <cstdint>
#include <vector>

#include "krg/services/rtd2/datatypes/DT_timezoneInformation_struct.h"

namespace rtd2test {

namespace dt = krg::services::rtd2::datatypes;

/// A zone with every member present; `hours` tells samples apart.
inline dt::DT_timezone zone(std::int32_t hours) {
    dt::DT_timezone z;
    z.timezoneOffsetUtcHours = hours;
    z.timezoneOffsetUtcMinutes = std::uint8_t{30};
    z.year = std::uint16_t{2024};
    z.monthOfYear = std::uint8_t{3};
    z.dayOfMonth = std::uint8_t{31};
    z.hourOfDay = std::uint8_t{2};
    z.minuteOfHour = std::uint8_t{0};
    return z;
}

/// An element with every member present at every level.
inline dt::DT_timezoneInformation_struct full_element(std::int32_t hours) {
    dt::DT_timezoneInformation_struct e;
    std::array<std::uint8_t, 16> id{};
    for (std::size_t i = 0; i < id.size(); ++i) id[i] = static_cast<std::uint8_t>(i + 1);
    e.id = id;
    dt::DT_timezoneInformation info;
    dt::DT_timezoneInformationType type;
    type.timezoneInformationType = dt::timezoneInformationType_timezoneInformationType{2};
    info.type = type;
    info.timezoneST = zone(hours);
    info.timezoneDST = zone(hours + 1);
    info.timezoneDSTactive = true;
    e.timezoneInformation = info;
    return e;
}

/// A sample of one element told apart by `hours`.
inline std::vector<dt::DT_timezoneInformation_struct> sample(std::int32_t hours) { return {full_element(hours)}; }

}  // namespace rtd2test
