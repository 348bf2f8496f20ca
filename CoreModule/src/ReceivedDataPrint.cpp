/*
 * Writes received records to a log stream as flat text: each field appears as a label with its
 * value, an absent optional appears as '?', and each record or nested record sits inside
 * parentheses. printValue decides how one scalar is rendered, printOptional adds the label and the
 * '?' rule, and printBytes lists byte containers with their indices. printZone and
 * printInformation handle the nested time-zone records, and the public operator<< and printElement
 * overloads assemble whole records from these helpers.
 */
#include "hora/ReceivedDataPrint.h"

#include <optional>
#include <string>
#include <type_traits>

namespace hora {

namespace {
using zd::log::LogStream;

// Picks the rendering at compile time: bool as 1 or 0, other integers widened to 64-bit types, and
// everything else through the stream's own operator<<.
template <typename Value>
void printValue(LogStream& stream, const Value& value) {
    if constexpr (std::is_same_v<Value, bool>) {
        stream << (value ? 1 : 0);
    } else if constexpr (std::is_integral_v<Value>) {
        // Widened so that 8-bit members print as numbers, not characters.
        if constexpr (std::is_signed_v<Value>) {
            stream << static_cast<long long>(value);
        } else {
            stream << static_cast<unsigned long long>(value);
        }
    } else {
        stream << value;
    }
}

// Prints index:value pairs with each byte as an unsigned number; bytes 7 and 255 give '{ 0:7 1:255
// }', and an empty container gives '{ }'.
template <typename Bytes>
void printBytes(LogStream& stream, const Bytes& bytes) {
    stream << "{";
    for (size_t i = 0; i < bytes.size(); ++i) {
        stream << " " << i << ":" << static_cast<unsigned int>(bytes[i]);
    }
    stream << " }";
}

// The label is always written, so an absent value shows as, for example, ' year=?'.
template <typename Value>
void printOptional(LogStream& stream, const char* label, const std::optional<Value>& value) {
    stream << label;
    if (value) {
        printValue(stream, *value);
    } else {
        stream << "?";
    }
}

// An absent zone prints as a bare '?' with no parentheses; the caller writes the label.
void printZone(LogStream& stream, const std::optional<Rtd2_Timezone>& zone) {
    if (!zone) {
        stream << "?";
        return;
    }
    printOptional(stream, " (timezoneOffsetUtcHours=", zone->timezoneOffsetUtcHours);
    printOptional(stream, " timezoneOffsetUtcMinutes=", zone->timezoneOffsetUtcMinutes);
    printOptional(stream, " year=", zone->year);
    printOptional(stream, " monthOfYear=", zone->monthOfYear);
    printOptional(stream, " dayOfMonth=", zone->dayOfMonth);
    printOptional(stream, " hourOfDay=", zone->hourOfDay);
    printOptional(stream, " minuteOfHour=", zone->minuteOfHour);
    stream << ")";
}

void printInformation(LogStream& stream, const std::optional<Rtd2_TimezoneInformationStruct>& info) {
    if (!info) {
        stream << "?";
        return;
    }
    stream << " (type=";
    if (info->type) {
        // The group of the type is not closed: " timezoneST=" follows its value.
        printOptional(stream, " (timezoneInformationType=", info->type->timezoneInformationType);
    } else {
        stream << "?";
    }
    stream << " timezoneST=";
    printZone(stream, info->timezoneST);
    stream << " timezoneDST=";
    printZone(stream, info->timezoneDST);
    printOptional(stream, " timezoneDSTactive=", info->timezoneDSTactive);
    stream << ")";
}
}  // namespace

// Each label after the first starts with a space and the first carries the opening parenthesis, so
// the record reads ' (type=1 sequenceNr=5 ... )'.
LogStream& operator<<(LogStream& stream, const TimemasterSynch_Time& time) {
    printOptional(stream, " (type=", time.type);
    printOptional(stream, " sequenceNr=", time.sequenceNr);
    printOptional(stream, " year=", time.year);
    printOptional(stream, " month=", time.month);
    printOptional(stream, " day=", time.day);
    printOptional(stream, " hour=", time.hour);
    printOptional(stream, " minute=", time.minute);
    printOptional(stream, " second=", time.second);
    printOptional(stream, " quality=", time.quality);
    printOptional(stream, " pltOffsetSeconds=", time.pltOffsetSeconds);
    printOptional(stream, " pltOffsetNanoSeconds=", time.pltOffsetNanoSeconds);
    stream << ")";
    return stream;
}

// Forwards to operator<< so the time record has a single rendering on both paths.
void printElement(LogStream& stream, const TimemasterSynch_Time& element) { stream << element; }

void printElement(LogStream& stream, const TimemasterSynch_Standbytime& element) {
    printOptional(stream, " (elementId=", element.elementId);
    printOptional(stream, " seconds=", element.seconds);
    printOptional(stream, " vehicleOffTime=", element.vehicleOffTime);
    stream << ")";
}

void printElement(LogStream& stream, const TimemasterSynch_AtRequest& element) {
    printOptional(stream, " (elementId=", element.elementId);
    printOptional(stream, " challenge=", element.challenge);
    printOptional(stream, " rtcTime=", element.rtcTime);
    printOptional(stream, " minimumTime=", element.minimumTime);
    stream << ")";
}

void printElement(LogStream& stream, const VerifyAuthenticTime_AtResponse& element) {
    printOptional(stream, " (elementId=", element.elementId);
    stream << " kapsPackage=";
    if (element.kapsPackage) {
        printBytes(stream, *element.kapsPackage);
    } else {
        stream << "?";
    }
    stream << ")";
}

// The id is a byte container and goes through printBytes rather than printValue.
void printElement(LogStream& stream, const Rtd2_TimezoneInformation& element) {
    stream << " (id=";
    if (element.id) {
        printBytes(stream, *element.id);
    } else {
        stream << "?";
    }
    stream << " timezoneInformation=";
    printInformation(stream, element.timezoneInformation);
    stream << ")";
}

// Printed as a number for the same reason as the integer widening in printValue.
void printElement(LogStream& stream, unsigned char element) { stream << static_cast<unsigned int>(element); }

}  // namespace hora
