/*
 * Reads length-prefixed byte vectors, texts and text maps from the buffer. Each takes its length
 * from a length field sized by the settings and checks that length against the data left before it
 * stores anything; the map reader uses the text reader for every key and value.
 */
#include "ac/com/someip/serialization/Deserializer.h"

namespace ac {
namespace com {
namespace someip {
namespace serialization {

void Deserializer::deserialize(std::vector<std::uint8_t>& bytes) {
    const std::uint32_t length = deserialize_length_field(buffer_, settings_.array_length_field_size, settings_);
    const std::size_t start = buffer_.offset();
    // The end position is only checked here, not kept: a length reaching past the payload throws
    // before the vector is sized.
    calc_record_end_offset_or_throw(start, buffer_.size(), length);
    bytes.assign(length, 0);
    buffer_.read_bytes(length, bytes.data());
}

std::string Deserializer::read_text() {
    const std::uint32_t length = deserialize_length_field(buffer_, settings_.string_length_field_size, settings_);
    // Checked before anything is reserved for the text.
    buffer_.require(length);
    std::string text(length, '\0');
    buffer_.read_bytes(length, text.data());
    return text;
}

void Deserializer::deserialize(std::map<std::string, std::string>& map) {
    const std::uint32_t length = deserialize_length_field(buffer_, settings_.array_length_field_size, settings_);
    const std::size_t start = buffer_.offset();
    calc_record_end_offset_or_throw(start, buffer_.size(), length);
    // Texts are bounded only by the buffer, so a pair can run past the map's length. For example,
    // with 4-byte string length fields a length of 4 followed by two empty texts ends 4 bytes
    // beyond, and the check below reports it.
    while (buffer_.offset() - start < length) {
        std::string key = read_text();
        std::string value = read_text();
        map.emplace(std::move(key), std::move(value));
    }
    if (buffer_.offset() - start > length) {
        throw_record_length_too_small();
    }
}

}  // namespace serialization
}  // namespace someip
}  // namespace com
}  // namespace ac
