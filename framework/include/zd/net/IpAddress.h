#pragma once
// The address of a service's server.

#include <array>
#include <cstdint>

namespace zd {
namespace net {

/// A kind byte followed by 16 address bytes; default-constructed it is the
/// all-zero address, which means "no address known".
struct IpAddress {
    std::uint8_t kind = 0;
    std::array<std::uint8_t, 16> address{};
};

inline bool operator==(const IpAddress& a, const IpAddress& b) { return a.kind == b.kind && a.address == b.address; }
inline bool operator!=(const IpAddress& a, const IpAddress& b) { return !(a == b); }

}  // namespace net
}  // namespace zd
