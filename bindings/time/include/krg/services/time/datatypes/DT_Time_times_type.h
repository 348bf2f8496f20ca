#pragma once

#include <cstdint>

namespace krg {
namespace services {
namespace time {
namespace datatypes {

/// Which time a `times` element describes, carried in 4 bytes. The program
/// writes 1 for customer time and 2 for UTC; any 32-bit value is read.
enum class DT_Time_times_type : std::uint32_t {};

/// Time mode of `timeSettings`, carried in 4 bytes: 1 automatic, 2 manual
/// as the program uses them; any 32-bit value is read.
enum class DT_Time_timeSettings_timeMode : std::uint32_t {};

}  // namespace datatypes
}  // namespace time
}  // namespace services
}  // namespace krg
