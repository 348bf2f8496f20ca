#pragma once
// Length fields, integer byte order and record bounds: the shared routines
// under every read and write.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ac/com/Read_buffer.h"
#include "ac/com/someip/serialization/Serialization_properties.h"
#include "ac/com/someip/serialization/Structure_tag.h"

namespace ac {
namespace com {
namespace someip {
namespace serialization {

/// The length-field size of wire type 4: the configured size, which needs
/// the three configured sizes equal and not 0 (std::runtime_error otherwise).
std::size_t configured_length_field_size(const Serialization_properties& settings);

/// 0 for wire types 0-3; 1, 2, 4 for 5, 6, 7; the configured size for 4.
inline std::size_t get_length_field_size_for_wire_type(Structure_tag::Wire_type wire_type,
                                                       const Serialization_properties& settings) {
    static constexpr std::uint8_t sizes[8] = {0, 0, 0, 0, 0, 1, 2, 4};
    if (wire_type == Structure_tag::Wire_type::kConfiguredLength) {
        return configured_length_field_size(settings);
    }
    return sizes[static_cast<unsigned>(wire_type) & 7u];
}

/// Writes `value` in `size` bytes (0: nothing). std::overflow_error when it
/// does not fit, std::invalid_argument for a size other than 0, 1, 2, 4.
void serialize_length_field_dispatch(std::size_t size, std::uint64_t value, std::vector<std::uint8_t>& out,
                                     const Serialization_properties& settings);

/// Reads a length field of `size` bytes (0 reads nothing and gives 0).
std::uint32_t deserialize_length_field(Read_buffer& buffer, std::size_t size,
                                       const Serialization_properties& settings);

/// The value length behind a received tag: fixed for wire types 0-3,
/// otherwise read from the length field the wire type calls for.
std::size_t deserialize_length_field_with_tag(Read_buffer& buffer, Structure_tag tag,
                                              const Serialization_properties& settings);

/// End offset of a record or array of `length` bytes at `start`; throws
/// std::overflow_error on size_t overflow and std::out_of_range past the payload.
std::size_t calc_record_end_offset_or_throw(std::size_t start, std::size_t payload_size, std::uint64_t length);

/// Throws the std::out_of_range of a record, array or member that consumed
/// more than its length allowed.
[[noreturn]] void throw_record_length_too_small();

/// Unsigned integer of `n` bytes (1, 2, 4, 8) in the configured byte order.
inline void write_uint(std::vector<std::uint8_t>& out, std::uint64_t value, std::size_t n,
                       const Serialization_properties& settings) {
    const bool little = settings.byte_order == kLittleEndian;
    const std::size_t at = out.size();
    out.resize(at + n);
    std::uint8_t* p = out.data() + at;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t shift = little ? 8 * i : 8 * (n - 1 - i);
        p[i] = static_cast<std::uint8_t>((value >> shift) & 0xFFu);
    }
}
std::uint64_t read_uint(Read_buffer& buffer, std::size_t n, const Serialization_properties& settings);

}  // namespace serialization
}  // namespace someip
}  // namespace com
}  // namespace ac
