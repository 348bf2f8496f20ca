// Nested records, arrays of records and the little-endian setting.
#include <gtest/gtest.h>

#include <vector>

#include "ac/com/someip/serialization/Deserializer.h"
#include "ac/com/someip/serialization/Serializer.h"
#include "nested_types.h"
#include "test_bytes.h"

namespace {

using namespace ac::com::someip::serialization;
using hora_test::bytes;
using hora_test::Inner;
using hora_test::Outer;

// Checks nested records, arrays of records and the little-endian properties against hand-written
// payloads, in both directions. sampleOuter builds the one Outer used on both sides. Its inner
// record has small 0x0102. Its list holds that record and a second one with only tiny 7, so the
// two elements differ in size: 8 and 7 bytes, each counted with its record length. The length test
// feeds inconsistent nested lengths and expects std::out_of_range with the exact message.
Outer sampleOuter() {
    Inner a;
    a.small = 0x0102;
    Inner b;
    b.tiny = 7;
    Outer o;
    o.inner = a;
    o.list = std::vector<Inner>{a, b};
    o.big = -2;
    o.ratio = 1.5f;
    return o;
}

// Nested record: tag, length 4, members. Array of records: tag, length 15,
// each record with its record length.
const char* const kOuterWire =
    "00 00 00 33  00 00 00 2F"
    "  70 03 00 00 00 04  10 04 01 02"
    "  70 00 00 00 00 0F  00 00 00 04 10 04 01 02  00 00 00 03 00 01 07"
    "  30 02 FF FF FF FF FF FF FF FE"
    "  20 01 3F C0 00 00";

// Sizes traced: inner takes 6 + 4 = 10 bytes, list 6 + 15 = 21, big 2 + 8 = 10 and ratio 2 + 4 =
// 6, giving record length 47 (0x2F). Adding the 4-byte record length gives array length 51 (0x33).
// Members are written in members() order, not in data id order.
TEST(CodecNested, NestedRecordsAndArraysOfRecords) {
    std::vector<std::uint8_t> out;
    // The sample is a one-element vector, so the wire opens with the array length before the
    // record length.
    Serializer(out).serialize(std::vector<Outer>{sampleOuter()});
    EXPECT_EQ(hora_test::hex(out), hora_test::hex(bytes(kOuterWire)));

    std::vector<Outer> back;
    Deserializer(bytes(kOuterWire)).deserialize(back);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0], sampleOuter());
}

TEST(CodecNested, NestedLengthsAreChecked) {
    struct Case {
        const char* name;
        const char* payload;
        const char* text;
    };
    // Case 1: the nested length 0x20 reaches far past the 6-byte record. Case 2: nested length 2
    // cannot hold member 0x1004, which needs 2 tag bytes and 2 value bytes. Case 3: the array
    // length is 7, but its element needs 4 bytes of record length plus 4 record bytes, which is 8.
    const Case cases[] = {
        {"nested record claims more than the payload", "00 00 00 0A 00 00 00 06 70 03 00 00 00 20",
         "Deserialization calculated invalid end position."},
        {"nested record needs more than its length",
         "00 00 00 0E 00 00 00 0A 70 03 00 00 00 02 10 04 01 02",
         "Violation of [PRS_SOMEIP_00900]: Record length given by sender is too small. This is possibly due to a "
         "mismatch between the data models of sender and receiver."},
        {"array record claims more than the array",
         "00 00 00 12 00 00 00 0E 70 00 00 00 00 07 00 00 00 04 00 01 07 00",
         "Violation of [PRS_SOMEIP_00900]: Record length given by sender is too small. This is possibly due to a "
         "mismatch between the data models of sender and receiver."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Outer> sample;
        try {
            // Every case must throw. Reaching the next line is a failure, and an exception of
            // another type escapes the catch and fails the test.
            Deserializer(bytes(c.payload)).deserialize(sample);
            ADD_FAILURE() << "no exception";
        } catch (const std::out_of_range& e) {
            EXPECT_STREQ(e.what(), c.text);
        }
    }
}

TEST(CodecNested, LittleEndianAffectsValuesAndLengthsButNotTags) {
    const Serialization_properties little{kLittleEndian, 4, 4, 4};
    Inner a;
    a.small = 0x0102;
    std::vector<std::uint8_t> out;
    Serializer(out, little).serialize(std::vector<Inner>{a});
    // The tag bytes 10 04 keep their order, while the array length, the record length and the
    // value 0x0102 are byte-swapped.
    EXPECT_EQ(hora_test::hex(out), hora_test::hex(bytes("08 00 00 00  04 00 00 00  10 04 02 01")));

    std::vector<Inner> back;
    // Reading needs the same properties; default ones would read the first field as array length
    // 0x08000000.
    Deserializer(out, little).deserialize(back);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0], a);
}

}  // namespace
