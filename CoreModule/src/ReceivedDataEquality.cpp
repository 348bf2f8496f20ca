/*
 * Gives each received time-master, authentic-time and time-zone record an operator== that compares
 * every member listed for it, in order. A `members` specialization per type ties references to its
 * fields into a std::tuple, and the macro below turns the tuple comparison into that type's
 * operator==. Nested records, such as the zones inside Rtd2_TimezoneInformationStruct, compare
 * through the operators generated here. A field left out of its `members` list is ignored by
 * equality.
 */
#include <tuple>

#include "hora/Rtd2Data.h"
#include "hora/TimemasterSynchData.h"
#include "hora/VerifyAuthenticTimeData.h"

// std::optional's comparison is exactly the rule the change test needs: both
// absent, or both present with equal values.

namespace hora {

namespace {
// Declared without a body, so only the types specialized below can be compared; using it for any
// other type fails to compile.
template <typename T>
auto members(const T& r);

template <>
auto members(const TimemasterSynch_Time& r) {
    // std::tie holds references, not copies, and tuple == stops at the first unequal member in the
    // listed order.
    return std::tie(r.type, r.sequenceNr, r.year, r.month, r.day, r.hour, r.minute, r.second, r.quality,
                    r.pltOffsetSeconds, r.pltOffsetNanoSeconds);
}
template <>
auto members(const TimemasterSynch_Standbytime& r) {
    return std::tie(r.elementId, r.seconds, r.vehicleOffTime);
}
template <>
auto members(const TimemasterSynch_AtRequest& r) {
    return std::tie(r.elementId, r.challenge, r.rtcTime, r.minimumTime);
}
template <>
auto members(const TimemasterSynch_CustomerTimeOffset& r) {
    return std::tie(r.elementId, r.sequenceNr, r.offset);
}
template <>
auto members(const TimemasterSynch_NextDstChange& r) {
    return std::tie(r.elementId, r.year, r.month, r.day, r.hour, r.minute, r.second, r.offsetChange);
}
template <>
auto members(const TimemasterSynch_AtResponse& r) {
    return std::tie(r.elementId, r.challenge, r.timestamp);
}
template <>
auto members(const VerifyAuthenticTime_AtRequest& r) {
    return std::tie(r.elementId, r.challenge, r.rtcTime, r.minimumTime);
}
template <>
auto members(const VerifyAuthenticTime_AtResponse& r) {
    return std::tie(r.elementId, r.kapsPackage);
}
template <>
auto members(const Rtd2_Timezone& r) {
    return std::tie(r.timezoneOffsetUtcHours, r.timezoneOffsetUtcMinutes, r.year, r.monthOfYear, r.dayOfMonth,
                    r.hourOfDay, r.minuteOfHour);
}
template <>
auto members(const Rtd2_TimezoneInformationType& r) {
    return std::tie(r.timezoneInformationType);
}
template <>
auto members(const Rtd2_TimezoneInformationStruct& r) {
    return std::tie(r.type, r.timezoneST, r.timezoneDST, r.timezoneDSTactive);
}
template <>
auto members(const Rtd2_TimezoneInformation& r) {
    return std::tie(r.id, r.timezoneInformation);
}
}  // namespace

// Expands to the out-of-class definition of the operator declared in each type's header; both
// tuples have the same element types, so they compare element by element.
#define HORA_MEMBERWISE_EQUALITY(Type) \
    bool Type::operator==(const Type& other) const { return members(*this) == members(other); }

HORA_MEMBERWISE_EQUALITY(TimemasterSynch_Time)
HORA_MEMBERWISE_EQUALITY(TimemasterSynch_Standbytime)
HORA_MEMBERWISE_EQUALITY(TimemasterSynch_AtRequest)
HORA_MEMBERWISE_EQUALITY(TimemasterSynch_CustomerTimeOffset)
HORA_MEMBERWISE_EQUALITY(TimemasterSynch_NextDstChange)
HORA_MEMBERWISE_EQUALITY(TimemasterSynch_AtResponse)
HORA_MEMBERWISE_EQUALITY(VerifyAuthenticTime_AtRequest)
HORA_MEMBERWISE_EQUALITY(VerifyAuthenticTime_AtResponse)
HORA_MEMBERWISE_EQUALITY(Rtd2_Timezone)
HORA_MEMBERWISE_EQUALITY(Rtd2_TimezoneInformationType)
HORA_MEMBERWISE_EQUALITY(Rtd2_TimezoneInformationStruct)
HORA_MEMBERWISE_EQUALITY(Rtd2_TimezoneInformation)

#undef HORA_MEMBERWISE_EQUALITY

}  // namespace hora
