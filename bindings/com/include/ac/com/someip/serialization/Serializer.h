#pragma once
// Writing of a payload: one field sample (an array of records) or an
// untagged method argument.
//
// Threading: one object per write, used by one thread.

#include <cstdint>
#include <vector>

#include "ac/com/someip/serialization/Custom_type_serialize_dispatcher.h"

namespace ac {
namespace com {
namespace someip {
namespace serialization {

class Serializer {
public:
    /// Appends to `out`, which must outlive the serializer.
    explicit Serializer(std::vector<std::uint8_t>& out,
                        const Serialization_properties& settings = kDefaultProperties) noexcept
        : out_(out), settings_(settings) {}

    /// Appends the array length and every record (record length, members).
    /// std::overflow_error, before anything is written, when a length does
    /// not fit its length field.
    template <class T>
    void serialize(const std::vector<T>& sample);

    /// An untagged 16-bit value: two bytes in the configured byte order.
    void serialize(std::uint16_t value) { write_uint(out_, value, 2, settings_); }

    std::vector<std::uint8_t>& output() noexcept { return out_; }

private:
    std::vector<std::uint8_t>& out_;
    const Serialization_properties settings_;
};

template <class T>
void Serializer::serialize(const std::vector<T>& sample) {
    static_assert(is_tlv_struct<T>::value, "a sample is an array of generated records");
    std::uint64_t array_length = 0;
    for (const T& record : sample) {
        array_length += record_size(record, settings_) + 4;
    }
    serialize_length_field_dispatch(settings_.array_length_field_size, array_length, out_, settings_);
    out_.reserve(out_.size() + static_cast<std::size_t>(array_length));
    for (const T& record : sample) {
        serialize_record(out_, record, settings_);
    }
}

}  // namespace serialization
}  // namespace someip
}  // namespace com
}  // namespace ac
