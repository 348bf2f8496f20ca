#pragma once
// A checkpoint of the framework's alive supervision.

#include <cstdint>

namespace zd {
namespace health {

using HealthCheckpoint = std::uint16_t;

}  // namespace health
}  // namespace zd
