// Payloads that are unusual but valid: unknown members, out-of-order
// members, length-delimited wire types, excess record bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ac/com/someip/serialization/Deserializer.h"
#include "krg/services/time/datatypes/DT_timeSettings_struct.h"
#include "krg/services/time/datatypes/DT_times_struct.h"
#include "krg/services/timemastersynch/datatypes/DT_atRequest_struct.h"
#include "krg/services/timemastersynch/datatypes/DT_customerTimeOffset_struct.h"
#include "krg/services/verifyauthentictime/datatypes/DT_atResponse_struct.h"
#include "test_bytes.h"

namespace {

using namespace ac::com::someip::serialization;
using hora_test::bytes;
namespace tm = krg::services::timemastersynch::datatypes;
namespace ts = krg::services::time::datatypes;
namespace va = krg::services::verifyauthentictime::datatypes;

// Decodes payloads that are unusual but valid and checks which values survive. The cases cover
// unknown, repeated, out-of-order and trailing data, strings in each length-delimited wire type,
// and fixed-size forms. decodeOne reads a payload as an array and expects exactly one record. The
// tests then compare whole records built with offset, or single members, against the result.
template <class T>
T decodeOne(const std::string& payload) {
    std::vector<T> sample;
    Deserializer(bytes(payload)).deserialize(sample);
    EXPECT_EQ(sample.size(), 1u);
    // An empty result has already failed the size check; returning a default record avoids front()
    // on an empty vector.
    return sample.empty() ? T{} : sample.front();
}

// Builds the expected record; nullopt marks a member that must be absent after decoding.
tm::DT_customerTimeOffset_struct offset(std::optional<std::uint32_t> element, std::optional<std::uint32_t> sequence,
                                        std::optional<std::int32_t> seconds) {
    tm::DT_customerTimeOffset_struct r;
    r.elementId = element;
    r.sequenceNr = sequence;
    r.offsetSeconds = seconds;
    return r;
}

TEST(CodecTolerance, UnknownAndMisplacedMembers) {
    struct Case {
        const char* name;
        const char* payload;
        tm::DT_customerTimeOffset_struct expected;
    };
    // Tags here are 0x2000 elementId, 0x2001 sequenceNr and 0x2002 offsetSeconds, each with 4
    // value bytes. In case 4, the 0x2001 that follows 0x2002 is not read. In case 5, the first
    // copy of 0x2000 wins. Case 6 has record length 10 with only 6 member bytes, so 4 bytes are
    // skipped. In case 7, the array length 10 ends before the three FF bytes.
    const Case cases[] = {
        {"unknown fixed-size member first",
         "00 00 00 16 00 00 00 12 20 0F 00 00 00 09 20 00 00 00 00 01 20 01 00 00 00 05",
         offset(1, 5, std::nullopt)},
        {"unknown length-delimited member in the middle",
         "00 00 00 19 00 00 00 15 20 00 00 00 00 01 70 0F 00 00 00 03 41 42 43 20 02 FF FF FF C4",
         offset(1, std::nullopt, -60)},
        {"unknown member above the last id at the end",
         "00 00 00 0E 00 00 00 0A 20 02 FF FF FF C4 10 20 00 07", offset(std::nullopt, std::nullopt, -60)},
        {"members 2 then 1: member 1 is never consumed",
         "00 00 00 10 00 00 00 0C 20 02 FF FF FF C4 20 01 00 00 00 05", offset(std::nullopt, std::nullopt, -60)},
        {"member sent twice: the second copy is skipped",
         "00 00 00 10 00 00 00 0C 20 00 00 00 00 01 20 00 00 00 00 02", offset(1, std::nullopt, std::nullopt)},
        {"record longer than its members: excess skipped",
         "00 00 00 0E 00 00 00 0A 20 00 00 00 00 01 00 00 00 00", offset(1, std::nullopt, std::nullopt)},
        {"bytes after the array are ignored", "00 00 00 0A 00 00 00 06 20 01 00 00 00 05 FF FF FF",
         offset(std::nullopt, 5, std::nullopt)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeOne<tm::DT_customerTimeOffset_struct>(c.payload), c.expected);
    }
}

TEST(CodecTolerance, LengthDelimitedWireTypesAndStrings) {
    struct Case {
        const char* name;
        const char* payload;
        std::optional<std::string> date;
    };
    // date is member id 1. The top nibble of its tag picks the length field: 4 bytes for wire
    // types 4 and 7, 1 byte for 5 and 2 bytes for 6. A present zero-length string decodes to an
    // empty string; only a missing member gives nullopt.
    const Case cases[] = {
        {"wire type 4: configured 4-byte length", "00 00 00 0B 00 00 00 07 40 01 00 00 00 01 41", "A"},
        {"wire type 5: 1-byte length", "00 00 00 09 00 00 00 05 50 01 02 41 42", "AB"},
        {"wire type 6: 2-byte length", "00 00 00 08 00 00 00 04 60 01 00 00", ""},
        {"zero bytes inside are kept", "00 00 00 0B 00 00 00 07 70 01 00 00 00 01 00",
         std::string(1, '\0')},
        {"zero-length string is present", "00 00 00 0A 00 00 00 06 70 01 00 00 00 00", ""},
        {"no member: absent", "00 00 00 04 00 00 00 00", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeOne<ts::DT_times_struct>(c.payload).date, c.date);
    }

    // The same distinction holds in another record: the empty challenge is present, while rtcTime,
    // which is not sent, stays absent.
    const auto request = decodeOne<tm::DT_atRequest_struct>("00 00 00 0A 00 00 00 06 70 01 00 00 00 00");
    EXPECT_EQ(request.challenge, std::string());
    EXPECT_FALSE(request.rtcTime.has_value());
}

TEST(CodecTolerance, FixedValueForms) {
    // bool is the lowest bit of its byte.
    EXPECT_EQ(decodeOne<ts::DT_timeSettings_struct>("00 00 00 07 00 00 00 03 00 01 02").dstActive, false);
    EXPECT_EQ(decodeOne<ts::DT_timeSettings_struct>("00 00 00 07 00 00 00 03 00 01 03").dstActive, true);
    // Any 32-bit time mode is read.
    EXPECT_EQ(decodeOne<ts::DT_timeSettings_struct>("00 00 00 0A 00 00 00 06 20 02 00 00 00 03").timeMode,
              static_cast<ts::DT_Time_timeSettings_timeMode>(3));
    // A 16-byte id with a longer length field: first 16 bytes, rest skipped.
    const auto settings = decodeOne<ts::DT_timeSettings_struct>(
        "00 00 00 1E 00 00 00 1A 70 00 00 00 00 14 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F EE EE EE EE");
    // Length 0x14 is 20 bytes. The id takes the first 16, the four EE bytes are skipped, and the
    // record length 26 (6 + 20) still lines up.
    ASSERT_TRUE(settings.id.has_value());
    EXPECT_EQ((*settings.id)[0], 0x00);
    // Index 15 holds 0x0F, the last byte before the EE filler.
    EXPECT_EQ((*settings.id)[15], 0x0F);
}

TEST(CodecTolerance, KapsPackageForms) {
    struct Case {
        const char* name;
        const char* payload;
        std::optional<std::vector<std::uint8_t>> package;
    };
    // kapsPackage is a byte vector with id 1. Length 0 gives a present empty vector. Wire type 5
    // reads one length byte (2) and then 41 42. A record carrying only member 0x2000 leaves
    // kapsPackage absent.
    const Case cases[] = {
        {"length 0: present and empty", "00 00 00 0A 00 00 00 06 70 01 00 00 00 00",
         std::vector<std::uint8_t>{}},
        {"wire type 5", "00 00 00 09 00 00 00 05 50 01 02 41 42", bytes("41 42")},
        {"absent", "00 00 00 0A 00 00 00 06 20 00 00 00 00 01", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeOne<va::DT_atResponse_struct>(c.payload).kapsPackage, c.package);
    }
}

}  // namespace
