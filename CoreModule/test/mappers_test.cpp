/*
 * Tests how the sync and timezone mappers turn received records, whose members may be absent, into
 * internal structures, and how internal values become outgoing records. Each expected internal
 * time is built with makeTime and compared through to_string. That text leaves out sequenceNr, so
 * sequence numbers are checked with separate assertions. Timezone results are checked field by
 * field through expectZone. The cases fix the quality gate, the type mapping and the placeholder
 * values written for absent members.
 */
#include <gtest/gtest.h>

#include "TestTimes.h"
#include "hora/SyncMapper.h"
#include "hora/TimezoneMapper.h"

namespace hora {
namespace {

using test::makeTime;

// Builds a received time with every member present. sequenceNr is set to the all-ones 32-bit
// value, so the mapping of that edge value can be checked. Only quality varies between callers.
TimemasterSynch_Time fullSample(uint32_t quality) {
    TimemasterSynch_Time s;
    s.type = 1;
    s.sequenceNr = 0xFFFFFFFFu;
    s.year = 2024;
    s.month = 3;
    s.day = 5;
    s.hour = 7;
    s.minute = 8;
    s.second = 9;
    s.quality = quality;
    s.pltOffsetSeconds = 11;
    s.pltOffsetNanoSeconds = 12;
    return s;
}

TEST(SyncMapperTest, ReceivedTimes) {
    // Expected output when the quality check fails: 2000-01-01 00:00:00 of the given type with
    // quality 0. The date fields of the sample are then dropped.
    const auto badTime = [](TimeType type) {
        return makeTime(2000, 1, 1, 0, 0, 0, 0, type, 0).to_string();
    };
    // Copies of the full sample, each with one member removed or changed, so every case differs
    // from the good case in a single way.
    TimemasterSynch_Time noQuality = fullSample(1);
    noQuality.quality.reset();
    TimemasterSynch_Time type5 = fullSample(5);
    type5.type = 5;
    TimemasterSynch_Time noType = fullSample(5);
    noType.type.reset();
    // Only type 2 and quality 1 are present; every date, offset and sequence member stays absent.
    TimemasterSynch_Time sparse;
    sparse.type = 2;
    sparse.quality = 1;

    // Quality 5 passes and type 1 becomes CustomerTime. All date and offset fields are copied
    // unchanged.
    HORA_DT_time_struct good = makeTime(2024, 3, 5, 7, 8, 9, 0, TimeType::CustomerTime, 5);
    good.pltOffsetSeconds = 11;
    good.pltOffsetNanoSeconds = 12;
    // Absent members come out as these fixed placeholder values, while type 2 maps to UTC.
    HORA_DT_time_struct placeholders = makeTime(65535, 255, 255, 255, 255, 255, 0, TimeType::UTC, 1);
    placeholders.pltOffsetSeconds = -1;
    placeholders.pltOffsetNanoSeconds = -1;

    // An unknown type (5) or an absent type still keeps the date fields of a good sample; only the
    // type turns Invalid.
    HORA_DT_time_struct invalidType = good;
    invalidType.type = TimeType::Invalid;

    struct Case {
        const char* name;
        TimemasterSynch_Time sample;
        std::string expected;
    };
    const Case cases[] = {
        {"good quality", fullSample(5), good.to_string()},
        {"quality 3", fullSample(3), badTime(TimeType::CustomerTime)},
        {"quality 0", fullSample(0), badTime(TimeType::CustomerTime)},
        {"no quality", noQuality, badTime(TimeType::CustomerTime)},
        {"type 5", type5, invalidType.to_string()},
        {"no type", noType, invalidType.to_string()},
        {"absent members", sparse, placeholders.to_string()},
    };
    // The case name is streamed into the failure message so a failing row can be told apart from
    // the others.
    for (const auto& c : cases) {
        const HORA_DT_time_struct mapped = SyncMapper::mapTime(c.sample);
        EXPECT_EQ(mapped.to_string(), c.expected) << c.name;
    }
    // The unsigned 0xFFFFFFFF sequence number reads back as -1 in the signed field.
    EXPECT_EQ(SyncMapper::mapTime(fullSample(5)).sequenceNr, -1) << "the time master's power-on state";
    // An absent sequence number gives 0, and so does a sample rejected for its quality, even when
    // the number is present.
    EXPECT_EQ(SyncMapper::mapTime(sparse).sequenceNr, 0);
    EXPECT_EQ(SyncMapper::mapTime(fullSample(3)).sequenceNr, 0);
}

TEST(SyncMapperTest, StandbyAndAuthenticTimeRequest) {
    TimemasterSynch_Standbytime standby;
    // With both members absent, the mapped values are 0x1FFFF and 4095. Present values, including
    // 0, pass through unchanged.
    EXPECT_EQ(SyncMapper::mapStandbyTime(standby).standbyTime, 0x1FFFFu);
    EXPECT_EQ(SyncMapper::mapVehicleOffTime(standby).vehicleOffTime, 4095u);
    standby.seconds = 0;
    standby.vehicleOffTime = 16;
    EXPECT_EQ(SyncMapper::mapStandbyTime(standby).standbyTime, 0u);
    EXPECT_EQ(SyncMapper::mapVehicleOffTime(standby).vehicleOffTime, 16u);

    TimemasterSynch_AtRequest request;
    request.rtcTime = "2024-03-05T07:08:09Z";
    const HORA_DT_atRequest_struct mapped = SyncMapper::mapAtRequest(request);
    // Absent challenge and minimumTime become empty strings, while the present rtcTime is copied.
    EXPECT_EQ(mapped.challenge, "");
    EXPECT_EQ(mapped.rtcTime, "2024-03-05T07:08:09Z");
    EXPECT_EQ(mapped.minimumTime, "");
}

TEST(SyncMapperTest, OutgoingRecordsArePresentWithElementIdOne) {
    // Each outgoing record gets elementId 1 in front of the mapped values. Every other member is
    // copied in order.
    const TimemasterSynch_CustomerTimeOffset offset = SyncMapper::mapCustomerOffset({7, -1577923200});
    EXPECT_EQ(offset, (TimemasterSynch_CustomerTimeOffset{1u, 7, -1577923200}));

    const TimemasterSynch_NextDstChange change = SyncMapper::mapNextDstChange({2024, 10, 27, 3, 0, 0, -60});
    EXPECT_EQ(change, (TimemasterSynch_NextDstChange{1u, 2024, 10, 27, 3, 0, 0, -60}));

    const TimemasterSynch_AtResponse answer = SyncMapper::mapAtReponse({"chl", "ts"});
    EXPECT_EQ(answer, (TimemasterSynch_AtResponse{1u, std::string("chl"), std::string("ts")}));
}

// Checks all seven fields, so one call shows which field of a zone differs.
void expectZone(const HORA_DT_timezone_struct& z, int hours, int minutes, int year, int month, int day, int hour,
                int minute) {
    EXPECT_EQ(z.timezoneOffsetHours, hours);
    EXPECT_EQ(z.timezoneOffsetMinutes, minutes);
    EXPECT_EQ(z.year, year);
    EXPECT_EQ(z.month, month);
    EXPECT_EQ(z.day, day);
    EXPECT_EQ(z.hour, hour);
    EXPECT_EQ(z.minute, minute);
}

TEST(TimezoneMapperTest, ZonesAndPlaceholders) {
    Rtd2_Timezone full{-3, 30, 2024, 11, 3, 2, 15};
    expectZone(TimezoneMapper::mapTimezone(full), -3, 30, 2024, 11, 3, 2, 15);

    Rtd2_Timezone minutesOnly;
    minutesOnly.timezoneOffsetUtcMinutes = 45;
    // Only the minutes member is present, so every other field takes the 4095 placeholder.
    expectZone(TimezoneMapper::mapTimezone(minutesOnly), 4095, 45, 4095, 4095, 4095, 4095, 4095);

    Rtd2_TimezoneInformationStruct onlyStandard;
    onlyStandard.type = Rtd2_TimezoneInformationType{9};
    onlyStandard.timezoneST = full;
    const HORA_DT_timezoneInformation_struct info = TimezoneMapper::mapTimezoneInformation(onlyStandard);
    // Type 9 is dropped, and an absent timezoneDSTactive reads as false.
    EXPECT_EQ(info.type, 0u) << "the information type is not taken over";
    EXPECT_FALSE(info.dstActive);
    expectZone(info.timezoneST, -3, 30, 2024, 11, 3, 2, 15);
    // An absent DST zone maps here to 4095 with minutes 255. This differs from mapTimezone, which
    // keeps a present minutes value.
    expectZone(info.timezoneDST, 4095, 255, 4095, 4095, 4095, 4095, 4095);

    Rtd2_TimezoneInformation sample;
    // With no timezoneInformation, both zones become the default timezone record (0, 0, 4095, 1,
    // 1, 0, 0) rather than the placeholders seen above.
    const HORA_DT_timezoneInformation_struct none = TimezoneMapper::mapServiceTimezoneInformation(sample);
    expectZone(none.timezoneST, 0, 0, 4095, 1, 1, 0, 0);
    expectZone(none.timezoneDST, 0, 0, 4095, 1, 1, 0, 0);
    EXPECT_FALSE(none.dstActive);

    // Adding a DST zone and setting the active flag shows that both values pass through the
    // service-level mapper.
    onlyStandard.timezoneDST = Rtd2_Timezone{-2, 30, 2025, 3, 9, 2, 0};
    onlyStandard.timezoneDSTactive = true;
    sample.timezoneInformation = onlyStandard;
    const HORA_DT_timezoneInformation_struct both = TimezoneMapper::mapServiceTimezoneInformation(sample);
    EXPECT_TRUE(both.dstActive);
    expectZone(both.timezoneDST, -2, 30, 2025, 3, 9, 2, 0);
}

}  // namespace
}  // namespace hora
