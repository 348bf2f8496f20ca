#pragma once

#include <cstdint>
#include <tuple>

#include "ac/com/someip/serialization/Tag_list.h"
#include "eb/com/optional.h"

namespace krg {
namespace services {
namespace rtd2 {
namespace datatypes {

/// Kind of time-zone information, 32 bits on the wire. The navigation service
/// defines the values; they are carried unchanged, so any 32-bit value is read.
enum class timezoneInformationType_timezoneInformationType : std::uint32_t {};

/// Record wrapping the kind of time-zone information.
struct DT_timezoneInformationType : ac::com::someip::serialization::Fixed_rules_struct<DT_timezoneInformationType> {
    eb::com::optional<timezoneInformationType_timezoneInformationType> timezoneInformationType;

    template <class Self>
    static auto members(Self& s) {
        using ac::com::someip::serialization::tlv;
        return std::make_tuple(tlv(s.timezoneInformationType, 0x2000));
    }
};

}  // namespace datatypes
}  // namespace rtd2
}  // namespace services
}  // namespace krg
