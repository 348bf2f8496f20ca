// Wire format of the data identifier services: the request's map of texts,
// the `Read` results and the application error `UDSServiceFailed`.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "ac/com/someip/serialization/Deserializer.h"
#include "ac/com/someip/serialization/Serializer.h"
#include "krg/services/diag/d_0447/DataIdentifier_Timezone.h"
#include "krg/services/diag/d_1186/DataIdentifier_HORASomeipDataBusServiceNotAvailable.h"
#include "krg/services/diag/d_1187/DataIdentifier_HORASomeipDataBusServiceErrorValueReceived.h"
#include "krg/services/diag/d_1188/DataIdentifier_HORASomeipDataBusServiceImplausible.h"
#include "decode_outcome.h"
#include "test_bytes.h"

namespace {

using hora_test::bytes;
using hora_test::hex;
using krg::services::diag::MetaInfo;
namespace d0447 = krg::services::diag::d_0447;
namespace d1186 = krg::services::diag::d_1186;
namespace d1187 = krg::services::diag::d_1187;
namespace d1188 = krg::services::diag::d_1188;

using decode_test::kInvalidEnd;
using decode_test::kReadBeyond;
using decode_test::kTooSmall;

// One row of the map-decoding table; the payload is hex text that `bytes` turns into the wire
// bytes.
struct Map_case {
    const char* name;
    const char* payload;
    MetaInfo expected;
    const char* error;  // the exception text, or null when decoding succeeds
};

TEST(DidCodec, RequestMapDecodesOrFailsWithItsText) {
    // The map starts with a 4-byte length of its entries, and each text is a 4-byte length and
    // then its bytes. For "one entry", 0x0B = 11 = 4 + 1 + 4 + 2. A length of 9 for the same
    // entries stops one text short, which gives kTooSmall. A length of 5 with one byte left gives
    // kInvalidEnd. A text length of FFFFFFFF with one byte left fails with kReadBeyond.
    const Map_case cases[] = {
        {"empty map", "00000000", {}, nullptr},
        {"bytes after the entries are ignored", "00000000 FFFF", {}, nullptr},
        {"one entry", "0000000B 00000001 61 00000002 6263", {{"a", "bc"}}, nullptr},
        {"empty key and value", "00000008 00000000 00000000", {{"", ""}}, nullptr},
        {"first value of a key wins", "00000014 00000001 61 00000001 31 00000001 61 00000001 32", {{"a", "1"}},
         nullptr},
        {"texts kept byte for byte", "0000000C 00000002 C3A9 00000002 00FF", {{"\xC3\xA9", std::string("\0\xFF", 2)}},
         nullptr},
        {"length field cut", "000000", {}, kReadBeyond},
        {"no payload", "", {}, kReadBeyond},
        {"entries longer than the payload", "00000005 00", {}, kInvalidEnd},
        {"text length cut", "00000002 0000", {}, kReadBeyond},
        {"huge text length refused before reserving", "00000005 FFFFFFFF 00", {}, kReadBeyond},
        {"value runs past the entries but not the payload", "00000009 00000001 61 00000002 6263", {}, kTooSmall},
    };
    for (const Map_case& c : cases) {
        // Each case either yields the expected map or throws exactly its listed text;
        // `SCOPED_TRACE` names the failing case.
        decode_test::expect_outcome(
            c.name,
            [&] {
                MetaInfo decoded;
                ac::com::someip::serialization::Deserializer(bytes(c.payload)).deserialize(decoded);
                return decoded;
            },
            c.expected, c.error);
    }
}

// Encodes a value into a fresh buffer the way a reply is written, so the tests can compare whole
// byte strings.
template <class Output>
std::vector<std::uint8_t> encode(const Output& output) {
    std::vector<std::uint8_t> out;
    ac::com::someip::serialization::Serializer(out).serialize(output);
    return out;
}

// The nine-byte array is written as a 4-byte length of 9 and then its bytes, so even an all-zero
// result encodes to 4 + 9 = 13 bytes.
TEST(DidCodec, TimezoneResultIsItsLengthAndNineBytes) {
    d0447::DataIdentifier_Timezone::Read::Output output;
    const std::string text = "UTC+01:00";
    // The text has exactly nine characters, so it fills the array with no leftover zero bytes.
    std::copy(text.begin(), text.end(), output.dataRecord.begin());
    EXPECT_EQ(hex(encode(output)), hex(bytes("00000009 5554432B30313A3030")));
    EXPECT_EQ(encode(d0447::DataIdentifier_Timezone::Read::Output{}).size(), 13u);
}

// A counted result is the count byte, then a 4-byte length of the entries, then the entries. For
// example, twenty entries give length 0x14, and count 255 is written as FF, independent of the
// entry number.
TEST(DidCodec, CountedResultIsCountLengthAndEntries) {
    struct Case {
        std::uint8_t count;
        std::vector<std::uint8_t> record;
        const char* expected;
    };
    const Case cases[] = {
        {0, {}, "00 00000000"},
        {2, {1, 2, 3}, "02 00000003 010203"},
        {255, std::vector<std::uint8_t>(20, 0xAB), "FF 00000014 ABABABABABABABABABABABABABABABABABABABAB"},
    };
    for (const Case& c : cases) {
        d1186::DataIdentifier_HORASomeipDataBusServiceNotAvailable::Read::Output output;
        output.count = c.count;
        output.dataRecord = c.record;
        EXPECT_EQ(hex(encode(output)), hex(bytes(c.expected)));
    }
}

// Checks an interface's error class: its own `what` text, application error code 2, a serialized
// form of just the one response-code byte, and a default code of 0.
template <class I>
void expect_error_class(const char* text) {
    using Failed = typename I::UDSServiceFailed;
    Failed error(0x31);
    EXPECT_STREQ(error.what(), text);
    EXPECT_EQ(error.error(), 2);
    std::vector<std::uint8_t> out;
    ac::com::someip::serialization::Serializer serializer(out);
    error.serialize(serializer);
    EXPECT_EQ(out, bytes("31"));
    EXPECT_EQ(Failed().code(), 0);
}

TEST(DidCodec, EachInterfaceHasItsOwnErrorText) {
    expect_error_class<d0447::DataIdentifier_Timezone>("DataIdentifier_Timezone::UDSServiceFailed::2");
    expect_error_class<d1186::DataIdentifier_HORASomeipDataBusServiceNotAvailable>(
        "DataIdentifier_HORASomeipDataBusServiceNotAvailable::UDSServiceFailed::2");
    expect_error_class<d1187::DataIdentifier_HORASomeipDataBusServiceErrorValueReceived>(
        "DataIdentifier_HORASomeipDataBusServiceErrorValueReceived::UDSServiceFailed::2");
    expect_error_class<d1188::DataIdentifier_HORASomeipDataBusServiceImplausible>(
        "DataIdentifier_HORASomeipDataBusServiceImplausible::UDSServiceFailed::2");
}

TEST(DidCodec, ReceivedErrorsTurnBackIntoExceptions) {
    using I = d1187::DataIdentifier_HORASomeipDataBusServiceErrorValueReceived;
    struct Case {
        unsigned char code;
        const char* payload;
        int expected_code;  // -1: empty pointer
    };
    // Code 2 takes only the first payload byte, so "3132" still gives 0x31. Any other code gives
    // an empty pointer, even with an empty payload, because the code is checked before the payload
    // is read.
    const Case cases[] = {{2, "31", 0x31}, {2, "3132", 0x31}, {3, "31", -1}, {0, "", -1}};
    for (const Case& c : cases) {
        std::exception_ptr error = I::Read::GetApplicationErrorExceptionPtr(c.code, bytes(c.payload));
        if (c.expected_code < 0) {
            EXPECT_FALSE(error);
            continue;
        }
        try {
            // An exception of another type escapes this handler and fails the test.
            std::rethrow_exception(error);
        } catch (const I::UDSServiceFailed& e) {
            EXPECT_EQ(e.code(), c.expected_code);
        }
    }
    // `Cancel` has no application error, so every code, 2 included, gives an empty pointer.
    for (unsigned char code : {0, 2, 3}) EXPECT_FALSE(I::Cancel::GetApplicationErrorExceptionPtr(code, bytes("31")));
    // An empty payload of code 2 raises instead of answering a pointer.
    try {
        // The error constructor throws on the empty payload before `make_exception_ptr` runs, so
        // the caller gets the std::out_of_range itself.
        I::Read::GetApplicationErrorExceptionPtr(2, {});
        ADD_FAILURE() << "no exception";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), kReadBeyond);
    }
}

}  // namespace
