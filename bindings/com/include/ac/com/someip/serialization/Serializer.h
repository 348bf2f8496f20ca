#pragma once
// Writing of a payload: one field sample (an array of records) or an
// untagged method argument.
//
// Threading: one object per write, used by one thread.

#include <array>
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

    /// Appends the array length and every element: for records their record
    /// length and members, for numbers their bytes in the configured order.
    /// std::overflow_error, before anything is written, when a length does
    /// not fit its length field.
    template <class T>
    void serialize(const std::vector<T>& sample);

    /// An untagged 16-bit value: two bytes in the configured byte order.
    void serialize(std::uint16_t value) { write_uint(out_, value, 2, settings_); }

    /// Any other untagged integer or enumeration, by its size.
    template <class T, class = std::enable_if_t<is_fixed_size_value<T>::value && !std::is_floating_point<T>::value>>
    void serialize(T value) {
        using U = std::conditional_t<std::is_enum<T>::value, std::underlying_type<T>, std::common_type<T>>;
        write_uint(out_, static_cast<std::uint64_t>(static_cast<typename U::type>(value)), sizeof(T), settings_);
    }

    /// A fixed byte array, sent like a byte vector: its length, then the bytes.
    template <std::size_t N>
    void serialize(const std::array<std::uint8_t, N>& bytes) {
        serialize_length_field_dispatch(settings_.array_length_field_size, N, out_, settings_);
        out_.insert(out_.end(), bytes.begin(), bytes.end());
    }

    /// An untagged record (a method's argument list or result): its members
    /// one after the other. A member that is itself a record is preceded by
    /// its length field.
    template <class T, class = std::enable_if_t<is_generated_type<T>::value>, class = void, class = void>
    void serialize(const T& record) {
        record.visit_untagged(*this);
    }
    /// Member step of an untagged record.
    template <class M>
    void operator()(const M& member) {
        if constexpr (is_generated_type<M>::value) {
            // Written apart first: its length must be known, and checked,
            // before it is written.
            std::vector<std::uint8_t> members;
            Serializer(members, settings_).serialize(member);
            serialize_length_field_dispatch(settings_.struct_length_field_size, members.size(), out_, settings_);
            out_.insert(out_.end(), members.begin(), members.end());
        } else {
            serialize(member);
        }
    }

    std::vector<std::uint8_t>& output() noexcept { return out_; }

private:
    std::vector<std::uint8_t>& out_;
    const Serialization_properties settings_;
};

template <class T>
void Serializer::serialize(const std::vector<T>& sample) {
    if constexpr (is_fixed_size_value<T>::value) {
        serialize_length_field_dispatch(settings_.array_length_field_size, std::uint64_t{sizeof(T)} * sample.size(),
                                        out_, settings_);
        for (const T& value : sample) {
            write_value(out_, value, settings_);
        }
    } else {
        static_assert(is_tlv_struct<T>::value, "a vector holds generated records or numbers");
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
}

}  // namespace serialization
}  // namespace someip
}  // namespace com
}  // namespace ac
