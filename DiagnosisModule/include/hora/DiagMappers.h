#pragma once
// The diagnostic values of the time zone and of the adaptation value
// CustomerTime, in and out of the core's time records.

#include <cstdint>
#include <vector>

#include "hora/TimeRecords.h"

namespace hora {

/// Stateless; callable from any thread.
class DiagMappers {
public:
    /// "UTC" followed by "+hh:mm" or "-hh:mm" of the offset (minutes), one
    /// byte per character: 60 gives "UTC+01:00".
    static std::vector<std::uint8_t> mapTimezone(std::int32_t offsetMinutes);

    /// Reads "YYYY-MM-DDThh:mm:ss+hh:mm" (25 characters, up to the first zero
    /// byte) as a customer time. Any other form gives a customer time of
    /// 2000-01-01 00:00:00 with bad quality (3), which validation rejects; a
    /// text of the right form that does not parse gives type 0.
    static HORA_DT_time_struct mapToCustomerTime(const std::vector<std::uint8_t>& value);
};

}  // namespace hora
