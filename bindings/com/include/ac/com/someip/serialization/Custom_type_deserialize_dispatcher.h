#pragma once
// Reading of members and records. Every length taken from the payload is
// checked against the payload before anything is allocated for it.

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "ac/com/Read_buffer.h"
#include "ac/com/someip/serialization/Length_field.h"
#include "ac/com/someip/serialization/Tag_list.h"
#include "ac/com/someip/serialization/Value_traits.h"
#include "eb/com/optional.h"

namespace ac {
namespace com {
namespace someip {
namespace serialization {

enum class Tag_process_result {
    found,    ///< the expected member follows; its value length is known
    absent,   ///< the member is not in the record; the position is unchanged
    skipped,  ///< an unknown member was passed over; look again
};

/// One step of the tag scan for the member whose tag is `expected`.
/// On `found`, `length` holds the value length.
Tag_process_result process_tag(Read_buffer& buffer, Structure_tag expected, Tag_list tags,
                               const Serialization_properties& settings, std::size_t record_end,
                               std::size_t& length);

/// Reads one record of `T` whose length is `length` into `record`.
template <class T>
void deserialize_dispatch_with_record_length(Read_buffer& buffer, T& record, const Serialization_properties& settings,
                                             std::uint64_t length);

/// Reads the contents of an array of records, `length` bytes, appending to `records`.
template <class T>
void deserialize_array_contents(Read_buffer& buffer, std::vector<T>& records,
                                const Serialization_properties& settings, std::uint64_t length);

/// Reads the members of one record, each by the tag scan, up to the record end.
class Custom_type_deserialize_dispatcher {
public:
    /// With `byte_vectors_as_arrays`, the end of a byte vector is checked
    /// against the payload like the end of any array (records with fixed
    /// rules); otherwise its length is checked against the bytes left.
    Custom_type_deserialize_dispatcher(Read_buffer& buffer, const Serialization_properties& settings, Tag_list tags,
                                       std::size_t record_end, bool byte_vectors_as_arrays = false) noexcept
        : buffer_(buffer),
          settings_(settings),
          tags_(tags),
          record_end_(record_end),
          byte_vectors_as_arrays_(byte_vectors_as_arrays) {}

    template <class M>
    void operator()(eb::com::optional<M>& member, Structure_tag expected);

private:
    template <class M>
    M read_value(std::size_t length);

    Read_buffer& buffer_;
    const Serialization_properties& settings_;
    Tag_list tags_;
    std::size_t record_end_;
    bool byte_vectors_as_arrays_;
};

template <class M>
void Custom_type_deserialize_dispatcher::operator()(eb::com::optional<M>& member, Structure_tag expected) {
    std::size_t length = 0;
    Tag_process_result result;
    do {
        result = process_tag(buffer_, expected, tags_, settings_, record_end_, length);
    } while (result == Tag_process_result::skipped);
    if (result == Tag_process_result::absent) {
        return;
    }
    const std::size_t start = buffer_.offset();
    member = read_value<M>(length);
    const std::size_t consumed = buffer_.offset() - start;
    if (consumed > length) {
        throw_record_length_too_small();
    }
    buffer_.skip(length - consumed);
}

template <class M>
M Custom_type_deserialize_dispatcher::read_value(std::size_t length) {
    if constexpr (std::is_same<M, bool>::value) {
        std::uint8_t byte = 0;
        buffer_.read_bytes(1, &byte);
        return (byte & 1u) != 0;
    } else if constexpr (std::is_floating_point<M>::value) {
        using Bits = std::conditional_t<sizeof(M) == 4, std::uint32_t, std::uint64_t>;
        const auto bits = static_cast<Bits>(read_uint(buffer_, sizeof(Bits), settings_));
        M value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    } else if constexpr (std::is_enum<M>::value) {
        return static_cast<M>(static_cast<std::underlying_type_t<M>>(read_uint(buffer_, sizeof(M), settings_)));
    } else if constexpr (std::is_integral<M>::value) {
        return static_cast<M>(read_uint(buffer_, sizeof(M), settings_));
    } else if constexpr (std::is_same<M, std::string>::value || std::is_same<M, std::vector<std::uint8_t>>::value) {
        if (std::is_same<M, std::vector<std::uint8_t>>::value && byte_vectors_as_arrays_) {
            calc_record_end_offset_or_throw(buffer_.offset(), buffer_.size(), length);
        } else {
            buffer_.require(length);
        }
        M value(length, 0);
        buffer_.read_bytes(length, value.data());
        return value;
    } else if constexpr (is_byte_array<M>::value) {
        // The array's own size is read whatever the length field says; the
        // caller's bound check catches a length field that is too short.
        M value{};
        buffer_.read_bytes(value.size(), value.data());
        return value;
    } else if constexpr (is_tlv_struct<M>::value) {
        M value{};
        deserialize_dispatch_with_record_length(buffer_, value, settings_, length);
        return value;
    } else if constexpr (is_record_vector<M>::value) {
        M value;
        deserialize_array_contents(buffer_, value, settings_, length);
        return value;
    } else {
        static_assert(dependent_false<M>::value, "member type without a wire form");
    }
}

template <class T>
void deserialize_dispatch_with_record_length(Read_buffer& buffer, T& record, const Serialization_properties& settings,
                                             std::uint64_t length) {
    const std::size_t start = buffer.offset();
    const std::size_t end = calc_record_end_offset_or_throw(start, buffer.size(), length);
    constexpr bool fixed = has_fixed_rules<T>::value;
    Custom_type_deserialize_dispatcher dispatcher(buffer, fixed ? kDefaultProperties : settings, T::get_tlv_tags(),
                                                  end, fixed);
    record.visit(dispatcher);
    const std::size_t consumed = buffer.offset() - start;
    if (consumed > length) {
        throw_record_length_too_small();
    }
    buffer.seek_to(end);
}

template <class T>
void deserialize_array_contents(Read_buffer& buffer, std::vector<T>& records,
                                const Serialization_properties& settings, std::uint64_t length) {
    const std::size_t start = buffer.offset();
    const std::size_t end = calc_record_end_offset_or_throw(start, buffer.size(), length);
    // Each record takes at least its length field, so the element count is
    // bounded by the payload.
    while (buffer.offset() < end) {
        records.emplace_back();
        const std::uint32_t record_length =
            deserialize_length_field(buffer, settings.struct_length_field_size, settings);
        deserialize_dispatch_with_record_length(buffer, records.back(), settings, record_length);
    }
    if (buffer.offset() - start > length) {
        throw_record_length_too_small();
    }
}

}  // namespace serialization
}  // namespace someip
}  // namespace com
}  // namespace ac
