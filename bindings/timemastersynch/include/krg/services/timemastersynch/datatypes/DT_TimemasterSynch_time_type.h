#pragma once

#include <cstdint>

namespace krg {
namespace services {
namespace timemastersynch {
namespace datatypes {

/// Which time a `time` element carries, in 4 bytes: 1 customer time, 2 UTC
/// as the program reads them; any 32-bit value is read.
enum class DT_TimemasterSynch_time_type : std::uint32_t {};

}  // namespace datatypes
}  // namespace timemastersynch
}  // namespace services
}  // namespace krg
