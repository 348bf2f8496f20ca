/*
 * Writes SOME/IP records and their members into a byte vector in one forward pass.
 * serialize_record writes a record's length field and then calls write_value. For a record,
 * write_value makes a Custom_type_serialize_dispatcher and passes it to the record's visit. The
 * dispatcher sends each present member to serialize_with_tag, which writes the tag, the length
 * field and the value. Nested records and record vectors recurse back through write_value and
 * serialize_record.
 */
#pragma once
// Writing of members and records. Every size is known before a byte is
// written, so output is produced in one forward pass.

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "ac/com/someip/serialization/Length_field.h"
#include "ac/com/someip/serialization/SizeAccumulator.h"
#include "eb/com/optional.h"

namespace ac {
namespace com {
namespace someip {
namespace serialization {

// Declared ahead because serialize_record and the dispatcher call it before its definition, and it
// calls them in turn.
template <class M>
void write_value(std::vector<std::uint8_t>& out, const M& value, const Serialization_properties& settings);

/// Writes one record: its length field, then its present members.
template <class T>
void serialize_record(std::vector<std::uint8_t>& out, const T& record, const Serialization_properties& settings) {
    // The length field precedes the members, so the size is computed first; a size that does not
    // fit the struct length field throws std::overflow_error.
    serialize_length_field_dispatch(settings.struct_length_field_size, record_size(record, settings), out, settings);
    write_value(out, record, settings);
}

/// Writes the present members of a record, in member order.
class Custom_type_serialize_dispatcher {
public:
    Custom_type_serialize_dispatcher(std::vector<std::uint8_t>& out, const Serialization_properties& settings) noexcept
        : out_(out), settings_(settings) {}

    template <class M>
    void operator()(const eb::com::optional<M>& member, Structure_tag tag);

private:
    std::vector<std::uint8_t>& out_;
    const Serialization_properties& settings_;
};

template <class M>
void write_value(std::vector<std::uint8_t>& out, const M& value, const Serialization_properties& settings) {
    if constexpr (std::is_same<M, bool>::value) {
        out.push_back(value ? 1 : 0);
    } else if constexpr (std::is_floating_point<M>::value) {
        using Bits = std::conditional_t<sizeof(M) == 4, std::uint32_t, std::uint64_t>;
        Bits bits;
        // memcpy takes the bit pattern, so 1.0f goes out as the 4-byte integer 0x3F800000 in the
        // configured byte order.
        std::memcpy(&bits, &value, sizeof bits);
        write_uint(out, bits, sizeof bits, settings);
    } else if constexpr (std::is_enum<M>::value) {
        // A negative value widens to all-ones high bits; write_uint keeps only the low sizeof(M)
        // bytes, so an int16 value of -1 is written as FF FF.
        write_uint(out, static_cast<std::uint64_t>(static_cast<std::underlying_type_t<M>>(value)), sizeof(M),
                   settings);
    } else if constexpr (std::is_integral<M>::value) {
        write_uint(out, static_cast<std::uint64_t>(value), sizeof(M), settings);
    } else if constexpr (std::is_same<M, std::string>::value || std::is_same<M, std::vector<std::uint8_t>>::value ||
                         is_byte_array<M>::value) {
        // Only the bytes are written here; serialize_with_tag writes the length in front of them.
        out.insert(out.end(), value.begin(), value.end());
    } else if constexpr (is_tlv_struct<M>::value) {
        Custom_type_serialize_dispatcher dispatcher(out, settings);
        value.visit(dispatcher);
    } else if constexpr (is_record_vector<M>::value) {
        for (const auto& element : value) {
            // Each element gets its own struct length field.
            serialize_record(out, element, settings);
        }
    } else {
        static_assert(dependent_false<M>::value, "member type without a wire form");
    }
}

/// Writes one member: tag (high byte first), length field, value.
template <class M>
void serialize_with_tag(std::vector<std::uint8_t>& out, const M& value, Structure_tag tag,
                        const Serialization_properties& settings) {
    // Checked at run time, whatever the tag's wire type says.
    if (std::is_same<M, std::string>::value && settings.string_length_field_size == 0) {
        throw std::invalid_argument("Dynamic strings must have a length field. Violation of PRS_SOMEIP_00089!");
    }
    const std::size_t length_field_size = get_length_field_size_for_wire_type(tag.wire_type(), settings);
    // Wire types 0-3 carry no length field, so the value size is not computed for them.
    const std::uint64_t size = length_field_size == 0 ? 0 : value_size(value, settings);
    // Passing kDefaultProperties keeps the tag big-endian even when the settings choose
    // little-endian.
    write_uint(out, tag.raw(), 2, kDefaultProperties);  // tags are always big-endian
    serialize_length_field_dispatch(length_field_size, size, out, settings);
    write_value(out, value, settings);
}

template <class M>
void Custom_type_serialize_dispatcher::operator()(const eb::com::optional<M>& member, Structure_tag tag) {
    // An absent member writes nothing, not even its tag.
    if (member) {
        serialize_with_tag(out_, *member, tag, settings_);
    }
}

}  // namespace serialization
}  // namespace someip
}  // namespace com
}  // namespace ac
