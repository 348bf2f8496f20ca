#include "ac/com/someip/serialization/Tag_list.h"

namespace ac {
namespace com {
namespace someip {
namespace serialization {

bool Tag_list::contains_data_id(std::uint16_t data_id) const noexcept {
    // Each pair is decoded high byte first and compared by data id only, so the wire type does not
    // matter. The p + 1 < last test ignores an unpaired last byte, and an empty list gives false.
    for (const std::uint8_t* p = first; p + 1 < last; p += 2) {
        if (Structure_tag(static_cast<std::uint16_t>((p[0] << 8) | p[1])).data_id() == data_id) {
            return true;
        }
    }
    return false;
}

}  // namespace serialization
}  // namespace someip
}  // namespace com
}  // namespace ac
