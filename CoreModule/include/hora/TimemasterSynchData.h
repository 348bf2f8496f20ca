#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace hora {

// Records of the TimemasterSynch service fields as its client exchanges them
// with the core. Every member is optional because every member of a field
// element is optional on the wire; equality compares every member with its
// presence (absent never equals present).

/// One time of the field `time`.
struct TimemasterSynch_Time {
    std::optional<uint32_t> type;
    std::optional<uint32_t> sequenceNr;
    std::optional<uint32_t> year;
    std::optional<uint32_t> month;
    std::optional<uint32_t> day;
    std::optional<uint32_t> hour;
    std::optional<uint32_t> minute;
    std::optional<uint32_t> second;
    std::optional<uint32_t> quality;
    std::optional<uint32_t> pltOffsetSeconds;
    std::optional<uint32_t> pltOffsetNanoSeconds;

    bool operator==(const TimemasterSynch_Time& other) const;
    bool operator!=(const TimemasterSynch_Time& other) const { return !(*this == other); }
};

/// One element of the field `standbytime`.
struct TimemasterSynch_Standbytime {
    std::optional<uint32_t> elementId;
    std::optional<uint32_t> seconds;
    std::optional<uint32_t> vehicleOffTime;

    bool operator==(const TimemasterSynch_Standbytime& other) const;
    bool operator!=(const TimemasterSynch_Standbytime& other) const { return !(*this == other); }
};

/// One authentic-time request of the field `atRequest`.
struct TimemasterSynch_AtRequest {
    std::optional<uint32_t> elementId;
    std::optional<std::string> challenge;
    std::optional<std::string> rtcTime;
    std::optional<std::string> minimumTime;

    bool operator==(const TimemasterSynch_AtRequest& other) const;
    bool operator!=(const TimemasterSynch_AtRequest& other) const { return !(*this == other); }
};

/// One element of the field `customerTimeOffset` (written by the core).
struct TimemasterSynch_CustomerTimeOffset {
    std::optional<uint32_t> elementId;
    std::optional<int32_t> sequenceNr;
    /// Signed seconds from 2050-01-01 00:00:00.
    std::optional<int32_t> offset;

    bool operator==(const TimemasterSynch_CustomerTimeOffset& other) const;
    bool operator!=(const TimemasterSynch_CustomerTimeOffset& other) const { return !(*this == other); }
};

/// One element of the field `nextDstChange` (written by the core).
struct TimemasterSynch_NextDstChange {
    std::optional<uint32_t> elementId;
    std::optional<int32_t> year;
    std::optional<int32_t> month;
    std::optional<int32_t> day;
    std::optional<int32_t> hour;
    std::optional<int32_t> minute;
    std::optional<int32_t> second;
    /// Change of the time-zone offset at that moment, minutes.
    std::optional<int32_t> offsetChange;

    bool operator==(const TimemasterSynch_NextDstChange& other) const;
    bool operator!=(const TimemasterSynch_NextDstChange& other) const { return !(*this == other); }
};

/// One element of the field `atResponse` (written by the core).
struct TimemasterSynch_AtResponse {
    std::optional<uint32_t> elementId;
    std::optional<std::string> challenge;
    std::optional<std::string> timestamp;

    bool operator==(const TimemasterSynch_AtResponse& other) const;
    bool operator!=(const TimemasterSynch_AtResponse& other) const { return !(*this == other); }
};

}  // namespace hora
