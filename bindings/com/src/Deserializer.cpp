#include "ac/com/someip/serialization/Deserializer.h"

namespace ac {
namespace com {
namespace someip {
namespace serialization {

void Deserializer::deserialize(std::vector<std::uint8_t>& bytes) {
    const std::uint32_t length = deserialize_length_field(buffer_, settings_.array_length_field_size, settings_);
    const std::size_t start = buffer_.offset();
    calc_record_end_offset_or_throw(start, buffer_.size(), length);
    bytes.assign(length, 0);
    buffer_.read_bytes(length, bytes.data());
}

}  // namespace serialization
}  // namespace someip
}  // namespace com
}  // namespace ac
