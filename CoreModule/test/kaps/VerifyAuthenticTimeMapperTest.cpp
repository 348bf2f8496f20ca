/*
 * Checks VerifyAuthenticTimeMapper at each stage. mapAtRequest copies the request texts under
 * element id 1, and createFromString wraps raw bytes without looking at them.
 * extractAndDecodeMessageParts splits the text into three dot-separated base64url parts and keeps
 * each part both encoded and decoded. mapAtResponse then also parses the header JSON and enforces
 * the required fields and the size limit. Every rejection here is a ValidationException whose text
 * is compared exactly, so changing a message in the mapper breaks these tests.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KapsTestMaterial.h"
#include "hora/ValidationException.h"
#include "hora/VerifyAuthenticTimeMapper.h"

namespace hora {
namespace {

using test::base64url;

const std::string kPartsText = "invalid KAPS package format, must contain 3 parts: header, payload and signature";
const std::string kCharsText = "invalid KAPS package format, base64 encoded string contains invalid characters";
const std::string kStructureText = "Error while parsing KAPS package, invalid package structure!";
const std::string kNoChainText =
    "invalid KAPS package format, no certificate chain in x5c header or no x5c header available";

// The text of the exception mapAtResponse throws, or empty when it passes.
std::string mapError(const std::string& text) {
    // Only ValidationException is caught. Anything else escapes and fails the calling test.
    try {
        VerifyAuthenticTimeMapper::mapAtResponse(VerifyAuthenticTimeMapper::createFromString(text));
        return "";
    } catch (const ValidationException& e) {
        return e.what();
    }
}

// "c2ln" is the base64url form of "sig", as ReadsTheHeaderValues confirms. An empty payload
// encodes to an empty middle part.
std::string packageWithHeader(const std::string& header, const std::string& payload = "") {
    return base64url(header) + "." + base64url(payload) + ".c2ln";
}

TEST(VerifyAuthenticTimeMapper, RequestGetsElementIdOneAndTheTextsUnchanged) {
    const HORA_DT_atRequest_struct request{"challenge-of-22-chars!", "2024-03-05T07:08:09Z", "2024-03-01T00:00:00Z"};
    const VerifyAuthenticTime_AtRequest mapped = VerifyAuthenticTimeMapper::mapAtRequest(request);
    // The element id is always 1, whatever the request holds.
    EXPECT_EQ(mapped.elementId, std::optional<uint32_t>(1));
    EXPECT_EQ(mapped.challenge, std::optional<std::string>(request.challenge));
    EXPECT_EQ(mapped.rtcTime, std::optional<std::string>(request.rtcTime));
    EXPECT_EQ(mapped.minimumTime, std::optional<std::string>(request.minimumTime));
}

// The bytes are stored as given, with no splitting or checking. "a.b" becomes three bytes, and ""
// becomes a present but empty vector.
TEST(VerifyAuthenticTimeMapper, CreateFromStringHoldsTheBytes) {
    const VerifyAuthenticTime_AtResponse answer = VerifyAuthenticTimeMapper::createFromString("a.b");
    EXPECT_EQ(answer.elementId, std::optional<uint32_t>(1));
    EXPECT_EQ(answer.kapsPackage, std::optional<std::vector<unsigned char>>({'a', '.', 'b'}));

    const VerifyAuthenticTime_AtResponse empty = VerifyAuthenticTimeMapper::createFromString("");
    ASSERT_TRUE(empty.kapsPackage.has_value());
    EXPECT_TRUE(empty.kapsPackage->empty());
}

TEST(VerifyAuthenticTimeMapper, AbsentPackageIsNotDecoded) {
    // A response without a package throws std::bad_optional_access, not a ValidationException.
    EXPECT_THROW(VerifyAuthenticTimeMapper::extractAndDecodeMessageParts(VerifyAuthenticTime_AtResponse{}),
                 std::bad_optional_access);
}

// Decoding takes no padding, and leftover bits that do not make a whole byte are dropped. For
// "YWI", 3 × 6 = 18 bits yield 2 bytes with 2 bits spare. For "-_8", the values 62, 63 and 60 give
// the bits 111110 111111 111100, which is 0xfb 0xff plus two dropped bits.
TEST(VerifyAuthenticTimeMapper, Base64UrlDecoding) {
    struct Case {
        std::string text;
        std::string bytes;
    };
    const Case cases[] = {
        {"", ""},
        {"YWJj", "abc"},
        {"YWI", "ab"},  // two trailing bits dropped
        {"Y", ""},      // a lone character carries no whole byte
        {"-_8", "\xfb\xff"},
        {"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8", std::string("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b"
                                                                    "\x0c\x0d\x0e\x0f\x10\x11\x12\x13\x14\x15\x16\x17"
                                                                    "\x18\x19\x1a\x1b\x1c\x1d\x1e\x1f",
                                                                    32)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VerifyAuthenticTimeMapper::base64url_decode(c.text), c.bytes) << c.text;
    }
    // Twenty characters carry 120 bits, which is exactly 15 bytes.
    EXPECT_EQ(VerifyAuthenticTimeMapper::base64url_decode(std::string(20, 'Q')).size(), 15u);
}

TEST(VerifyAuthenticTimeMapper, Base64UrlRejectsCharactersOutsideTheAlphabet) {
    // The length is given explicitly so that the NUL stays inside the string. Padding '=', '+',
    // '/', whitespace and non-ASCII bytes are all refused.
    for (const std::string& text : std::vector<std::string>{"YWJj=", "YW+j", "YW/j", "YW j", "YW\nj", std::string("YW\0j", 4), "YW\xc3\xa4"}) {
        try {
            VerifyAuthenticTimeMapper::base64url_decode(text);
            ADD_FAILURE() << "accepted " << text;
        } catch (const ValidationException& e) {
            EXPECT_EQ(e.what(), kCharsText);
        }
    }
}

// Exactly two dots are required. Three empty parts still pass the split and then fail later, at
// the JSON parse or the field checks.
TEST(VerifyAuthenticTimeMapper, SplitsIntoExactlyThreeParts) {
    const std::string header = base64url("{}");
    struct Case {
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {"", kPartsText},
        {header, kPartsText},
        {header + "." + header, kPartsText},
        {header + ".." + header + "." + header, kPartsText},
        {"...", kPartsText},
        // Three parts: decoding and parsing go on, and fail later.
        {"..", kStructureText},
        {header + "..", "invalid KAPS package format, challenge not set in header"},
        {header + ".YW=I.c2ln", kCharsText},
        {header + ".YWI.c2l=", kCharsText},
        {"e30=..", kCharsText},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mapError(c.text), c.error) << c.text;
    }
}

TEST(VerifyAuthenticTimeMapper, KeepsEncodedAndDecodedParts) {
    // The parts are decoded one by one: an empty middle part gives an empty payload. chl and x5c
    // stay empty because this step does not parse the header.
    const HORA_DT_kapsPackage_struct package =
        VerifyAuthenticTimeMapper::extractAndDecodeMessageParts(VerifyAuthenticTimeMapper::createFromString("YWJj..YWI"));
    EXPECT_EQ(package.header, "abc");
    EXPECT_EQ(package.payload, "");
    EXPECT_EQ(package.signature, "ab");
    EXPECT_EQ(package.encodedHeader, "YWJj");
    EXPECT_EQ(package.encodedPayload, "");
    EXPECT_EQ(package.encodedSignature, "YWI");
    EXPECT_TRUE(package.chl.empty());
    EXPECT_TRUE(package.x5c.empty());
}

TEST(VerifyAuthenticTimeMapper, ReadsTheHeaderValues) {
    // Unknown keys such as "other" are ignored. A number inside stpl is turned into its text, so 2
    // becomes "2".
    const std::string header =
        R"({"other":{"x":1},"cty":"json","x5c":["c1","c2"],"alg":"ES256","ts":"2024-03-05T07:08:09Z",)"
        R"("chl":"abc","stpl":["o1",2]})";
    const HORA_DT_kapsPackage_struct package =
        VerifyAuthenticTimeMapper::mapAtResponse(VerifyAuthenticTimeMapper::createFromString(packageWithHeader(header, "pl")));
    EXPECT_EQ(package.chl, "abc");
    EXPECT_EQ(package.ts, "2024-03-05T07:08:09Z");
    EXPECT_EQ(package.alg, "ES256");
    EXPECT_EQ(package.cty, "json");
    EXPECT_EQ(package.x5c, (std::vector<std::string>{"c1", "c2"}));
    EXPECT_EQ(package.stpl, (std::vector<std::string>{"o1", "2"}));
    // The decoded header is kept as its full JSON text, not rebuilt from the values read.
    EXPECT_EQ(package.header, header);
    EXPECT_EQ(package.payload, "pl");
    EXPECT_EQ(package.signature, "sig");
}

TEST(VerifyAuthenticTimeMapper, HeaderRulesAndTheirTexts) {
    struct Case {
        std::string header;
        std::string payload;
        std::string error;  // empty: accepted
    };
    const std::string tail = R"("ts":"t","alg":"a","x5c":["c"])";
    // The rows show the order of the checks: chl, then ts, then alg, then x5c. An empty chl or alg
    // counts as missing, and x5c must be a non-empty array. A null anywhere, a top-level value
    // that is not an object, truncated JSON, or deep nesting all give the structure text.
    const Case cases[] = {
        {R"({"chl":"c",)" + tail + "}", "", ""},
        {R"({"chl":12345,)" + tail + "}", "", ""},  // a number counts as its digits
        {R"({"chl":true,)" + tail + "}", "", ""},
        {R"({"chl":"c","cty":"none",)" + tail + "}", "", ""},
        {R"({"chl":"c","cty":"json",)" + tail + "}", "payload", ""},
        {R"({"chl":"c","cty":"none",)" + tail + "}", "payload",
         "invalid KAPS package format, cty is 'none' but payload exists"},
        {R"({)" + tail + "}", "", "invalid KAPS package format, challenge not set in header"},
        {R"({"chl":"",)" + tail + "}", "", "invalid KAPS package format, challenge not set in header"},
        {R"({"chl":"c","alg":"a","x5c":["c"]})", "", "invalid KAPS package format, ts not set in header"},
        {R"({"chl":"c","ts":"t","x5c":["c"]})", "", "invalid KAPS package format, alg not set in header"},
        {R"({"chl":"c","ts":"t","alg":""})", "", "invalid KAPS package format, alg not set in header"},
        {R"({"chl":"c","ts":"t","alg":"a"})", "", kNoChainText},
        {R"({"chl":"c","ts":"t","alg":"a","x5c":[]})", "", kNoChainText},
        {R"({"chl":"c","ts":"t","alg":"a","x5c":"c"})", "", kNoChainText},
        {R"({"chl":"c","ts":"t","alg":"a","x5c":{"0":"c"}})", "", kNoChainText},
        {R"({"chl":null,)" + tail + "}", "", kStructureText},
        {R"({"chl":"c","cty":null,)" + tail + "}", "", kStructureText},
        {R"({"chl":"c","ts":"t","alg":"a","x5c":["c",null]})", "", kStructureText},
        {R"({"chl":"c",)" + tail, "", kStructureText},
        {R"(["chl"])", "", kStructureText},
        {R"("chl")", "", kStructureText},
        {"12", "", kStructureText},
        {"null", "", kStructureText},
        {"", "", kStructureText},
        {std::string(1000, '[') + std::string(1000, ']'), "", kStructureText},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mapError(packageWithHeader(c.header, c.payload)), c.error) << c.header;
    }
}

TEST(VerifyAuthenticTimeMapper, RejectsOversizedPackagesUnread) {
    const std::string header = base64url(R"({"chl":"c","ts":"t","alg":"a","x5c":["c"]})");
    const std::size_t limit = VerifyAuthenticTimeMapper::MAX_PACKAGE_SIZE;
    // The header, a dot, the filler and ".c2ln" must add up to exactly the limit, hence the 1 + 5
    // = 6 subtracted.
    const std::string fitting = header + "." + std::string(limit - header.size() - 6, 'A') + ".c2ln";
    ASSERT_EQ(fitting.size(), limit);
    EXPECT_EQ(mapError(fitting), "");
    // One byte over the limit is refused, with 65536 named in the text.
    EXPECT_EQ(mapError(fitting + "A"), "invalid KAPS package format, package larger than 65536 bytes");
    // Ten times the limit in dots gets the size text rather than the parts text, so size is
    // checked before splitting.
    EXPECT_EQ(mapError(std::string(10 * limit, '.')), "invalid KAPS package format, package larger than 65536 bytes");
}

}  // namespace
}  // namespace hora
