#pragma once
// The 16-bit tag in front of every member: bit 15 reserved, bits 14-12 the
// wire type, bits 11-0 the member's data id. Always sent high byte first.

#include <cstdint>

namespace ac {
namespace com {
namespace someip {
namespace serialization {

class Structure_tag {
public:
    enum class Wire_type : std::uint8_t {
        k8Bit = 0,
        k16Bit = 1,
        k32Bit = 2,
        k64Bit = 3,
        kConfiguredLength = 4,
        k1ByteLength = 5,
        k2ByteLength = 6,
        k4ByteLength = 7,
    };

    constexpr explicit Structure_tag(std::uint16_t raw) noexcept : raw_(raw) {}
    constexpr Structure_tag(Wire_type wire_type, std::uint16_t data_id) noexcept
        : raw_(static_cast<std::uint16_t>((static_cast<unsigned>(wire_type) << 12) | (data_id & 0x0FFFu))) {}

    constexpr Wire_type wire_type() const noexcept { return static_cast<Wire_type>((raw_ >> 12) & 0x7u); }
    constexpr std::uint16_t data_id() const noexcept { return static_cast<std::uint16_t>(raw_ & 0x0FFFu); }
    constexpr std::uint16_t raw() const noexcept { return raw_; }
    /// Wire types 4 to 7 carry a length field in front of the value.
    constexpr bool is_length_delimited() const noexcept { return static_cast<unsigned>(wire_type()) >= 4; }

private:
    std::uint16_t raw_;
};

}  // namespace serialization
}  // namespace someip
}  // namespace com
}  // namespace ac
