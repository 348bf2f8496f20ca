// Conversion of values to the representation of an attribute type.

#include <climits>
#include <stdexcept>
#include <string>

#include <Poco/Exception.h>
#include <Poco/JSON/Object.h>
#include <Poco/NumberFormatter.h>
#include <Poco/NumberParser.h>

#include "JSONDataCache/DBData/Attribute.h"
#include "JSONDataCache/DBData/DBLog.h"
#include "Nubo/Command/UrlPath.h"
#include "JSONDataCache/DBData/XObject.h"

namespace Nubo {
namespace DBData {

namespace {

using Poco::Dynamic::Var;

// Every failure helper logs its text and throws it as Poco::RuntimeException, which
// checkAttributeValueContent catches as Poco::Exception and turns into false.
[[noreturn]] void refuse(const std::string& text) {
    DB_LOG_ERROR(text);
    throw Poco::RuntimeException(text);
}

// The cause goes only to the log; the thrown message stays generic, for example "... set double
// type failed converting: invalid".
[[noreturn]] void refuseInvalid(const std::string& word, const std::string& cause) {
    const std::string text = "Attribute::setValue trying to set " + word + " type failed converting: invalid";
    DB_LOG_ERROR(text + " (" + cause + ")");
    throw Poco::RuntimeException(text);
}

[[noreturn]] void refuseParsing(const std::string& word) {
    refuse("Attribute::setValue trying to set " + word + " type failed converting: parsing failed");
}

[[noreturn]] void refuseWrongValue(const std::string& word) {
    refuse("Attribute::setValue trying to set " + word + " type with wrong value");
}

// Both tests compare the exact type held: a Var holding an int is neither bool nor floating.
bool isBool(const Var& value) { return value.type() == typeid(bool); }
bool isFloating(const Var& value) { return value.type() == typeid(double) || value.type() == typeid(float); }

/// An integer (bool included) as a signed or an unsigned number.
bool isIntegral(const Var& value) { return isBool(value) || (value.isInteger() && !value.isString()); }

// Type words used in the failure messages.
const std::string INTEGER_WORD = "64bit integer";
const std::string UNSIGNED_WORD = "64bit unsigned integer";
const std::string NUMBER_WORD = "double";

// std::stoll throws invalid_argument or out_of_range, both logic_error, which become a parsing
// failure. It skips leading whitespace and stops at the first non-digit, so "42px" gives 42.
long parseLongText(const std::string& text) {
    try {
        return std::stoll(text);
    } catch (const std::logic_error&) {
        refuseParsing(INTEGER_WORD);
    }
}

}  // namespace

// Each converter leaves an empty Var untouched and throws Poco::RuntimeException when it cannot
// convert. A type outside these six cases falls out of the switch and throws as well.
void Attribute::convertValue(AttributeType type, Var& value) {
    switch (type) {
    case String: convertToString(value); return;
    case Integer: convertToInteger(value); return;
    case Number: convertToNumber(value); return;
    case Boolean: convertToBoolean(value); return;
    case ObjectRef: convertToObjectRef(value); return;
    case IntegerUnsigned: convertToIntegerUnsigned(value); return;
    }
    DB_LOG_ERROR("unknown attribute type " + std::to_string(static_cast<int>(type)));
    throw Poco::RuntimeException("unknown attribute type");
}

void Attribute::convertToString(Var& value) {
    if (value.isEmpty() || value.type() == typeid(std::string)) return;
    try {
        // bool is tested first so it is written as "true" or "false".
        if (isBool(value)) {
            value = std::string(value.extract<bool>() ? "true" : "false");
        } else if (value.isString()) {
            value = value.convert<std::string>();
        } else if (isFloating(value)) {
            value = Poco::NumberFormatter::format(value.convert<double>());
        } else if (value.isInteger() && value.isSigned()) {
            value = std::to_string(value.convert<long>());
        } else if (value.isInteger()) {
            value = std::to_string(value.convert<unsigned long>());
        } else {
            refuseWrongValue("string");
        }
    } catch (const Poco::RuntimeException&) {
        throw;
    } catch (const Poco::Exception& e) {
        DB_LOG_ERROR(e.message());
        throw Poco::RuntimeException("Attribute::setValue trying to set string type failed converting: invalid");
    }
}

// Text is parsed, integers and bool are converted, and floating values are refused, so 2.5 is
// never truncated to 2.
void Attribute::convertToInteger(Var& value) {
    if (value.isEmpty() || value.type() == typeid(long)) return;
    if (value.isString()) {
        value = parseLongText(value.convert<std::string>());
    } else if (isIntegral(value)) {
        try {
            // bool maps to 1 or 0; a failing Var conversion, such as a value out of range for
            // long, is reported as invalid.
            value = isBool(value) ? (value.extract<bool>() ? 1L : 0L) : value.convert<long>();
        } catch (const Poco::Exception& e) {
            refuseInvalid(INTEGER_WORD, e.message());
        }
    } else {
        refuseWrongValue(INTEGER_WORD);
    }
}

void Attribute::convertToIntegerUnsigned(Var& value) {
    if (value.isEmpty() || value.type() == typeid(unsigned long)) return;
    if (value.isString()) {
        Poco::UInt64 parsed = 0;
        // ',' is passed as the thousands separator, so "1,000" parses to 1000; text that does not
        // parse becomes a parsing failure.
        if (!Poco::NumberParser::tryParseUnsigned64(value.convert<std::string>(), parsed, ',')) {
            refuseParsing(UNSIGNED_WORD);
        }
        value = static_cast<unsigned long>(parsed);
    } else if (isIntegral(value)) {
        try {
            // bool maps to 1 or 0; a failing Var conversion is reported as invalid.
            value = isBool(value) ? (value.extract<bool>() ? 1UL : 0UL) : value.convert<unsigned long>();
        } catch (const Poco::Exception& e) {
            refuseInvalid(UNSIGNED_WORD, e.message());
        }
    } else {
        refuseWrongValue(UNSIGNED_WORD);
    }
}

void Attribute::convertToNumber(Var& value) {
    if (value.isEmpty() || value.type() == typeid(double)) return;
    if (value.isString()) {
        double parsed = 0;
        // '.' is the decimal mark and ',' the thousands separator, so "1,234.5" gives 1234.5.
        if (!Poco::NumberParser::tryParseFloat(value.convert<std::string>(), parsed, '.', ',')) {
            refuseParsing(NUMBER_WORD);
        }
        value = parsed;
    } else if (isBool(value)) {
        value = value.extract<bool>() ? 1.0 : 0.0;
    } else if (isFloating(value) || value.isInteger()) {
        try {
            value = value.convert<double>();
        } catch (const Poco::Exception& e) {
            refuseInvalid(NUMBER_WORD, e.message());
        }
    } else {
        refuseWrongValue(NUMBER_WORD);
    }
}

// Accepts bool, text that tryParseBool recognises, and integers, where any nonzero value is true.
// Unrecognised text, floating values and every other type fall through to the refusal.
void Attribute::convertToBoolean(Var& value) {
    if (value.isEmpty() || isBool(value)) return;
    if (value.isString()) {
        bool parsed = false;
        if (Poco::NumberParser::tryParseBool(value.convert<std::string>(), parsed)) {
            value = parsed;
            return;
        }
    } else if (value.isInteger()) {
        // The sign decides whether the value is compared with zero as long or as unsigned long.
        value = value.isSigned() ? value.convert<long>() != 0 : value.convert<unsigned long>() != 0;
        return;
    }
    refuse("Attribute::setValue trying to set boolean type with wrong value");
}

// Accepts a Poco::URI, a JSON object or XObject with a 'uri' attribute, or URI text. The result
// must be a URI whose UrlPath is an ELEMENT path, and value is replaced by that Poco::URI.
void Attribute::convertToObjectRef(Var& value) {
    if (value.isEmpty()) return;
    static const std::string MISSING_URI =
        "Attribute::setValue trying to set object reference type without 'uri' attribute";
    Poco::URI uri;
    bool parsed = false;
    if (value.type() == typeid(Poco::URI)) {
        uri = value.extract<Poco::URI>();
        parsed = true;
    } else {
        std::string text;
        if (value.type() == typeid(Poco::JSON::Object::Ptr)) {
            const auto& object = value.extract<Poco::JSON::Object::Ptr>();
            // A null object and a missing 'uri' key raise the same error.
            if (object.isNull() || !object->has("uri")) {
                DB_LOG_ERROR("Missing 'uri' attribute in object reference!");
                throw Poco::RuntimeException(MISSING_URI);
            }
            text = object->get("uri").convert<std::string>();
        } else if (value.type() == typeid(Poco::SharedPtr<XObject>)) {
            const auto& object = value.extract<Poco::SharedPtr<XObject>>();
            // A null XObject is treated like one without 'uri'.
            Poco::SharedPtr<AttributeValue> uriValue = object.isNull() ? nullptr : object->getValue("uri");
            if (uriValue.isNull()) {
                DB_LOG_ERROR("Missing 'uri' attribute in object reference!");
                throw Poco::RuntimeException(MISSING_URI);
            }
            text = uriValue->getValue().convert<std::string>();
        } else if (value.isString()) {
            text = value.convert<std::string>();
        } else {
            refuse("Attribute::setValue trying to set object reference type with unhandled value type");
        }
        // A syntax error is only logged here; parsed stays false, and the check below throws the
        // generic invalid-value error.
        try {
            uri = Poco::URI(text);
            parsed = true;
        } catch (const Poco::SyntaxException& e) {
            DB_LOG_ERROR("Invalid URI value for object reference: " + e.displayText());
        }
    }
    // A URI passed in directly must pass the ELEMENT check too.
    if (!parsed || Nubo::Command::UrlPath(uri).getCharacteristic() != Nubo::Command::UrlPath::ELEMENT) {
        DB_LOG_ERROR("Invalid URI value for object reference");
        throw Poco::RuntimeException("Attribute::setValue trying to set object reference type with invalid value");
    }
    value = uri;
}

}  // namespace DBData
}  // namespace Nubo
