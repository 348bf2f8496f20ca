#include "ac/com/someip/serialization/Custom_type_deserialize_dispatcher.h"

#include <stdexcept>

namespace ac {
namespace com {
namespace someip {
namespace serialization {

Tag_process_result process_tag(Read_buffer& buffer, Structure_tag expected, Tag_list tags,
                               const Serialization_properties& settings, std::size_t record_end,
                               std::size_t& length) {
    const std::size_t before = buffer.offset();
    if (buffer.at_end() || before >= record_end) {
        return Tag_process_result::absent;
    }
    std::uint8_t bytes[2];
    buffer.read_bytes(2, bytes);
    const Structure_tag received(static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]));

    if (received.data_id() == expected.data_id()) {
        if (received.wire_type() != expected.wire_type() &&
            !(received.is_length_delimited() && expected.is_length_delimited())) {
            throw std::runtime_error("Invalid source tag wire type");
        }
        length = deserialize_length_field_with_tag(buffer, received, settings);
        return Tag_process_result::found;
    }
    if (tags.contains_data_id(received.data_id())) {
        // A member of this type that is not the one being read: leave it for
        // its own turn (or, if its turn has passed, for the skip at record end).
        buffer.seek_to(before);
        return Tag_process_result::absent;
    }
    if (tags.empty()) {
        throw std::runtime_error(
            "Deserialization of a type in TLV mode, but no tag list generated. This is an error in the generator.");
    }
    buffer.skip(deserialize_length_field_with_tag(buffer, received, settings));
    return Tag_process_result::skipped;
}

}  // namespace serialization
}  // namespace someip
}  // namespace com
}  // namespace ac
