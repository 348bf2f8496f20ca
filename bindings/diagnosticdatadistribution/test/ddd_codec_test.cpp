// Wire format of the diagnostic data distribution service: the notification
// of `dataValuesHash`, the request and the reply of `getDiagnosticDataValues`.

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "krg/services/diagnosticdatadistribution/proxy/DiagnosticDataDistributionProxy.h"
#include "decode_outcome.h"
#include "test_bytes.h"

namespace {

using hora_test::bytes;
using hora_test::hex;
namespace ddd = krg::services::diagnosticdatadistribution;
using ddd::datatypes::DT_dataValuesHash_struct;
using Sample = std::vector<DT_dataValuesHash_struct>;
using Ddd = ddd::DiagnosticDataDistribution;
using Notify_traits = ac::com::cpp_binding::Event_traits<Ddd::dataValuesHash::Notify>;
using Values_traits = ac::com::cpp_binding::Method_traits<Ddd::getDiagnosticDataValues>;

using decode_test::kInvalidEnd;
using decode_test::kReadBeyond;
using decode_test::kTooSmall;

// Builds one hash element; std::nullopt leaves a member absent, as when its tag is missing or not
// kept.
DT_dataValuesHash_struct element(std::optional<std::uint32_t> type, std::optional<std::uint32_t> id,
                                 std::optional<std::uint64_t> hash) {
    DT_dataValuesHash_struct e;
    e.dataType = type;
    e.dataId = id;
    e.hashValue = hash;
    return e;
}

struct Notification_case {
    const char* name;
    const char* payload;
    Sample expected;
    // A null error means the payload must decode to expected; otherwise decoding must fail with
    // this text and expected is not used.
    const char* error;
};

TEST(DddCodec, NotificationDecodesOrFailsWithItsText) {
    const auto none = std::nullopt;
    // Each payload is an array length, then per element a 4-byte record length and tagged members;
    // a tag's low 12 bits are the member's id and the bits above carry the SOME/IP wire type, so
    // 0x2001 is dataType with 4 bytes and 0x3003 hashValue with 8. In "all three members" the
    // record holds 6+6+10 = 22 = 0x16 bytes and the array 4+22 = 26 = 0x1A. As the out-of-order
    // cases show, a member after one declared later is not kept.
    const Notification_case cases[] = {
        {"empty array", "00000000", {}, nullptr},
        {"bytes after the array are ignored", "00000000 AABB", {}, nullptr},
        {"all three members", "0000001A 00000016 2001 00000001 2002 00000002 3003 0000000000000003",
         {element(1, 2, 3)}, nullptr},
        {"two elements", "00000020 0000000C 2001 00000001 2002 00000002 0000000C 2001 00000003 2002 00000004",
         {element(1, 2, none), element(3, 4, none)}, nullptr},
        {"record length 0", "00000004 00000000", {element(none, none, none)}, nullptr},
        {"hash value only", "0000000E 0000000A 3003 0000000000000005", {element(none, none, 5)}, nullptr},
        {"dataId before dataType: only dataId",
         "0000001A 00000016 2002 00000002 2001 00000001 3003 0000000000000003", {element(none, 2, none)}, nullptr},
        {"hashValue first: only hashValue", "00000014 00000010 3003 0000000000000003 2001 00000001",
         {element(none, none, 3)}, nullptr},
        {"undeclared member between is skipped",
         "00000020 0000001C 2001 00000001 2004 AAAAAAAA 2002 00000002 3003 0000000000000003", {element(1, 2, 3)},
         nullptr},
        {"member with a two-byte length is skipped",
         "00000021 0000001D 2001 00000001 6005 0003 AABBCC 2002 00000002 3003 0000000000000003", {element(1, 2, 3)},
         nullptr},
        {"member with the configured length is skipped", "00000011 0000000D 4005 00000001 AA 2001 00000001",
         {element(1, none, none)}, nullptr},
        {"record longer than its members", "0000000D 00000009 2001 00000001 010203", {element(1, none, none)},
         nullptr},
        {"known data id with another wire type", "0000000E 0000000A 3001 0000000000000001", {},
         "Invalid source tag wire type"},
        {"record length ends inside a member", "00000008 00000004 2001 00000001", {}, kTooSmall},
        {"array longer than the payload", "00000010 0000", {}, kInvalidEnd},
        {"record longer than the payload", "00000008 00000010 2001 00", {}, kInvalidEnd},
        {"skip past the payload", "0000000C 00000008 7005 FFFFFFFF 0000", {}, kReadBeyond},
        {"array length cut", "0000", {}, kReadBeyond},
        {"value cut", "00000006 00000002 2001", {}, kReadBeyond},
    };
    // Each payload is decoded through the notification's traits; expect_outcome checks the sample
    // or the failure text.
    for (const Notification_case& c : cases) {
        decode_test::expect_outcome(c.name, [&] { return Notify_traits::deserialize(bytes(c.payload)); }, c.expected,
                                    c.error);
    }
}

TEST(DddCodec, RequestIsDataTypeAndTheListAsARecord) {
    struct Case {
        std::uint32_t type;
        std::vector<std::uint64_t> ids;
        const char* expected;
    };
    // The request is dataType as 4 bytes, then DT_ListOfIds as a record: its length, the array's
    // byte length and 8 bytes per id; one id gives 4+8 = 12 = 0x0C, no id gives 4 and 0.
    const Case cases[] = {
        {0, {0x0B19}, "00000000 0000000C 00000008 0000000000000B19"},
        {0, {}, "00000000 00000004 00000000"},
        {7, {1, 0x0102030405060708}, "00000007 00000014 00000010 0000000000000001 0102030405060708"},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> out;
        Values_traits::serialize(out, c.type, ddd::datatypes::DT_ListOfIds{c.ids});
        EXPECT_EQ(hex(out), hex(bytes(c.expected)));
    }
}

// Fills the four fixed members with 1 to 4, the values spelled out in members below, and casts
// code to the return type so failure codes such as 5 can be built.
ddd::datatypes::DT_DiagnosticValuesResultType result(std::vector<std::uint8_t> values, std::uint32_t code) {
    ddd::datatypes::DT_DiagnosticValuesResultType r;
    r.dataType = 1;
    r.dataId = 2;
    r.hashValue = 3;
    r.dataInfo = 4;
    r.dataValues = std::move(values);
    r.diagReturnType = static_cast<ddd::datatypes::DT_diagReturnType>(code);
    return r;
}

struct Reply_case {
    const char* name;
    const char* payload;
    ddd::datatypes::DT_DiagnosticValuesResultType expected;
    const char* error;
};

TEST(DddCodec, ReplyDecodesOrFailsWithItsText) {
    const char* const members = "00000001 00000002 0000000000000003 00000004";
    // Each reply is a record length, the fixed members (4+4+8+4 = 20 bytes), the values' count and
    // bytes, and the return code: no values gives 20+4+4 = 28 = 0x1C, two values 30 = 0x1E, and
    // four extra bytes 32 = 0x20.
    auto with = [&](const std::string& length, const std::string& rest) { return length + " " + members + " " + rest; };
    const std::string no_values = with("0000001C", "00000000 00000000");
    const std::string two_values = with("0000001E", "00000002 AABB 00000005");
    const std::string extra = with("00000020", "00000000 00000000 DEADBEEF");
    // A record length of 4 cannot hold the members; in the next two the value count promises more
    // bytes than the payload holds, 2 with one present and 0xFFFFFFFF.
    const std::string too_small = with("00000004", "00000000 00000000");
    const std::string cut_values = with("0000001E", "00000002 AA");
    const std::string values_past_record = with("0000001E", "FFFFFFFF AABB 00000005");
    const Reply_case cases[] = {
        {"no values", no_values.c_str(), result({}, 0), nullptr},
        {"values and a failure code", two_values.c_str(), result({0xAA, 0xBB}, 5), nullptr},
        {"extra record bytes are skipped", extra.c_str(), result({}, 0), nullptr},
        {"record length too small", too_small.c_str(), {}, kTooSmall},
        {"cut inside the values", cut_values.c_str(), {}, kInvalidEnd},
        {"value count past the payload", values_past_record.c_str(), {}, kInvalidEnd},
        {"empty payload", "", {}, kReadBeyond},
    };
    for (const Reply_case& c : cases) {
        // Only the single record of the method's output is compared.
        decode_test::expect_outcome(
            c.name, [&] { return Values_traits::deserialize(bytes(c.payload)).result; }, c.expected, c.error);
    }
}

}  // namespace
