/*
 * Turns verification requests into the outgoing service record, and turns the service's raw answer
 * into a checked package. mapAtResponse drives the inbound path. extractAndDecodeMessageParts
 * bounds the size, splits the text into three base64url parts and decodes each one.
 * extractHeaderValues parses the decoded header as a JSON object and copies its fields, and
 * mapAtResponse then rejects packages that lack required header fields. Every rejection surfaces
 * as a ValidationException. createFromString builds an answer record from raw text in the same
 * byte form the inbound path reads.
 */
#include "hora/VerifyAuthenticTimeMapper.h"

#include <array>
#include <cstdint>
#include <exception>

#include <Poco/Dynamic/Var.h>
#include <Poco/JSON/Array.h>
#include <Poco/JSON/Parser.h>

#include "hora/ValidationException.h"
#include "zd/StringUtils.h"

namespace hora {

namespace {

// Value of each base64url character, -1 for characters outside the alphabet.
constexpr std::array<int8_t, 256> makeBase64UrlTable() {
    std::array<int8_t, 256> table{};
    for (auto& entry : table) {
        entry = -1;
    }
    // Upper and lower case letters share one loop: 'A'+i gets i and 'a'+i gets 26+i, so 'C' is 2
    // and 'c' is 28.
    for (int i = 0; i < 26; ++i) {
        table['A' + i] = static_cast<int8_t>(i);
        table['a' + i] = static_cast<int8_t>(26 + i);
    }
    for (int i = 0; i < 10; ++i) {
        table['0' + i] = static_cast<int8_t>(52 + i);
    }
    // Base64url uses '-' and '_' in the last two slots; every other character, '=' included, stays
    // -1, so padded input is rejected.
    table['-'] = 62;
    table['_'] = 63;
    return table;
}

// Built at compile time, so decoding needs no setup before first use.
constexpr std::array<int8_t, 256> kBase64UrlTable = makeBase64UrlTable();

std::string toText(const Poco::Dynamic::Var& value) {
    // An empty value is JSON null: converting it throws, which the caller
    // turns into the invalid-structure rejection.
    return value.convert<std::string>();
}

// A missing key yields an empty string, which mapAtResponse treats as unset; a present key holding
// JSON null throws instead.
std::string headerText(const Poco::JSON::Object& object, const std::string& key) {
    return object.has(key) ? toText(object.get(key)) : std::string();
}

}  // namespace

VerifyAuthenticTime_AtRequest VerifyAuthenticTimeMapper::mapAtRequest(const HORA_DT_atRequest_struct& request) {
    VerifyAuthenticTime_AtRequest result;
    // The element id is always 1 here, as in createFromString.
    result.elementId = 1;
    result.challenge = request.challenge;
    result.rtcTime = request.rtcTime;
    result.minimumTime = request.minimumTime;
    return result;
}

HORA_DT_kapsPackage_struct VerifyAuthenticTimeMapper::mapAtResponse(const VerifyAuthenticTime_AtResponse& answer) {
    HORA_DT_kapsPackage_struct package = extractAndDecodeMessageParts(answer);
    extractHeaderValues(package);
    // The checks run in this order, so a package missing several fields reports only the first.
    // chl, ts and alg must be present; cty may be absent, but if it is "none" the decoded payload
    // must be empty; x5c must hold at least one entry.
    if (package.chl.empty()) {
        throw ValidationException("invalid KAPS package format, challenge not set in header");
    }
    if (package.ts.empty()) {
        throw ValidationException("invalid KAPS package format, ts not set in header");
    }
    if (package.alg.empty()) {
        throw ValidationException("invalid KAPS package format, alg not set in header");
    }
    if (package.cty == "none" && !package.payload.empty()) {
        throw ValidationException("invalid KAPS package format, cty is 'none' but payload exists");
    }
    if (package.x5c.empty()) {
        throw ValidationException(
            "invalid KAPS package format, no certificate chain in x5c header or no x5c header available");
    }
    return package;
}

HORA_DT_kapsPackage_struct VerifyAuthenticTimeMapper::extractAndDecodeMessageParts(
    const VerifyAuthenticTime_AtResponse& answer) {
    const std::vector<unsigned char>& bytes = answer.kapsPackage.value();
    // The package comes from the network: bound what is decoded and parsed.
    if (bytes.size() > MAX_PACKAGE_SIZE) {
        throw ValidationException("invalid KAPS package format, package larger than " +
                                  std::to_string(MAX_PACKAGE_SIZE) + " bytes");
    }
    const std::string text(bytes.begin(), bytes.end());
    const std::vector<std::string> parts = zd::splitString(text, ".");
    // Exactly three parts are required, and this is checked before any decoding, so a wrong part
    // count is reported ahead of any bad character.
    if (parts.size() != 3) {
        throw ValidationException(
            "invalid KAPS package format, must contain 3 parts: header, payload and signature");
    }
    // Decoding runs header, payload, signature in that order, and the first invalid character
    // aborts the call with no package returned.
    HORA_DT_kapsPackage_struct package;
    package.header = base64url_decode(parts[0]);
    package.payload = base64url_decode(parts[1]);
    package.signature = base64url_decode(parts[2]);
    package.encodedHeader = parts[0];
    package.encodedPayload = parts[1];
    package.encodedSignature = parts[2];
    return package;
}

void VerifyAuthenticTimeMapper::extractHeaderValues(HORA_DT_kapsPackage_struct& package) {
    try {
        Poco::JSON::Parser parser;
        // A parse error, a header that is not a JSON object (extract throws a bad cast) or a null
        // under chl, ts, alg or cty all land in the catch and become the one invalid-structure
        // exception.
        const Poco::Dynamic::Var parsed = parser.parse(package.header);
        const Poco::JSON::Object::Ptr object = parsed.extract<Poco::JSON::Object::Ptr>();
        if (object.isNull()) {
            throw ValidationException("Error while parsing KAPS package, invalid package structure!");
        }
        package.chl = headerText(*object, "chl");
        package.ts = headerText(*object, "ts");
        package.alg = headerText(*object, "alg");
        package.cty = headerText(*object, "cty");
        package.x5c = extractStringArray(object, "x5c");
        package.stpl = extractStringArray(object, "stpl");
    } catch (const std::exception&) {
        throw ValidationException("Error while parsing KAPS package, invalid package structure!");
    }
}

std::vector<std::string> VerifyAuthenticTimeMapper::extractStringArray(
    const Poco::SharedPtr<Poco::JSON::Object>& object, std::string key) {
    std::vector<std::string> result;
    // A missing key or a non-array value gives an empty list rather than an error; for x5c that
    // empty list is rejected later by mapAtResponse, while an empty stpl is accepted.
    if (object.isNull() || !object->has(key) || !object->isArray(key)) {
        return result;
    }
    const Poco::JSON::Array::Ptr array = object->getArray(key);
    result.reserve(array->size());
    for (std::size_t i = 0; i < array->size(); ++i) {
        // Each element goes through toText, so numbers become their text form and a null element
        // throws.
        result.push_back(toText(array->get(static_cast<unsigned int>(i))));
    }
    return result;
}

std::string VerifyAuthenticTimeMapper::base64url_decode(const std::string& text) {
    std::string result;
    // Four characters carry 24 bits, so three bytes per four characters is the upper bound on the
    // output.
    result.reserve(text.size() * 3 / 4);
    uint32_t accumulator = 0;
    int pendingBits = 0;
    for (const char c : text) {
        const int8_t value = kBase64UrlTable[static_cast<unsigned char>(c)];
        if (value < 0) {
            throw ValidationException(
                "invalid KAPS package format, base64 encoded string contains invalid characters");
        }
        // Bits collect here until a full byte exists. Example "TW": 'T' is 19 (6 pending), then
        // 'W' is 22, giving (19<<6)|22 = 1238 with 12 pending; 8 are taken, leaving 4, so the byte
        // is (1238>>4)&0xFF = 77 and the mask keeps 1238&15 = 6. Bits left over at the end are
        // dropped, so 2 characters give 1 byte and 3 give 2.
        accumulator = (accumulator << 6) | static_cast<uint32_t>(value);
        pendingBits += 6;
        if (pendingBits >= 8) {
            pendingBits -= 8;
            result.push_back(static_cast<char>((accumulator >> pendingBits) & 0xFFu));
        }
        // Keep only the bits still pending so the accumulator never overflows.
        accumulator &= (1u << pendingBits) - 1u;
    }
    return result;
}

VerifyAuthenticTime_AtResponse VerifyAuthenticTimeMapper::createFromString(const std::string& text) {
    VerifyAuthenticTime_AtResponse answer;
    answer.elementId = 1;
    // The text bytes are copied unchanged; decoding happens only later, in mapAtResponse.
    answer.kapsPackage = std::vector<unsigned char>(text.begin(), text.end());
    return answer;
}

}  // namespace hora
