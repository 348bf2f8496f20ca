/*
 * Tests the plain records and enums: the defaults of time, timezone and settings records, the text
 * format of HORA_DT_time_struct, the names of InputInterfaceType, and the equality operators of
 * received records. Those operators compare optional members by presence as well as by value,
 * recursing into nested records.
 */
#include <gtest/gtest.h>

#include "hora/CoreTypes.h"
#include "hora/Rtd2Data.h"
#include "hora/SettingsRecords.h"
#include "hora/TimeRecords.h"
#include "hora/TimemasterSynchData.h"
#include "hora/VerifyAuthenticTimeData.h"

namespace hora {
namespace {

TEST(TimeRecordTest, DefaultIsUtcWithQualityOne) {
    HORA_DT_time_struct t;
    EXPECT_EQ(t.type, TimeType::UTC);
    EXPECT_EQ(t.quality, 1u);
    // The default time is type 2 (UTC) with quality 1, and every date and offset field is 0.
    EXPECT_EQ(t.to_string(), "Time { Type: 2 DT: 0000-00-00 00:00:00 TZ: 0 Unix: 0 Q: 1 Plt: 0.0 }");
}

TEST(TimeRecordTest, ToStringWritesNegativeOffsetAndOmitsSequenceNumber) {
    HORA_DT_time_struct t;
    t.type = TimeType::CustomerTime;
    t.sequenceNr = 77;
    t.year = 2024;
    t.month = 3;
    t.day = 9;
    t.hour = 7;
    t.minute = 5;
    t.second = 1;
    t.timezoneOffset = -90;
    t.unixSeconds = 1709968501;
    t.quality = 3;
    t.pltOffsetSeconds = 12;
    t.pltOffsetNanoSeconds = -4;
    // to_string prints the type as its number (CustomerTime is 1) and leaves out sequenceNr 77.
    // The nanosecond part is written raw after the dot, so -4 gives "12.-4".
    EXPECT_EQ(t.to_string(), "Time { Type: 1 DT: 2024-03-09 07:05:01 TZ: -90 Unix: 1709968501 Q: 3 Plt: 12.-4 }");
}

TEST(TimezoneRecordTest, DefaultMeansNoInformation) {
    HORA_DT_timezone_struct z;
    // The default zone uses the year placeholder constant with January 1 and a zero offset.
    EXPECT_EQ(z.year, TIMEZONE_YEAR_NOT_AVAILABLE);
    EXPECT_EQ(z.month, 1);
    EXPECT_EQ(z.day, 1);
    EXPECT_EQ(z.timezoneOffsetHours, 0);
    EXPECT_EQ(z.timezoneOffsetMinutes, 0);
    HORA_DT_timeSettings_struct s;
    EXPECT_EQ(s.mode, TimeSettingsMode::Manual);
}

TEST(InputInterfaceTypeTest, NamesAsLogged) {
    const std::pair<InputInterfaceType, std::string> cases[] = {
        {InputInterfaceType::INTERNAL, "INTERNAL"},   {InputInterfaceType::NUBO, "NUBO"},
        {InputInterfaceType::SOMEIP, "SOMEIP"},       {InputInterfaceType::DIAGNOSIS, "DIAGNOSIS"},
        {InputInterfaceType::FACTORY_RESET, "FACTORY_RESET"}, {static_cast<InputInterfaceType>(9), "UNKNOWN"},
    };
    for (const auto& [type, name] : cases) EXPECT_EQ(toString(type), name);
}

// Equality with presence: absent never equals present, whatever the value.
TEST(ReceivedDataEqualityTest, PresenceCounts) {
    TimemasterSynch_Time a;
    a.type = 2;
    // Quality 0 is present, so clearing it in b makes the two differ even though both would read
    // as 0.
    a.quality = 0;
    TimemasterSynch_Time b = a;
    EXPECT_EQ(a, b);
    b.quality.reset();
    EXPECT_NE(a, b);
    b = a;
    b.pltOffsetNanoSeconds = 1;
    EXPECT_NE(a, b);

    TimemasterSynch_Standbytime s1, s2;
    s1.seconds = 0;
    EXPECT_NE(s1, s2);

    TimemasterSynch_AtRequest r1, r2;
    // A present empty string differs from an absent one; once both are empty strings they compare
    // equal.
    r1.challenge = "";
    EXPECT_NE(r1, r2);
    r2.challenge = "";
    EXPECT_EQ(r1, r2);

    VerifyAuthenticTime_AtResponse p1, p2;
    p1.kapsPackage = std::vector<unsigned char>{'a', 'b'};
    p2.kapsPackage = p1.kapsPackage;
    p1.elementId = 1;
    p2.elementId = 2;
    EXPECT_NE(p1, p2);
    p2.elementId = 1;
    EXPECT_EQ(p1, p2);
    // Present vectors are compared by content: appending one byte breaks equality.
    p2.kapsPackage->push_back('c');
    EXPECT_NE(p1, p2);
}

TEST(ReceivedDataEqualityTest, NestedRtd2RecordsCompareMemberByMember) {
    Rtd2_TimezoneInformation a, b;
    std::array<uint8_t, 16> id{};
    id[15] = 7;
    a.id = id;
    b.id = id;
    // The ids have equal content and both nested records are absent, so the two compare equal.
    EXPECT_EQ(a, b);  // both timezoneInformation absent

    a.timezoneInformation = Rtd2_TimezoneInformationStruct{};
    EXPECT_NE(a, b);
    b.timezoneInformation = Rtd2_TimezoneInformationStruct{};
    EXPECT_EQ(a, b);

    Rtd2_Timezone st;
    st.timezoneOffsetUtcHours = -3;
    st.timezoneOffsetUtcMinutes = 30;
    a.timezoneInformation->timezoneST = st;
    b.timezoneInformation->timezoneST = st;
    EXPECT_EQ(a, b);
    // Changing a field two levels down, inside the present optional timezoneST, is enough to break
    // equality.
    b.timezoneInformation->timezoneST->minuteOfHour = 0;
    EXPECT_NE(a, b);
    b.timezoneInformation->timezoneST = st;

    a.timezoneInformation->type = Rtd2_TimezoneInformationType{5};
    EXPECT_NE(a, b);
    b.timezoneInformation->type = Rtd2_TimezoneInformationType{5};
    EXPECT_EQ(a, b);

    // Changing the first byte of the 16-byte id breaks equality even when every nested member
    // matches.
    id[0] = 1;
    b.id = id;
    EXPECT_NE(a, b);
}

}  // namespace
}  // namespace hora
