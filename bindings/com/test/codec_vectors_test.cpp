// Encode and decode of the byte vectors the wire format is defined by.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ac/com/someip/serialization/Deserializer.h"
#include "ac/com/someip/serialization/Serializer.h"
#include "krg/services/time/datatypes/DT_timeSettings_struct.h"
#include "krg/services/time/datatypes/DT_times_struct.h"
#include "krg/services/timemastersynch/datatypes/DT_customerTimeOffset_struct.h"
#include "lokk/interfaces/typeidaccess/TypeIdAccess.h"
#include "test_bytes.h"

namespace {

using namespace ac::com::someip::serialization;
using krg::services::time::datatypes::DT_timeSettings_struct;
using krg::services::time::datatypes::DT_times_struct;
using krg::services::time::datatypes::DT_Time_times_type;
using krg::services::timemastersynch::datatypes::DT_customerTimeOffset_struct;
using hora_test::bytes;

// Pins the exact wire bytes for small samples of the time data types. expectBothWays encodes a
// sample and compares the bytes, then decodes those bytes and compares the sample. encode and
// decode wrap Serializer and Deserializer with default properties. RecordSizes checks record_size
// directly, and UntaggedValues covers a plain integer and byte arrays outside records.
template <class T>
std::vector<std::uint8_t> encode(const std::vector<T>& sample) {
    std::vector<std::uint8_t> out;
    Serializer(out).serialize(sample);
    return out;
}

template <class T>
std::vector<T> decode(const std::vector<std::uint8_t>& payload) {
    std::vector<T> sample;
    Deserializer(payload).deserialize(sample);
    return sample;
}

// Each case is checked both ways: the sample encodes to the bytes and the
// bytes decode to the sample.
template <class T>
void expectBothWays(const std::vector<T>& sample, const std::vector<std::uint8_t>& wire) {
    EXPECT_EQ(hora_test::hex(encode(sample)), hora_test::hex(wire));
    EXPECT_EQ(decode<T>(wire), sample);
}

TEST(CodecVectors, TimeSettingsWithOnlyDstActive) {
    DT_timeSettings_struct record;
    record.dstActive = true;
    // One member: tag 0x0001 plus one value byte gives record length 3 and array length 7.
    expectBothWays<DT_timeSettings_struct>({record}, bytes("00 00 00 07  00 00 00 03  00 01 01"));
}

TEST(CodecVectors, CustomerTimeOffsetWithNegativeSeconds) {
    DT_customerTimeOffset_struct record;
    record.elementId = 1;
    record.sequenceNr = 5;
    record.offsetSeconds = -60;
    // Three 6-byte members give record length 18 (0x12) and array length 22 (0x16). -60 is written
    // as 0xFFFFFFC4 in two's complement.
    expectBothWays<DT_customerTimeOffset_struct>(
        {record}, bytes("00 00 00 16  00 00 00 12  20 00 00 00 00 01  20 01 00 00 00 05  20 02 FF FF FF C4"));
}

TEST(CodecVectors, TimesWithDateOnly) {
    DT_times_struct record;
    // Tag 0x7001, a 4-byte length of 10 and the ten characters give record length 16 and array
    // length 20 (0x14).
    record.date = "2024-01-31";
    expectBothWays<DT_times_struct>(
        {record}, bytes("00 00 00 14  00 00 00 10  70 01 00 00 00 0A 32 30 32 34 2D 30 31 2D 33 31"));
}

TEST(CodecVectors, TimesWithTypeAndUnixTime) {
    DT_times_struct record;
    record.type = static_cast<DT_Time_times_type>(2);
    // unixTime goes out under tag 0x3004 as 8 big-endian bytes and type under 0x2000 as 4 bytes: 6
    // + 10 = 16 record bytes.
    record.unixTime = 0x0000000065BA1234ull;
    expectBothWays<DT_times_struct>(
        {record}, bytes("00 00 00 14  00 00 00 10  20 00 00 00 00 02  30 04 00 00 00 00 65 BA 12 34"));
}

TEST(CodecVectors, EmptySampleAndAllAbsentRecord) {
    // An empty sample is only the array length 0. A record with no members still costs its 4-byte
    // record length, which holds 0.
    expectBothWays<DT_times_struct>({}, bytes("00 00 00 00"));
    expectBothWays<DT_times_struct>({DT_times_struct{}}, bytes("00 00 00 04  00 00 00 00"));
}

TEST(CodecVectors, RecordSizes) {
    DT_timeSettings_struct settings;
    settings.id = std::array<std::uint8_t, 16>{};
    // With only id set, a 2-byte tag, a 4-byte length field and 16 bytes give 22; the record's own
    // length field is not counted.
    EXPECT_EQ(record_size(settings, kDefaultProperties), 22u);
    settings.dstActive = false;
    settings.timeMode = static_cast<krg::services::time::datatypes::DT_Time_timeSettings_timeMode>(1);
    settings.timeZoneOffset = -120;
    // Adding dstActive (2 + 1), timeMode (2 + 4) and timeZoneOffset (2 + 4) gives 22 + 3 + 6 + 6 =
    // 37.
    EXPECT_EQ(record_size(settings, kDefaultProperties), 37u);
    EXPECT_EQ(record_size(DT_timeSettings_struct{}, kDefaultProperties), 0u);
}

TEST(CodecVectors, UntaggedValues) {
    std::vector<std::uint8_t> out;
    // A bare integer gets no tag and no length, only its two big-endian bytes.
    Serializer(out).serialize(std::uint16_t{12});
    EXPECT_EQ(out, bytes("00 0C"));

    std::vector<std::uint8_t> certificate{1, 2, 3};
    // The vector starts non-empty, so this shows that length 0 replaces the old contents instead
    // of appending to them.
    Deserializer(bytes("00 00 00 00")).deserialize(certificate);
    EXPECT_TRUE(certificate.empty());
    lokk::interfaces::typeidaccess::TypeIdAccess::GetCertificate::Output output;
    // The length 2 takes AB CD.
    Deserializer(bytes("00 00 00 02 AB CD EE")).deserialize(output);
    EXPECT_EQ(output.certificate, bytes("AB CD")) << "bytes after the array are ignored";
}

}  // namespace
