// Malformed and hostile payloads: every one ends in the documented
// exception and text, never in a read past the buffer or a huge allocation.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

#include "ac/com/someip/serialization/Deserializer.h"
#include "ac/com/someip/serialization/Serializer.h"
#include "krg/services/time/datatypes/DT_timeSettings_struct.h"
#include "krg/services/time/datatypes/DT_times_struct.h"
#include "krg/services/timemastersynch/datatypes/DT_customerTimeOffset_struct.h"
#include "krg/services/verifyauthentictime/datatypes/DT_atResponse_struct.h"
#include "test_bytes.h"

namespace {

using namespace ac::com::someip::serialization;
using hora_test::bytes;
namespace tm = krg::services::timemastersynch::datatypes;
namespace ts = krg::services::time::datatypes;
namespace va = krg::services::verifyauthentictime::datatypes;

// These texts must match the thrown messages character for character, because expectThrows
// compares what() with EXPECT_STREQ.
const char* const kReadBeyond = "Read beyond the end of the data buffer";
const char* const kInvalidEnd = "Deserialization calculated invalid end position.";
const char* const kTooSmall =
    "Violation of [PRS_SOMEIP_00900]: Record length given by sender is too small. This is possibly due to a "
    "mismatch between the data models of sender and receiver.";
const char* const kWireType = "Invalid source tag wire type";

// The standard exception type a row expects; each catch clause in expectThrows checks for one of
// these.
enum class Kind { out_of_range, overflow, runtime, invalid_argument };

using Decode = std::function<void(const std::vector<std::uint8_t>&)>;

// Decodes a payload as a vector of T and throws the result away; only whether and how the decode
// fails matters.
template <class T>
Decode sampleOf() {
    return [](const std::vector<std::uint8_t>& payload) {
        std::vector<T> sample;
        Deserializer(payload).deserialize(sample);
    };
}

// Decodes a payload as a plain byte vector: a length field and then that many bytes, 4 bytes long
// in the rows below.
Decode certificate() {
    return [](const std::vector<std::uint8_t>& payload) {
        std::vector<std::uint8_t> out;
        Deserializer(payload).deserialize(out);
    };
}

// One table row: a name for the failure trace, the decoder, the payload as spaced hex bytes for
// bytes(), and the expected exception kind and message.
struct MalformedCase {
    const char* name;
    Decode decode;
    const char* payload;
    Kind kind;
    const char* text;
};

// Passes only if action throws one of the four types with the expected kind and text.
// overflow_error derives from runtime_error, so it must be caught first or it would be reported as
// Kind::runtime. Exceptions of other types leave the function and fail the test through gtest.
void expectThrows(const MalformedCase& c, const std::function<void()>& action) {
    SCOPED_TRACE(c.name);
    try {
        action();
        ADD_FAILURE() << "no exception";
    } catch (const std::out_of_range& e) {
        EXPECT_EQ(c.kind, Kind::out_of_range);
        EXPECT_STREQ(e.what(), c.text);
    } catch (const std::overflow_error& e) {
        EXPECT_EQ(c.kind, Kind::overflow);
        EXPECT_STREQ(e.what(), c.text);
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(c.kind, Kind::invalid_argument);
        EXPECT_STREQ(e.what(), c.text);
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(c.kind, Kind::runtime);
        EXPECT_STREQ(e.what(), c.text);
    }
}

// Record-array payloads hold a 4-byte array length, then for each record a 4-byte record length.
// Next come the members, each as a 2-byte tag, a length field for wire types 4 to 7, and the
// value.
TEST(CodecMalformed, PayloadsFailWithTheDocumentedException) {
    // Example: "00 00 00 0A 00 00 00 04 20 00 00 00 00 01" gives record length 4, but tag 20 00
    // (wire type 2, data id 0) and its 4-byte value need 6 bytes, hence kTooSmall. In "unknown
    // member longer than the payload", tag 7F 00 has an id outside the type, so process_tag skips
    // it by its length 0x1000 with no bytes left, and skip throws kReadBeyond. The huge string and
    // byte vector lengths likewise must fail as kReadBeyond and not reserve memory.
    const MalformedCase cases[] = {
        {"empty payload", sampleOf<ts::DT_times_struct>(), "", Kind::out_of_range, kReadBeyond},
        {"shorter than the array length", sampleOf<ts::DT_times_struct>(), "00 00 00", Kind::out_of_range,
         kReadBeyond},
        {"array length past the end", sampleOf<ts::DT_times_struct>(), "00 00 00 10 00 00 00 00",
         Kind::out_of_range, kInvalidEnd},
        {"array length 0xFFFFFFFF", sampleOf<ts::DT_times_struct>(), "FF FF FF FF", Kind::out_of_range,
         kInvalidEnd},
        {"record length past the end", sampleOf<ts::DT_times_struct>(), "00 00 00 04 00 00 00 10",
         Kind::out_of_range, kInvalidEnd},
        {"array length shorter than its records", sampleOf<ts::DT_times_struct>(), "00 00 00 02 00 00 00 00",
         Kind::out_of_range, kTooSmall},
        {"members need more than the record length", sampleOf<tm::DT_customerTimeOffset_struct>(),
         "00 00 00 0A 00 00 00 04 20 00 00 00 00 01", Kind::out_of_range, kTooSmall},
        {"32-bit member sent with wire type 3", sampleOf<tm::DT_customerTimeOffset_struct>(),
         "00 00 00 0E 00 00 00 0A 30 00 00 00 00 00 00 00 00 01", Kind::runtime, kWireType},
        {"string member sent with wire type 2", sampleOf<ts::DT_times_struct>(),
         "00 00 00 0A 00 00 00 06 20 01 00 00 00 01", Kind::runtime, kWireType},
        {"truncated tag", sampleOf<ts::DT_times_struct>(), "00 00 00 05 00 00 00 01 20", Kind::out_of_range,
         kReadBeyond},
        {"truncated fixed-size value", sampleOf<ts::DT_times_struct>(), "00 00 00 08 00 00 00 04 20 00 00 00",
         Kind::out_of_range, kReadBeyond},
        {"string length past the payload", sampleOf<ts::DT_times_struct>(),
         "00 00 00 0A 00 00 00 06 70 01 FF FF FF F0", Kind::out_of_range, kReadBeyond},
        {"byte vector length past the payload", sampleOf<va::DT_atResponse_struct>(),
         "00 00 00 0C 00 00 00 08 70 01 7F FF FF FF 41 42", Kind::out_of_range, kReadBeyond},
        {"unknown member longer than the payload", sampleOf<ts::DT_times_struct>(),
         "00 00 00 0A 00 00 00 06 7F 00 00 00 10 00", Kind::out_of_range, kReadBeyond},
        {"16-byte id with length field 10 and trailing bytes", sampleOf<ts::DT_timeSettings_struct>(),
         "00 00 00 1A 00 00 00 16 70 00 00 00 00 0A 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F",
         Kind::out_of_range, kTooSmall},
        {"16-byte id with length field 10 at the payload end", sampleOf<ts::DT_timeSettings_struct>(),
         "00 00 00 14 00 00 00 10 70 00 00 00 00 0A 00 01 02 03 04 05 06 07 08 09", Kind::out_of_range,
         kReadBeyond},
        {"certificate length past the payload", certificate(), "00 00 00 05 01 02", Kind::out_of_range,
         kInvalidEnd},
        {"certificate length 0xFFFFFFFF", certificate(), "FF FF FF FF", Kind::out_of_range, kInvalidEnd},
        {"certificate without length", certificate(), "00 00", Kind::out_of_range, kReadBeyond},
    };
    // Each decode runs inside expectThrows with its row, so SCOPED_TRACE names the row that
    // failed.
    for (const MalformedCase& c : cases) {
        expectThrows(c, [&] { c.decode(bytes(c.payload)); });
    }
}

TEST(CodecMalformed, SettingsThatBreakTheFormat) {
    // The three sizes after the byte order are read as array, string and struct length-field
    // sizes, as the expected (4,2,4) text shows.
    const Serialization_properties unequal{kBigEndian, 4, 2, 4};
    const Serialization_properties oddSize{kBigEndian, 3, 3, 3};
    const Serialization_properties noStringLength{kBigEndian, 4, 0, 4};

    // The first row's tag 40 01 has wire type 4, which makes configured_length_field_size compare
    // the sizes. The second row fails in check_length_field_size before any byte is read. The
    // third row ignores its payload and fails while writing.
    const MalformedCase cases[] = {
        {"wire type 4 with unequal length fields",
         [&](const std::vector<std::uint8_t>& p) {
             std::vector<ts::DT_times_struct> sample;
             Deserializer(p, unequal).deserialize(sample);
         },
         "00 00 00 0A 00 00 00 06 40 01 00 00 00 00", Kind::runtime,
         "Violation of COM.PRS_SOMEIP_00215: All length fields must have same size and not be 0 when wire type 4 "
         "is used (4,2,4)"},
        {"length field size 3",
         [&](const std::vector<std::uint8_t>& p) {
             std::vector<ts::DT_times_struct> sample;
             Deserializer(p, oddSize).deserialize(sample);
         },
         "00 00 00 00", Kind::invalid_argument, "Invalid value for length field size."},
        {"writing a string without string length field",
         [&](const std::vector<std::uint8_t>&) {
             ts::DT_times_struct record;
             record.date = "x";
             std::vector<std::uint8_t> out;
             Serializer(out, noStringLength).serialize(std::vector<ts::DT_times_struct>{record});
         },
         "", Kind::invalid_argument, "Dynamic strings must have a length field. Violation of PRS_SOMEIP_00089!"},
    };
    for (const MalformedCase& c : cases) {
        expectThrows(c, [&] { c.decode(bytes(c.payload)); });
    }
}

// Calls shared routines directly, so each row's decode and payload go unused.
TEST(CodecMalformed, SharedRoutineChecks) {
    const std::vector<std::uint8_t> three = bytes("01 02 03");
    std::vector<std::uint8_t> out;
    // Row i belongs to action i below, so the two arrays must keep the same length and order.
    const MalformedCase cases[] = {
        {"1-byte length field above 255", nullptr, "", Kind::overflow,
         "Calculated record length does not fit into configured length field"},
        {"2-byte length field above 0xFFFF", nullptr, "", Kind::overflow,
         "Calculated record length does not fit into configured length field"},
        {"4-byte length field above 0xFFFFFFFF", nullptr, "", Kind::overflow,
         "Calculated record length does not fit into configured length field"},
        {"length field size 8", nullptr, "", Kind::invalid_argument, "Invalid value for length field size."},
        {"record end overflowing size_t", nullptr, "", Kind::overflow,
         "Deserialization detected std::size_t overflow."},
        {"seek past the end", nullptr, "", Kind::out_of_range, "Seek beyond the end of the data buffer"},
        {"read into no destination", nullptr, "", Kind::invalid_argument, "destination cannot be NULL"},
        {"type without tag list", nullptr, "", Kind::runtime,
         "Deserialization of a type in TLV mode, but no tag list generated. This is an error in the generator."},
    };
    // Traces: with start SIZE_MAX-1, the room left is 1, which is less than 4, so it overflows.
    // seek_to(4) on 3 bytes exceeds the size, while seek_to(3) would pass. read_bytes(1, nullptr)
    // passes require and then fails the null check. The last tag, 20 05, has data id 5 rather than
    // the expected 0, and the empty list does not contain id 5, so the missing-tag-list error is
    // raised.
    const std::function<void()> actions[] = {
        [&] { serialize_length_field_dispatch(1, 256, out, kDefaultProperties); },
        [&] { serialize_length_field_dispatch(2, 0x10000, out, kDefaultProperties); },
        [&] { serialize_length_field_dispatch(4, 0x100000000ull, out, kDefaultProperties); },
        [&] { serialize_length_field_dispatch(8, 1, out, kDefaultProperties); },
        [&] { calc_record_end_offset_or_throw(std::numeric_limits<std::size_t>::max() - 1, 10, 4); },
        [&] { ac::com::Read_buffer(three).seek_to(4); },
        [&] { ac::com::Read_buffer(three).read_bytes(1, nullptr); },
        [&] {
            const std::vector<std::uint8_t> member = bytes("20 05 00 00 00 01");
            ac::com::Read_buffer buffer(member);
            std::size_t length = 0;
            process_tag(buffer, Structure_tag(0x2000), Tag_list{}, kDefaultProperties, member.size(), length);
        },
    };
    for (std::size_t i = 0; i < sizeof(actions) / sizeof(actions[0]); ++i) {
        expectThrows(cases[i], actions[i]);
    }
    // Every write case throws before write_uint: sizes 1, 2 and 4 fail the limit check, and size 8
    // fails check_length_field_size.
    EXPECT_TRUE(out.empty()) << "a length field that does not fit writes nothing";
}

}  // namespace
