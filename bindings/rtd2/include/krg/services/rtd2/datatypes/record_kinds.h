#pragma once
// The two one-member record kinds of the map layers: a record around a
// 32-bit enumeration (tag 2:0) and a record around an array (tag 7:0). Each
// is a record of its own on the wire, not an alias of its member.

#include <tuple>
#include <vector>

#include "ac/com/someip/serialization/Tag_list.h"
#include "eb/com/optional.h"

namespace krg {
namespace services {
namespace rtd2 {
namespace datatypes {

template <class Self, class Enumeration>
struct Enumeration_record : ac::com::someip::serialization::Fixed_rules_struct<Self> {
    eb::com::optional<Enumeration> value;

    template <class S>
    static auto members(S& s) {
        using ac::com::someip::serialization::tlv;
        return std::make_tuple(tlv(s.value, 0x2000));
    }
};

template <class Self, class Element>
struct List_record : ac::com::someip::serialization::Fixed_rules_struct<Self> {
    eb::com::optional<std::vector<Element>> elements;

    template <class S>
    static auto members(S& s) {
        using ac::com::someip::serialization::tlv;
        return std::make_tuple(tlv(s.elements, 0x7000));
    }
};

}  // namespace datatypes
}  // namespace rtd2
}  // namespace services
}  // namespace krg
