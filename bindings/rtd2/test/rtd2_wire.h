#pragma once
// Building received payloads byte by byte in the Rtd2 tests.

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace rtd2test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

/// `value` with a length field of `size` bytes in front (big-endian).
inline Bytes with_length(const Bytes& value, int size = 4) {
    Bytes out;
    for (int shift = 8 * (size - 1); shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(value.size() >> shift));
    }
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

/// A length-delimited member: its tag, then the length field and the value.
inline Bytes member(std::uint16_t tag, const Bytes& value, int length_size = 4) {
    const Bytes tag_bytes{static_cast<std::uint8_t>(tag >> 8), static_cast<std::uint8_t>(tag)};
    return cat({tag_bytes, with_length(value, length_size)});
}

/// A sample of one element with the given members.
inline Bytes one_element(const Bytes& members) { return with_length(with_length(members)); }

}  // namespace rtd2test
