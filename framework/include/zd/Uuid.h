#pragma once
// 16-byte UUIDs and their 8-4-4-4-12 text form.

#include <array>
#include <cstdint>
#include <string>

namespace zd {

/// Bytes in text order: byte 0 is the first two hex digits of the text.
struct Uuid {
    std::array<std::uint8_t, 16> bytes{};
};

inline bool operator==(const Uuid& a, const Uuid& b) { return a.bytes == b.bytes; }
inline bool operator!=(const Uuid& a, const Uuid& b) { return !(a == b); }

/// Reads a 36-character text; the characters at positions 8, 13, 18 and 23
/// are skipped unchecked. Upper- and lower-case digits are accepted.
/// Throws std::runtime_error("UUID string to short/long!") for another length
/// and std::exception for a non-hex character in a digit position.
Uuid convertToUuid(const std::string& text);

/// The lower-case 8-4-4-4-12 text (36 characters).
std::string convertToString(const Uuid& uuid);

/// The lowest `length` hex digits of `value`, most significant first,
/// lower case, zero-filled.
template <typename T>
std::string convertToHexString(T value, unsigned short length) {
    static const char digits[] = "0123456789abcdef";
    std::string text(length, '0');
    auto remaining = static_cast<std::uintmax_t>(value);
    for (unsigned short i = length; i > 0 && remaining != 0; --i) {
        text[i - 1] = digits[remaining & 0xFU];
        remaining >>= 4;
    }
    return text;
}

}  // namespace zd
