#pragma once
// Test types with the member kinds that only nested data models use:
// nested records, arrays of records, 8/16/64-bit values and floats.

#include <cstdint>
#include <tuple>
#include <vector>

#include "ac/com/someip/serialization/Tag_list.h"
#include "eb/com/optional.h"

namespace hora_test {

struct Inner : ac::com::someip::serialization::Tlv_struct<Inner> {
    eb::com::optional<std::uint16_t> small;
    eb::com::optional<std::uint8_t> tiny;

    template <class Self>
    static auto members(Self& s) {
        using ac::com::someip::serialization::tlv;
        return std::make_tuple(tlv(s.small, 0x1004), tlv(s.tiny, 0x0001));
    }
};

/// Data ids deliberately not in member order.
struct Outer : ac::com::someip::serialization::Tlv_struct<Outer> {
    eb::com::optional<Inner> inner;
    eb::com::optional<std::vector<Inner>> list;
    eb::com::optional<std::int64_t> big;
    eb::com::optional<float> ratio;

    template <class Self>
    static auto members(Self& s) {
        using ac::com::someip::serialization::tlv;
        return std::make_tuple(tlv(s.inner, 0x7003), tlv(s.list, 0x7000), tlv(s.big, 0x3002), tlv(s.ratio, 0x2001));
    }
};

}  // namespace hora_test
