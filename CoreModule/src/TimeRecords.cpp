/*
 * Renders a time record as one log line, such as 'Time { Type: 1 DT: 2024-01-02 03:04:05 TZ: 60
 * Unix: ... Q: 1 Plt: 0.0 }'.
 */
#include "hora/TimeRecords.h"

#include <cstdio>

namespace hora {

std::string HORA_DT_time_struct::to_string() const {
    // snprintf truncates rather than overruns if a field prints wider than expected.
    char dateTime[96];
    std::snprintf(dateTime, sizeof(dateTime), " DT: %04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute,
                  second);
    char platformOffset[48];
    std::snprintf(platformOffset, sizeof(platformOffset), " Plt: %d.%d", pltOffsetSeconds, pltOffsetNanoSeconds);
    std::string text = "Time { Type: ";
    text += std::to_string(static_cast<uint32_t>(type));
    text += dateTime;
    text += " TZ: " + std::to_string(timezoneOffset);
    text += " Unix: " + std::to_string(unixSeconds);
    text += " Q: " + std::to_string(quality);
    text += platformOffset;
    text += " }";
    return text;
}

}  // namespace hora
