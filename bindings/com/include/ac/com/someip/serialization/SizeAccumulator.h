#pragma once
// Byte sizes of members and records, computed before anything is written.

#include <cstdint>
#include <string>
#include <vector>

#include "ac/com/someip/serialization/Length_field.h"
#include "ac/com/someip/serialization/Serialization_properties.h"
#include "ac/com/someip/serialization/Structure_tag.h"
#include "ac/com/someip/serialization/Value_traits.h"
#include "eb/com/optional.h"

namespace ac {
namespace com {
namespace someip {
namespace serialization {

class SizeAccumulator;

/// Bytes of the present members of `record` (no record length field).
template <class T>
std::uint64_t record_size(const T& record, const Serialization_properties& settings);

/// Bytes of a value without tag and length field.
template <class M>
std::uint64_t value_size(const M& value, const Serialization_properties& settings) {
    if constexpr (std::is_same<M, bool>::value || is_fixed_size_value<M>::value) {
        return sizeof(M);
    } else if constexpr (std::is_same<M, std::string>::value || std::is_same<M, std::vector<std::uint8_t>>::value ||
                         is_byte_array<M>::value) {
        return value.size();
    } else if constexpr (is_tlv_struct<M>::value) {
        return record_size(value, settings);
    } else if constexpr (is_record_vector<M>::value) {
        std::uint64_t total = 0;
        for (const auto& element : value) {
            total += 4 + record_size(element, settings);
        }
        return total;
    } else {
        static_assert(dependent_false<M>::value, "member type without a wire form");
    }
}

/// Running byte count of a record's present members: tag, length field, value.
class SizeAccumulator {
public:
    explicit SizeAccumulator(const Serialization_properties& settings) noexcept : settings_(settings) {}

    template <class M>
    void operator()(const eb::com::optional<M>& member, Structure_tag tag) {
        if (member) {
            size_ += 2 + get_length_field_size_for_wire_type(tag.wire_type(), settings_) +
                     value_size(*member, settings_);
        }
    }

    std::uint64_t size() const noexcept { return size_; }

private:
    const Serialization_properties& settings_;
    std::uint64_t size_ = 0;
};

template <class T>
std::uint64_t record_size(const T& record, const Serialization_properties& settings) {
    SizeAccumulator accumulator(settings);
    record.visit(accumulator);
    return accumulator.size();
}

}  // namespace serialization
}  // namespace someip
}  // namespace com
}  // namespace ac
