#pragma once
// Classification of member value types for the size, write and read routines.

#include <array>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "ac/com/someip/serialization/Tag_list.h"

namespace ac {
namespace com {
namespace someip {
namespace serialization {

/// Integers, enumerations and floating point values, written by bit pattern.
template <class T>
struct is_fixed_size_value
    : std::integral_constant<bool, (std::is_integral<T>::value || std::is_enum<T>::value ||
                                    std::is_floating_point<T>::value) &&
                                       !std::is_same<T, bool>::value> {};

template <class T>
struct is_byte_array : std::false_type {};
template <std::size_t N>
struct is_byte_array<std::array<std::uint8_t, N>> : std::true_type {};

template <class T>
struct is_record_vector : std::false_type {};
template <class T>
struct is_record_vector<std::vector<T>> : is_tlv_struct<T> {};

/// Untagged result records of methods (for example a certificate output).
/// Such a type declares `static constexpr bool is_generated_type = true` and
/// `template <class V> void visit_untagged(V&)` over its members.
template <class T, class = void>
struct is_generated_type : std::false_type {};
template <class T>
struct is_generated_type<T, std::enable_if_t<T::is_generated_type>> : std::true_type {};

template <class T>
struct dependent_false : std::false_type {};

}  // namespace serialization
}  // namespace someip
}  // namespace com
}  // namespace ac
