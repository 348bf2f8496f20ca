#pragma once
// Reading of a received payload: one field sample (an array of records) or
// an untagged method argument or result. Failures are exceptions; a failed
// read leaves a partly filled target, which the caller discards.
//
// Threading: one object per read, used by one thread.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ac/com/Read_buffer.h"
#include "ac/com/someip/serialization/Custom_type_deserialize_dispatcher.h"

namespace ac {
namespace com {
namespace someip {
namespace serialization {

class Deserializer {
public:
    /// Takes the payload bytes (the caller's copy of the received payload).
    explicit Deserializer(std::vector<std::uint8_t> payload,
                          const Serialization_properties& settings = kDefaultProperties)
        : payload_(std::move(payload)), buffer_(payload_), settings_(settings) {}
    Deserializer(const Deserializer&) = delete;
    Deserializer& operator=(const Deserializer&) = delete;

    /// Reads one sample and appends its records to `sample`. Bytes after
    /// the array are not examined.
    template <class T>
    void deserialize(std::vector<T>& sample);

    /// An untagged byte vector: array length field, then that many bytes.
    void deserialize(std::vector<std::uint8_t>& bytes);

    /// An untagged 16-bit value.
    void deserialize(std::uint16_t& value) { value = static_cast<std::uint16_t>(read_uint(buffer_, 2, settings_)); }

    /// Any other untagged integer or enumeration, by its size.
    template <class T, class = std::enable_if_t<is_fixed_size_value<T>::value && !std::is_floating_point<T>::value>,
              class = void>
    void deserialize(T& value) {
        using U = std::conditional_t<std::is_enum<T>::value, std::underlying_type<T>, std::common_type<T>>;
        value = static_cast<T>(static_cast<typename U::type>(read_uint(buffer_, sizeof(T), settings_)));
    }

    /// A map of texts: the length of its entries in bytes, then key and value
    /// texts in turn (each a length and its bytes). The first value of a key
    /// wins; bytes after the entries are not examined.
    void deserialize(std::map<std::string, std::string>& map);

    /// An untagged result record: its members one after the other. A member
    /// that is itself a record is preceded by its length field.
    template <class T, class = std::enable_if_t<is_generated_type<T>::value>>
    void deserialize(T& record) {
        record.visit_untagged(*this);
    }
    /// Member step of an untagged result record.
    template <class M>
    void operator()(M& member) {
        if constexpr (is_generated_type<M>::value) {
            deserialize_with_record_length(member);
        } else {
            deserialize(member);
        }
    }

    const Read_buffer& buffer() const noexcept { return buffer_; }

private:
    template <class T>
    void deserialize_with_record_length(T& record);
    std::string read_text();

    std::vector<std::uint8_t> payload_;
    Read_buffer buffer_;
    const Serialization_properties settings_;
};

template <class T>
void Deserializer::deserialize(std::vector<T>& sample) {
    static_assert(is_tlv_struct<T>::value, "a sample is an array of generated records");
    const std::uint32_t length = deserialize_length_field(buffer_, settings_.array_length_field_size, settings_);
    deserialize_array_contents(buffer_, sample, settings_, length);
}

template <class T>
void Deserializer::deserialize_with_record_length(T& record) {
    const std::uint32_t length = deserialize_length_field(buffer_, settings_.struct_length_field_size, settings_);
    const std::size_t start = buffer_.offset();
    const std::size_t end = calc_record_end_offset_or_throw(start, buffer_.size(), length);
    record.visit_untagged(*this);
    if (buffer_.offset() - start > length) {
        throw_record_length_too_small();
    }
    buffer_.seek_to(end);
}

}  // namespace serialization
}  // namespace someip
}  // namespace com
}  // namespace ac
