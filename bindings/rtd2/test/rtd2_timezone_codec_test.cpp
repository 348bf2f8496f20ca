// Reading `timezoneInformation` payloads: the wire form of the time-zone
// types, the tolerance rules of the tag scan and every failure text.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "ac/com/someip/serialization/Deserializer.h"
#include "ac/com/someip/serialization/Serializer.h"
#include "krg/services/rtd2/datatypes/DT_timezoneInformation_struct.h"
#include "proxy_test_support.h"
#include "random_records.h"
#include "rtd2_samples.h"
#include "test_bytes.h"

namespace {

namespace dt = krg::services::rtd2::datatypes;
using Bytes = std::vector<std::uint8_t>;
using Sample = std::vector<dt::DT_timezoneInformation_struct>;
using hora_test::bytes;
using proxytest::decode;
using proxytest::encode;

// Joins the parts in the order given; an empty list gives an empty vector.
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

/// `value` with a length field of `size` bytes in front (big-endian).
Bytes with_length(const Bytes& value, int size = 4) {
    Bytes out;
    // The shift runs from 8*(size-1) down to 0 in steps of 8, so a 3-byte value gets 00 03 in
    // front with size 2, or 00 00 00 03 with size 4.
    for (int shift = 8 * (size - 1); shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value.size() >> shift));
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

/// A length-delimited member: its tag, then the length field and the value.
Bytes member(std::uint16_t tag, const Bytes& value, int length_size = 4) {
    // The tag goes high byte first, so member(0x7001, {}) gives 70 01 00 00 00 00; the top four
    // bits of 0x7001 give wire type 7 and the rest give data id 1.
    return cat({Bytes{static_cast<std::uint8_t>(tag >> 8), static_cast<std::uint8_t>(tag)}, with_length(value, length_size)});
}

/// A sample of one element whose time-zone information holds `info_members`.
Bytes info_payload(const Bytes& info_members) { return with_length(with_length(member(0x7001, info_members))); }
/// A sample of one element whose standard-time zone holds `zone_members`.
Bytes zone_payload(const Bytes& zone_members) { return info_payload(member(0x7001, zone_members)); }

// Only timezoneInformation is set and id stays absent, which matches the payloads info_payload
// builds.
Sample with_info(const dt::DT_timezoneInformation& info) {
    dt::DT_timezoneInformation_struct e;
    e.timezoneInformation = info;
    return {e};
}
// The zone becomes the standard-time member, the one that zone_payload puts at data id 1 of the
// information record.
Sample with_zone(const dt::DT_timezone& zone) {
    dt::DT_timezoneInformation info;
    info.timezoneST = zone;
    return with_info(info);
}
dt::DT_timezone hours_only(std::int32_t hours) {
    dt::DT_timezone z;
    z.timezoneOffsetUtcHours = hours;
    return z;
}

// Tag 20 00 is wire type 2 with data id 0, the hours member, and a 4-byte two's-complement value
// follows in which FF FF FF FB is -5.
const Bytes kHours = bytes("20 00 FF FF FF FB");  // -5
const Bytes kId16 = bytes("01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10");

std::array<std::uint8_t, 16> id16() {
    std::array<std::uint8_t, 16> id{};
    std::copy(kId16.begin(), kId16.end(), id.begin());
    return id;
}

}  // namespace

// The worked vectors read both ways: the bytes decode to the sample and the
// sample encodes to the bytes.
TEST(Rtd2TimezoneCodec, WorkedVectorsBothWays) {
    // The element's length 0x1F = 31 is the 22 bytes of the id member (6 of tag and length plus
    // 16) and the 9 bytes of the information member.
    dt::DT_timezoneInformation_struct dst_only;
    dst_only.id = id16();
    dst_only.timezoneInformation.emplace();
    dst_only.timezoneInformation->timezoneDSTactive = true;

    dt::DT_timezoneInformation_struct zone_element;
    dt::DT_timezoneInformation info;
    info.type.emplace();
    info.type->timezoneInformationType = dt::timezoneInformationType_timezoneInformationType{2};
    // zone(-5) fills all seven zone members, so the standard-zone record is 25 bytes: 6 for hours,
    // 4 for the year and 3 for each of the five one-byte members.
    info.timezoneST = rtd2test::zone(-5);
    info.timezoneST->timezoneOffsetUtcMinutes = std::uint8_t{30};
    // false is written as 00 03 00 and still counts as present, while the absent DST zone and id
    // write no bytes at all.
    info.timezoneDSTactive = false;
    zone_element.timezoneInformation = info;

    struct Case {
        const char* name;
        Sample sample;
        Bytes wire;
    };
    // Each length covers exactly what follows it: 0x34 = 52 for the element is the 6-byte
    // information header plus its 46 bytes, and 0x38 for the array adds the element's 4-byte
    // length field. An element with no members is a single zero record length.
    const Case cases[] = {
        {"empty", {}, bytes("00 00 00 00")},
        {"all absent", Sample(1), bytes("00 00 00 04  00 00 00 00")},
        {"id and daylight saving only", {dst_only},
         cat({bytes("00 00 00 23  00 00 00 1F  70 00 00 00 00 10"), kId16, bytes("70 01 00 00 00 03  00 03 01")})},
        {"type, standard zone, flag",
         {zone_element},
         bytes("00 00 00 38  00 00 00 34  70 01 00 00 00 2E"
               "  70 00 00 00 00 06  20 00 00 00 00 02"
               "  70 01 00 00 00 19  20 00 FF FF FF FB  00 01 1E  10 02 07 E8  00 03 03  00 04 1F  00 05 02  00 06 00"
               "  00 03 00")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both sides go through hora_test::hex, so they are compared in the same form.
        EXPECT_EQ(hora_test::hex(encode(c.sample)), hora_test::hex(c.wire));
        // The same bytes must decode back to the sample, so each vector fixes both directions.
        EXPECT_EQ(decode<dt::DT_timezoneInformation_struct>(c.wire), c.sample);
    }
}

// Received forms the encoder never writes: members out of order, twice,
// unknown, with another length-field size, and lengths with slack.
TEST(Rtd2TimezoneCodec, ToleratedInputsTable) {
    dt::DT_timezone minutes_only;
    minutes_only.timezoneOffsetUtcMinutes = std::uint8_t{0x1E};
    // wrapper_without_value holds a type wrapper with no enumeration inside, and wrapper_max holds
    // the largest 32-bit value.
    dt::DT_timezoneInformation flag_false, flag_true, wrapper_without_value, wrapper_max;
    flag_false.timezoneDSTactive = false;
    flag_true.timezoneDSTactive = true;
    wrapper_without_value.type.emplace();
    wrapper_max.type.emplace();
    wrapper_max.type->timezoneInformationType = dt::timezoneInformationType_timezoneInformationType{0xFFFFFFFFu};
    dt::DT_timezoneInformation_struct id_only;
    id_only.id = id16();

    struct Case {
        const char* name;
        Bytes wire;
        Sample expected;
    };
    // An unknown data id is skipped by the width its wire type gives: 1, 2, 4 or 8 bytes for types
    // 0 to 3, and a 1-, 2- or 4-byte length for types 5 to 7. A member that comes out of order or
    // a second time ends the reading of its record, so later known members stay absent.
    const Case cases[] = {
        {"bytes after the array are ignored", bytes("00 00 00 00  FF FF"), {}},
        {"out of member order: only the first found stays",
         zone_payload(cat({bytes("00 01 1E"), kHours, bytes("10 02 07 E8")})), with_zone(minutes_only)},
        {"a member sent twice stops the search for the later ones",
         zone_payload(cat({kHours, kHours, bytes("00 01 1E")})), with_zone(hours_only(-5))},
        {"unknown member, wire type 0", zone_payload(cat({bytes("00 7F AA"), kHours})), with_zone(hours_only(-5))},
        {"unknown member, wire type 1", zone_payload(cat({bytes("10 7F AA BB"), kHours})), with_zone(hours_only(-5))},
        {"unknown member, wire type 2", zone_payload(cat({bytes("20 7F AA BB CC DD"), kHours})),
         with_zone(hours_only(-5))},
        {"unknown member, wire type 3", zone_payload(cat({bytes("30 7F 01 02 03 04 05 06 07 08"), kHours})),
         with_zone(hours_only(-5))},
        {"unknown member, wire type 5", zone_payload(cat({member(0x507F, bytes("AA BB"), 1), kHours})),
         with_zone(hours_only(-5))},
        {"unknown member, wire type 6", zone_payload(cat({member(0x607F, bytes("AA BB"), 2), kHours})),
         with_zone(hours_only(-5))},
        {"unknown member, wire type 7", zone_payload(cat({member(0x707F, bytes("AA BB")), kHours})),
         with_zone(hours_only(-5))},
        {"bytes after the last member of a record are skipped unread",
         with_length(with_length(cat({member(0x7001, {}), bytes("EE EE EE")}))), with_info({})},
        {"records with 1- and 2-byte length fields in place of 4",
         with_length(with_length(member(0x5001, member(0x6001, kHours, 2), 1))), with_zone(hours_only(-5))},
        {"bool takes the lowest bit: 0x02 is false", info_payload(bytes("00 03 02")), with_info(flag_false)},
        {"bool takes the lowest bit: 0x03 is true", info_payload(bytes("00 03 03")), with_info(flag_true)},
        {"empty enumeration wrapper is present without its value", info_payload(member(0x7000, {})),
         with_info(wrapper_without_value)},
        {"enumeration value kept as received", info_payload(member(0x7000, bytes("20 00 FF FF FF FF"))),
         with_info(wrapper_max)},
        {"identifier with length 20: 16 bytes taken, 4 skipped",
         with_length(with_length(member(0x7000, cat({kId16, bytes("AA BB CC DD")})))), {id_only}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode<dt::DT_timezoneInformation_struct>(c.wire), c.expected);
    }
}


TEST(Rtd2TimezoneCodec, FailuresTable) {
    // Kind names the exception class each case must throw. The class is checked with dynamic_cast
    // because the text alone does not show it.
    enum class Kind { out_of_range, overflow, runtime };
    // This text is thrown when a member or element reaches past the record length its sender gave,
    // even though the buffer still holds the bytes.
    const std::string too_small =
        "Violation of [PRS_SOMEIP_00900]: Record length given by sender is too small. This is possibly due to a "
        "mismatch between the data models of sender and receiver.";
    struct Case {
        const char* name;
        Bytes wire;
        Kind kind;
        std::string text;
        std::size_t appended;  // elements in the output when it failed
    };
    // A read past the whole buffer throws "Read beyond the end of the data buffer", while a read
    // that passes only the enclosing record or member throws too_small. That is why the 10-byte
    // identifier gets either text, depending on whether bytes follow it. Known data ids sent with
    // another wire type throw runtime_error.
    const Case cases[] = {
        {"fewer than 4 bytes", bytes("00 00 00"), Kind::out_of_range, "Read beyond the end of the data buffer", 0},
        {"array longer than the payload", bytes("00 00 00 08  00 00 00 00"), Kind::out_of_range,
         "Deserialization calculated invalid end position.", 0},
        {"record longer than the payload", bytes("00 00 00 04  00 00 00 05"), Kind::out_of_range,
         "Deserialization calculated invalid end position.", 1},
        {"element reaching past the array end", bytes("00 00 00 04  00 00 00 03  00 03 01"), Kind::out_of_range,
         too_small, 1},
        {"expected data id with a fixed wire type of other width", zone_payload(bytes("30 00 01 02 03 04 05 06 07 08")),
         Kind::runtime, "Invalid source tag wire type", 1},
        {"length-delimited data id sent with a fixed wire type", info_payload(bytes("20 01 00 00 00 00")),
         Kind::runtime, "Invalid source tag wire type", 1},
        {"identifier with length 10 and bytes after it",
         with_length(with_length(cat({member(0x7000, bytes("01 02 03 04 05 06 07 08 09 0A")), bytes("AA BB CC DD EE FF")}))),
         Kind::out_of_range, too_small, 1},
        {"identifier with length 10 at the end of the payload",
         with_length(with_length(member(0x7000, bytes("01 02 03 04 05 06 07 08 09 0A")))), Kind::out_of_range,
         "Read beyond the end of the data buffer", 1},
        {"unknown member reaching past its record but not the payload",
         cat({bytes("00 00 00 0E  00 00 00 08"), member(0x707F, bytes("AA BB CC DD"))}), Kind::out_of_range, too_small,
         1},
        {"unknown member longer than the payload", with_length(with_length(bytes("70 7F 00 00 00 10"))),
         Kind::out_of_range, "Read beyond the end of the data buffer", 1},
        {"truncated value", zone_payload(bytes("20 00 FF FF")), Kind::out_of_range,
         "Read beyond the end of the data buffer", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The sample is declared outside the try and fed to the Deserializer directly, so its size
        // at the throw can still be counted.
        Sample sample;
        try {
            ac::com::someip::serialization::Deserializer(c.wire).deserialize(sample);
            ADD_FAILURE() << "no exception";
        } catch (const std::exception& e) {
            EXPECT_EQ(e.what(), c.text);
            switch (c.kind) {
                case Kind::out_of_range:
                    EXPECT_NE(dynamic_cast<const std::out_of_range*>(&e), nullptr);
                    break;
                case Kind::overflow:
                    EXPECT_NE(dynamic_cast<const std::overflow_error*>(&e), nullptr);
                    break;
                case Kind::runtime:
                    EXPECT_NE(dynamic_cast<const std::runtime_error*>(&e), nullptr);
                    break;
            }
        }
        // A failure at or inside the first element leaves one default element behind; only
        // failures on the array length itself leave none.
        EXPECT_EQ(sample.size(), c.appended);
    }
}

TEST(Rtd2TimezoneCodec, FailuresOutsideTheReachOfFourByteLengths) {
    using ac::com::someip::serialization::calc_record_end_offset_or_throw;
    constexpr auto kMax = std::numeric_limits<std::size_t>::max();
    // The inner catch checks the text and rethrows, so both the text and the class are tested.
    EXPECT_THROW(
        {
            try {
                // kMax - 5 leaves too little room for the other arguments, so this call must
                // report an overflow and not wrap std::size_t. No 4-byte length from the wire
                // comes near this value, so the helper is called directly.
                calc_record_end_offset_or_throw(10, 20, kMax - 5);
            } catch (const std::overflow_error& e) {
                EXPECT_STREQ(e.what(), "Deserialization detected std::size_t overflow.");
                throw;
            }
        },
        std::overflow_error);
    // When the values fit, the helper returns the end offset, which is 20 for these arguments.
    EXPECT_EQ(calc_record_end_offset_or_throw(10, 20, 10), 20u);

    // The scan of a type without a tag list cannot pass over a member it
    // does not know (the generated types always have their list).
    namespace ser = ac::com::someip::serialization;
    // This is wire type 0 with data id 127 and the one-byte value 01, and an empty tag list does
    // not name it.
    const Bytes unknown = bytes("00 7F 01");
    ac::com::Read_buffer buffer(unknown);
    std::size_t length = 0;
    try {
        ser::process_tag(buffer, ser::Structure_tag(0x2000), ser::Tag_list{}, ser::kDefaultProperties, unknown.size(),
                         length);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(),
                     "Deserialization of a type in TLV mode, but no tag list generated. This is an error in the "
                     "generator.");
    }
}

// Every time-zone type, as the element of a sample, written and read back
// with members present at random.
template <class T>
class Rtd2TimezoneRoundTrip : public ::testing::Test {};
using TimezoneTypes = ::testing::Types<dt::DT_timezoneInformation_struct, dt::DT_timezoneInformation, dt::DT_timezone,
                                       dt::DT_timezoneInformationType>;
// Each of the four types runs the test below as its own instantiation.
TYPED_TEST_SUITE(Rtd2TimezoneRoundTrip, TimezoneTypes);

TYPED_TEST(Rtd2TimezoneRoundTrip, RandomPresenceSurvivesWriteAndRead) {
    // With a fixed seed every run draws the same 200 samples, so a failing round can be replayed
    // by its number.
    std::mt19937 rng(20261214);
    hora_test::RandomFiller filler(rng);
    for (int round = 0; round < 200; ++round) {
        std::vector<TypeParam> sample(std::uniform_int_distribution<int>(0, 3)(rng));
        for (auto& element : sample) element = filler.record<TypeParam>();
        // ASSERT stops at the first round that fails and reports that round's number.
        ASSERT_EQ(decode<TypeParam>(encode(sample)), sample) << "round " << round;
    }
}

// Optional members copy and assign by presence: an absent source makes the
// target absent, a present one makes it present with exactly its members.
TEST(Rtd2TimezoneValues, CopyAndAssignFollowPresence) {
    const dt::DT_timezone hours = hours_only(3);
    const dt::DT_timezone copy = hours;
    EXPECT_EQ(copy, hours);
    // The copy keeps year absent instead of giving it a default value.
    EXPECT_FALSE(copy.year.has_value());

    dt::DT_timezone full = rtd2test::zone(1);
    // Assigning an empty zone must clear every member of the full one.
    full = dt::DT_timezone{};
    EXPECT_EQ(full, dt::DT_timezone{});

    dt::DT_timezoneInformation_struct target = rtd2test::full_element(0);
    // Resetting first leaves the target's DST zone absent, so the assignment below has to create
    // it.
    target.timezoneInformation->timezoneDST.reset();
    const dt::DT_timezoneInformation_struct source = [] {
        dt::DT_timezoneInformation_struct s;
        s.timezoneInformation.emplace();
        s.timezoneInformation->timezoneDST = hours_only(-2);
        return s;
    }();
    target.timezoneInformation->timezoneDST = source.timezoneInformation->timezoneDST;
    // Only hours -2 is copied over, and the other zone members stay absent.
    EXPECT_EQ(*target.timezoneInformation->timezoneDST, hours_only(-2));

    const Sample empty;
    const Sample empty_copy = empty;
    // The test checks that copying an empty sample allocates nothing.
    EXPECT_EQ(empty_copy.capacity(), 0u);
}
