/*
 * Wraps Poco's JSON for the library. It gives typed access to arrays and objects that a
 * Dynamic::Var holds either directly or through a SharedPtr. Its parse runs Poco's parser and then
 * rescans the text, rejecting any integer literal outside the 64-bit range. It also builds arrays
 * from vectors and escapes line breaks inside the certificate value. That escape and its reverse
 * both rest on replaceStringInString, which replaces the matches that start inside a position
 * range.
 */
#include "Nubo/Util/JSONTools.h"

#include <Poco/Ascii.h>
#include <Poco/Exception.h>
#include <Poco/JSON/JSONException.h>
#include <Poco/JSON/ParseHandler.h>
#include <Poco/JSON/Parser.h>

namespace Nubo {
namespace Util {
namespace {

template <class T>
const T* extractAs(const Poco::Dynamic::Var& value) {
    // The first case points into `value` itself, so the pointer is good only while that Var lives
    // unchanged. The second points into the shared object. Any other held type gives null.
    if (value.type() == typeid(T)) return &value.extract<T>();
    if (value.type() == typeid(Poco::SharedPtr<T>)) return value.extract<Poco::SharedPtr<T>>().get();
    return nullptr;
}

template <class T>
bool testAs(const Poco::Dynamic::Var& value, const T** out) {
    // Accepts the same two types as extractAs; a null `out` makes this a pure type test.
    if (value.type() != typeid(T) && value.type() != typeid(Poco::SharedPtr<T>)) return false;
    if (out != nullptr) *out = extractAs<T>(value);
    return true;
}

/// Whether the digits of an integer literal, with its sign, name a number
/// outside [-2^63, 2^64 - 1]: the numbers Poco's parser reads as they are.
bool outsideSixtyFourBits(const std::string& literal) {
    // Any sign but a leading minus fails the digit test and counts as inside. Example:
    // "-9223372036854775809" keeps 19 digits, as many as the negative limit, and compares greater
    // as text, so it is outside.
    const bool negative = !literal.empty() && literal[0] == '-';
    std::size_t first = negative ? 1 : 0;
    for (std::size_t i = first; i < literal.size(); ++i) {
        if (!Poco::Ascii::isDigit(literal[i])) return false;  // no number: the parser refuses it
    }
    while (first + 1 < literal.size() && literal[first] == '0') ++first;
    const std::string digits = literal.substr(first);
    const std::string limit = negative ? "9223372036854775808" : "18446744073709551615";
    // For digit strings of equal length, text order is numeric order; otherwise the longer one is
    // larger.
    if (digits.size() != limit.size()) return digits.size() > limit.size();
    return digits > limit;
}

/// The first integer literal of a JSON text (outside its strings) that lies
/// outside the 64-bit range; empty when there is none.
std::string integerOutsideSixtyFourBits(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        // Skips a string. A backslash skips the next character, so an escaped quote does not end
        // it, and the final ++i steps past the closing quote.
        if (c == '"') {
            for (++i; i < text.size() && text[i] != '"'; ++i) {
                if (text[i] == '\\') ++i;
            }
            ++i;
        } else if (c == '-' || Poco::Ascii::isDigit(c)) {
            const std::size_t start = i;
            bool integer = true;
            for (; i < text.size(); ++i) {
                const char n = text[i];
                // Any '.', 'e' or 'E' makes the token a non-integer that is never checked, so
                // "1e400" passes. Signs stay in the token, where outsideSixtyFourBits accepts only
                // a leading minus.
                if (n == '.' || n == 'e' || n == 'E') {
                    integer = false;
                } else if (!Poco::Ascii::isDigit(n) && n != '-' && n != '+') {
                    break;
                }
            }
            const std::string literal = text.substr(start, i - start);
            // Example: in "[1,-18446744073709551616]" the scan skips "[", "1" and ",", then
            // returns the 21-character literal with its minus.
            if (integer && outsideSixtyFourBits(literal)) return literal;
        } else {
            ++i;
        }
    }
    return std::string();
}

const char* const CERTIFICATE_KEY = "certificate";
const char* const QUOTE = "\"";
const char* const CRLF = "\r\n";
const char* const LF = "\n";
const char* const ESCAPED_BREAK = "#";

}  // namespace

// A null object is left alone. Otherwise the new array takes the place of whatever `key` held
// before.
template <>
void addAsJsonArray<bool>(Poco::JSON::Object* object, const std::string& key, const std::vector<bool>& values) {
    if (object == nullptr) return;
    Poco::JSON::Array::Ptr array(new Poco::JSON::Array());
    for (const bool value : values) array->add(Poco::Dynamic::Var(value));
    object->set(key, array);
}

const Poco::JSON::Array* JSONTools::extractJsonArray(const Poco::Dynamic::Var& value) {
    return extractAs<Poco::JSON::Array>(value);
}

bool JSONTools::testJsonArray(const Poco::Dynamic::Var& value, const Poco::JSON::Array** out) {
    return testAs(value, out);
}

const Poco::JSON::Object* JSONTools::extractJsonObject(const Poco::Dynamic::Var& value) {
    return extractAs<Poco::JSON::Object>(value);
}

bool JSONTools::testJsonObject(const Poco::Dynamic::Var& value, const Poco::JSON::Object** out) {
    return testAs(value, out);
}

Poco::Dynamic::Var JSONTools::parse(const std::string& text) {
    // The ParseHandler builds the Var tree that parse returns.
    Poco::JSON::Parser parser(new Poco::JSON::ParseHandler());
    Poco::Dynamic::Var parsed = parser.parse(text);
    // Checked after the parse, so that a text that is no JSON at all fails
    // as it always did.
    const std::string outside = integerOutsideSixtyFourBits(text);
    // The message names the first out-of-range literal in text order.
    if (!outside.empty()) throw Poco::JSON::JSONException("integer outside the 64-bit range: " + outside);
    return parsed;
}

bool JSONTools::parseJSONString(const std::string& text, Poco::SharedPtr<Poco::JSON::Object>& out) {
    Poco::Dynamic::Var parsed;
    try {
        // Both Poco's syntax errors and the 64-bit check end in false, and `out` is left as it
        // was.
        parsed = parse(text);
    } catch (const Poco::SyntaxException&) {
        return false;
    } catch (const Poco::JSON::JSONException&) {
        return false;
    }
    // Valid JSON that is no object: the failed extraction reaches the caller.
    out = parsed.extract<Poco::JSON::Object::Ptr>();
    return true;
}

Poco::SharedPtr<Poco::JSON::Object> JSONTools::createNuboObject(const std::string& id, const std::string& name,
                                                                const std::string& uri) {
    Poco::SharedPtr<Poco::JSON::Object> object(new Poco::JSON::Object());
    object->set("id", id);
    object->set("name", name);
    object->set("uri", uri);
    return object;
}

// Each overload forwards to the addAsJsonArray template for its element type; the vector<bool>
// overload reaches the specialization above.
void JSONTools::addJsonArray(Poco::JSON::Object* object, const std::string& key, const std::vector<int>& values) {
    addAsJsonArray(object, key, values);
}

void JSONTools::addJsonArray(Poco::JSON::Object* object, const std::string& key,
                             const std::vector<double>& values) {
    addAsJsonArray(object, key, values);
}

void JSONTools::addJsonArray(Poco::JSON::Object* object, const std::string& key,
                             const std::vector<Poco::SharedPtr<Poco::JSON::Object>>& values) {
    addAsJsonArray(object, key, values);
}

void JSONTools::addJsonArray(Poco::JSON::Object* object, const std::string& key,
                             const std::vector<std::string>& values) {
    addAsJsonArray(object, key, values);
}

void JSONTools::addJsonArray(Poco::JSON::Object* object, const std::string& key, const std::vector<bool>& values) {
    addAsJsonArray(object, key, values);
}

void JSONTools::escapeMultilinesInCertJson(std::string& text) {
    // Example: in {"certificate":"A<LF>B"} the key starts at 2, keyEnd is 13, open is 15 and close
    // is 19. The break at 17 becomes "#", giving {"certificate":"A#B"}. Only the first
    // "certificate" in the text counts.
    const std::size_t key = text.find(CERTIFICATE_KEY);
    if (key == std::string::npos) return;
    const std::size_t keyEnd = text.find(QUOTE, key + std::string(CERTIFICATE_KEY).size());
    if (keyEnd == std::string::npos) return;
    const std::size_t open = text.find(QUOTE, keyEnd + 1);
    if (open == std::string::npos) return;
    const std::size_t close = text.find(QUOTE, open + 1);
    if (close == std::string::npos) return;
    // A single CRLF anywhere in the text makes CRLF the break that is replaced; otherwise a bare
    // LF is.
    const std::string lineBreak = text.find(CRLF) != std::string::npos ? CRLF : LF;
    replaceStringInString(text, lineBreak, ESCAPED_BREAK, static_cast<unsigned int>(open),
                          static_cast<unsigned int>(close));
}

void JSONTools::unescapeMultilinesInCertJson(std::string& text) {
    // Every "#" in the whole text becomes a bare LF, so a CRLF escaped above comes back as LF.
    replaceStringInString(text, ESCAPED_BREAK, LF, 0, static_cast<unsigned int>(text.size()));
}

// Example: in "a\r\nb\r\nc", CRLF replaced by "#" over [0, 6] matches at 1, leaving "a#b\r\nc"
// with the end at 5. It then matches at 3, giving "a#b#c".
void replaceStringInString(std::string& text, const std::string& search, const std::string& replacement,
                           unsigned int start, unsigned int end) {
    if (search.empty()) return;  // every position would match, for ever
    // Kept signed and moved by each replacement's size change, so the end of the range follows the
    // text as it shrinks or grows.
    long long last = end;
    std::size_t pos = text.find(search, start);
    // A match counts when it starts at or before the end, even if it reaches past it.
    while (pos != std::string::npos && static_cast<long long>(pos) <= last) {
        text.replace(pos, search.size(), replacement);
        last += static_cast<long long>(replacement.size()) - static_cast<long long>(search.size());
        // The search resumes after the inserted replacement, so text inside a replacement is never
        // matched again.
        pos = text.find(search, pos + replacement.size());
    }
}

}  // namespace Util
}  // namespace Nubo
