#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace hora {

/// One time zone of Rtd2: the offset from UTC (hours and minutes together) and
/// the moment at which the zone takes effect.
struct Rtd2_Timezone {
    std::optional<int32_t> timezoneOffsetUtcHours;
    std::optional<uint8_t> timezoneOffsetUtcMinutes;
    std::optional<uint16_t> year;
    std::optional<uint8_t> monthOfYear;
    std::optional<uint8_t> dayOfMonth;
    std::optional<uint8_t> hourOfDay;
    std::optional<uint8_t> minuteOfHour;

    bool operator==(const Rtd2_Timezone& other) const;
    bool operator!=(const Rtd2_Timezone& other) const { return !(*this == other); }
};

/// The service's own information type, passed through unread.
struct Rtd2_TimezoneInformationType {
    std::optional<uint32_t> timezoneInformationType;

    bool operator==(const Rtd2_TimezoneInformationType& other) const;
    bool operator!=(const Rtd2_TimezoneInformationType& other) const { return !(*this == other); }
};

struct Rtd2_TimezoneInformationStruct {
    std::optional<Rtd2_TimezoneInformationType> type;
    std::optional<Rtd2_Timezone> timezoneST;
    std::optional<Rtd2_Timezone> timezoneDST;
    std::optional<bool> timezoneDSTactive;

    bool operator==(const Rtd2_TimezoneInformationStruct& other) const;
    bool operator!=(const Rtd2_TimezoneInformationStruct& other) const { return !(*this == other); }
};

/// One element of the field `timezoneInformation`.
struct Rtd2_TimezoneInformation {
    std::optional<std::array<uint8_t, 16>> id;
    std::optional<Rtd2_TimezoneInformationStruct> timezoneInformation;

    bool operator==(const Rtd2_TimezoneInformation& other) const;
    bool operator!=(const Rtd2_TimezoneInformation& other) const { return !(*this == other); }
};

}  // namespace hora
