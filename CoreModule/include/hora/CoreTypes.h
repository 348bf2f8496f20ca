#pragma once

#include <cstdint>

namespace hora {

/// Kind of a time value; Invalid (0) marks a time that failed mapping or parsing.
enum class TimeType : uint32_t {
    Invalid = 0,
    CustomerTime = 1,
    UTC = 2,
};

enum class TimeSettingsMode : uint32_t {
    Automatic = 1,
    Manual = 2,
};

/// Who asks the core for a change.
enum class InputInterfaceType : uint8_t {
    INTERNAL = 0,
    NUBO = 1,
    SOMEIP = 2,
    DIAGNOSIS = 3,
    FACTORY_RESET = 4,
};

/// The remote services the core uses.
enum class HORAService : uint32_t {
    TimemasterSynch = 1,
    Rtd2 = 2,
    VerifyAuthenticTime = 3,
    TypeIdAccess = 4,
};

/// The name the core's logs use for an input interface ("INTERNAL", "NUBO", ...);
/// "UNKNOWN" for a value outside the enumeration.
const char* toString(InputInterfaceType type);

}  // namespace hora
