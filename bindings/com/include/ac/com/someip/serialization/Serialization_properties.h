#pragma once
// Settings of the SOME/IP payload format.

#include <cstdint>

namespace ac {
namespace com {
namespace someip {
namespace serialization {

/// Byte order values as the format encodes them.
constexpr std::uint16_t kBigEndian = 4321;
constexpr std::uint16_t kLittleEndian = 1234;

struct Serialization_properties {
    /// 4321 big-endian, 1234 little-endian; applies to values and length
    /// fields, never to tags.
    std::uint16_t byte_order = kBigEndian;
    std::uint8_t array_length_field_size = 4;
    std::uint8_t string_length_field_size = 4;
    std::uint8_t struct_length_field_size = 4;
};

/// The one setting every binding of the program uses.
constexpr Serialization_properties kDefaultProperties{};

}  // namespace serialization
}  // namespace someip
}  // namespace com
}  // namespace ac
