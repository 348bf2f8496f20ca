/*
 * Converts between diagnosis byte values and time structures: a time zone offset becomes "UTC"
 * followed by its offset text as raw bytes with no terminator, and a customer time string is
 * normalised into the form TimeMapper parses.
 */
#include "hora/DiagMappers.h"

#include <string>

#include "hora/TimeMapper.h"

namespace hora {

namespace {
constexpr std::size_t kCustomerTimeLength = 25;
// Where ".000" goes: before the six characters of the offset.
constexpr std::size_t kMillisecondsPosition = 19;
}  // namespace

std::vector<std::uint8_t> DiagMappers::mapTimezone(std::int32_t offsetMinutes) {
    const std::string text = "UTC" + TimeMapper::mapTimeZoneOffset(offsetMinutes);
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

HORA_DT_time_struct DiagMappers::mapToCustomerTime(const std::vector<std::uint8_t>& value) {
    // Returned for any input that is malformed; only these fields are set here.
    HORA_DT_time_struct fallback;
    fallback.type = TimeType::CustomerTime;
    fallback.year = 2000;
    fallback.month = 1;
    fallback.day = 1;
    fallback.quality = 3;

    std::string text;
    // Bytes are read up to the first zero, so zero padding after the text is ignored.
    for (std::uint8_t byte : value) {
        if (byte == 0) break;
        text.push_back(static_cast<char>(byte));
    }
    // Requires the form YYYY-MM-DDThh:mm:ss+hh:mm, which is 10 + 1 + 8 + 6 = 25 characters.
    if (text.size() != kCustomerTimeLength) return fallback;
    const auto t = text.find('T');
    if (t == std::string::npos) return fallback;
    text[t] = ' ';
    // The result is "YYYY-MM-DD hh:mm:ss.000+hh:mm": the T is replaced by a space and milliseconds
    // are inserted before the offset.
    text.insert(kMillisecondsPosition, ".000");
    return TimeMapper::mapFromString(text, static_cast<unsigned char>(TimeType::CustomerTime));
}

}  // namespace hora
