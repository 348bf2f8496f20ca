/*
 * Reads and writes the length fields in front of length-delimited values and checks the record
 * ends they imply. Every size goes through check_length_field_size, and the byte order comes from
 * the settings. Wire types 0 to 3 give a value width instead of a length field. Failures are
 * exceptions whose texts the tests match exactly.
 */
#include "ac/com/someip/serialization/Length_field.h"

#include <limits>
#include <stdexcept>
#include <string>

namespace ac {
namespace com {
namespace someip {
namespace serialization {

namespace {

// Only 0, 1, 2 and 4 pass; size 0 means no length field is read or written.
void check_length_field_size(std::size_t size) {
    if (size != 0 && size != 1 && size != 2 && size != 4) {
        throw std::invalid_argument("Invalid value for length field size.");
    }
}

}  // namespace

// Wire type 4 takes its length-field size from the settings, so all three configured sizes must
// agree and be non-zero. The message lists the array, string and struct sizes in that order, e.g.
// (4,2,4).
std::size_t configured_length_field_size(const Serialization_properties& settings) {
    if (settings.array_length_field_size != settings.string_length_field_size ||
        settings.array_length_field_size != settings.struct_length_field_size ||
        settings.array_length_field_size == 0) {
        throw std::runtime_error(
            "Violation of COM.PRS_SOMEIP_00215: All length fields must have same size and not be 0 when wire type "
            "4 is used (" +
            std::to_string(settings.array_length_field_size) + "," + std::to_string(settings.string_length_field_size) +
            "," + std::to_string(settings.struct_length_field_size) + ")");
    }
    return settings.struct_length_field_size;
}

// Precondition: n is at most 8, the size of the local array. Bytes are taken most significant
// first and in reverse for little endian, so 01 02 reads as 0x0102 big endian and 0x0201 little
// endian.
std::uint64_t read_uint(Read_buffer& buffer, std::size_t n, const Serialization_properties& settings) {
    std::uint8_t bytes[8];
    buffer.read_bytes(n, bytes);
    const bool little = settings.byte_order == kLittleEndian;
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t b = little ? bytes[n - 1 - i] : bytes[i];
        value = (value << 8) | b;
    }
    return value;
}

void serialize_length_field_dispatch(std::size_t size, std::uint64_t value, std::vector<std::uint8_t>& out,
                                     const Serialization_properties& settings) {
    check_length_field_size(size);
    if (size == 0) {
        return;
    }
    // Largest value for each width, so 256 does not fit a 1-byte field. The check runs before
    // write_uint, so an overflowing value leaves out untouched.
    const std::uint64_t max = size == 4 ? 0xFFFFFFFFull : (size == 2 ? 0xFFFFull : 0xFFull);
    if (value > max) {
        throw std::overflow_error("Calculated record length does not fit into configured length field");
    }
    write_uint(out, value, size, settings);
}

std::uint32_t deserialize_length_field(Read_buffer& buffer, std::size_t size,
                                       const Serialization_properties& settings) {
    check_length_field_size(size);
    // A zero-size field reads no bytes and gives length 0.
    if (size == 0) {
        return 0;
    }
    return static_cast<std::uint32_t>(read_uint(buffer, size, settings));
}

std::size_t deserialize_length_field_with_tag(Read_buffer& buffer, Structure_tag tag,
                                              const Serialization_properties& settings) {
    using W = Structure_tag::Wire_type;
    // Wire types 0 to 3 return the value's width without reading anything. Types 4 to 7 read a
    // length field whose size depends on the wire type and the settings.
    switch (tag.wire_type()) {
        case W::k8Bit:
            return 1;
        case W::k16Bit:
            return 2;
        case W::k32Bit:
            return 4;
        case W::k64Bit:
            return 8;
        default:
            return deserialize_length_field(buffer, get_length_field_size_for_wire_type(tag.wire_type(), settings),
                                            settings);
    }
}

std::size_t calc_record_end_offset_or_throw(std::size_t start, std::size_t payload_size, std::uint64_t length) {
    // The length is compared against the room left above start, so start + length cannot wrap. For
    // example, start SIZE_MAX-1 with length 4 throws here.
    if (length > std::numeric_limits<std::size_t>::max() - start) {
        throw std::overflow_error("Deserialization detected std::size_t overflow.");
    }
    const std::size_t end = start + static_cast<std::size_t>(length);
    // An end equal to payload_size is accepted: the record then ends exactly at the payload end.
    if (end > payload_size) {
        throw std::out_of_range("Deserialization calculated invalid end position.");
    }
    return end;
}

void throw_record_length_too_small() {
    throw std::out_of_range(
        "Violation of [PRS_SOMEIP_00900]: Record length given by sender is too small. This is possibly due to a "
        "mismatch between the data models of sender and receiver.");
}

}  // namespace serialization
}  // namespace someip
}  // namespace com
}  // namespace ac
