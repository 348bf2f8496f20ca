#pragma once

#include "hora/Rtd2Data.h"
#include "hora/TimemasterSynchData.h"
#include "hora/VerifyAuthenticTimeData.h"
#include "zd/log/LogStream.h"

namespace hora {

// Log texts of received records, member by member with their names; an absent
// member is written "?", a number in decimal, a flag as 0 or 1, a text as it
// is, bytes as "{ 0:<value> 1:<value> ... }".

/// " (type=... sequenceNr=... ... pltOffsetNanoSeconds=...)".
zd::log::LogStream& operator<<(zd::log::LogStream& stream, const TimemasterSynch_Time& time);

void printElement(zd::log::LogStream& stream, const TimemasterSynch_Time& element);
void printElement(zd::log::LogStream& stream, const TimemasterSynch_Standbytime& element);
void printElement(zd::log::LogStream& stream, const TimemasterSynch_AtRequest& element);
void printElement(zd::log::LogStream& stream, const VerifyAuthenticTime_AtResponse& element);
void printElement(zd::log::LogStream& stream, const Rtd2_TimezoneInformation& element);
/// A certificate byte: its value in decimal.
void printElement(zd::log::LogStream& stream, unsigned char element);

}  // namespace hora
