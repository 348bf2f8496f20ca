#pragma once

#include <cstdint>

namespace zd {
namespace net {

/// A transport port number.
using Port = std::uint16_t;

}  // namespace net
}  // namespace zd
