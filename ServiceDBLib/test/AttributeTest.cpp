/*
 * Tests Attribute's value conversion, null handling, constraint checks, default attribute names
 * and equality. The conversion tests are tables of target type, input, and expected value or exact
 * error message. convert runs each row and turns a thrown Poco::RuntimeException into its message.
 * The constraint tests build one Attribute per row and show that only the first constraint is
 * consulted. A constraint of a kind the type does not handle refuses the value, except for
 * Boolean, which ignores it.
 */
#include <cfloat>
#include <climits>

#include <gtest/gtest.h>

#include <Poco/Exception.h>
#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/URI.h>

#include "CaptureChannel.h"
#include "JSONDataCache/DBData/Attribute.h"

using namespace Nubo::DBData;
using Poco::Dynamic::Var;
using testing_support::ScopedCapture;

namespace {

// A well-formed UUID text, used to build the element paths of object references.
const std::string UUID_TEXT = "3f2b8c1e-5d4a-4e6b-9c7d-1a2b3c4d5e6f";

Poco::JSON::Object::Ptr jsonObject(const std::string& key, const Var& value) {
    Poco::JSON::Object::Ptr object(new Poco::JSON::Object);
    object->set(key, value);
    return object;
}

/// Converts `input` to `type`; returns the thrown message or "".
std::string convert(AttributeType type, Var& value) {
    try {
        Attribute::convertValue(type, value);
        return "";
    } catch (const Poco::RuntimeException& e) {
        return e.message();
    }
}

// One row: converting input to type must succeed and yield a Var whose type and text equal
// expected's.
struct Accepted {
    AttributeType type;
    Var input;
    Var expected;
};

TEST(AttributeConversionTest, AcceptedValuesTakeTheTypesRepresentation) {
    // The rows show the rules. Integer accepts leading spaces and stops at trailing text ("12abc"
    // gives 12). IntegerUnsigned reads "1,000" as 1000. Boolean accepts words and any nonzero
    // number. String prints 2.0 as "2" and 1e21 in exponent form.
    const Accepted cases[] = {
        {Integer, Var("42"), Var(42L)},
        {Integer, Var(" -7"), Var(-7L)},
        {Integer, Var("12abc"), Var(12L)},
        {Integer, Var(true), Var(1L)},
        {Integer, Var(9), Var(9L)},
        {Integer, Var(static_cast<unsigned long>(LONG_MAX)), Var(LONG_MAX)},
        {IntegerUnsigned, Var("1,000"), Var(1000UL)},
        {IntegerUnsigned, Var(5), Var(5UL)},
        {IntegerUnsigned, Var(ULONG_MAX), Var(ULONG_MAX)},
        {Number, Var(5), Var(5.0)},
        {Number, Var("2.5"), Var(2.5)},
        {Number, Var(1.5f), Var(1.5)},
        {Boolean, Var("Yes"), Var(true)},
        {Boolean, Var("1"), Var(true)},
        {Boolean, Var("off"), Var(false)},
        {Boolean, Var("0"), Var(false)},
        {Boolean, Var(3), Var(true)},
        {String, Var(2.0), Var(std::string("2"))},
        {String, Var(1e21), Var(std::string("1e+21"))},
        {String, Var(false), Var(std::string("false"))},
        {String, Var(-3), Var(std::string("-3"))},
        {String, Var(ULONG_MAX), Var(std::string("18446744073709551615"))},
    };
    for (const auto& c : cases) {
        Var value = c.input;
        // ASSERT stops at the first refused row, since the type and text checks would compare an
        // unconverted value.
        ASSERT_EQ("", convert(c.type, value)) << c.input.toString();
        EXPECT_EQ(c.expected.type(), value.type()) << c.input.toString();
        EXPECT_EQ(c.expected.toString(), value.toString()) << c.input.toString();
    }
}

TEST(AttributeConversionTest, RefusedValuesStayUnchangedWithTheirMessage) {
    const std::string prefix = "Attribute::setValue trying to set ";
    // The message depends on the failure. Text that does not parse gives "parsing failed", and a
    // number outside the target range gives "invalid". A value of a kind the target never takes
    // gives "with wrong value". For example, ULONG_MAX to Integer is invalid, while 3.0 to Integer
    // is a wrong value.
    const struct {
        AttributeType type;
        Var input;
        std::string message;
    } cases[] = {
        {Integer, Var("abc"), prefix + "64bit integer type failed converting: parsing failed"},
        {Integer, Var("99999999999999999999"), prefix + "64bit integer type failed converting: parsing failed"},
        {Integer, Var(3.0), prefix + "64bit integer type with wrong value"},
        {Integer, Var(ULONG_MAX), prefix + "64bit integer type failed converting: invalid"},
        {IntegerUnsigned, Var("-1"), prefix + "64bit unsigned integer type failed converting: parsing failed"},
        {IntegerUnsigned, Var("12abc"), prefix + "64bit unsigned integer type failed converting: parsing failed"},
        {IntegerUnsigned, Var(-1), prefix + "64bit unsigned integer type failed converting: invalid"},
        {Number, Var(jsonObject("a", 1)), prefix + "double type with wrong value"},
        {Number, Var("x"), prefix + "double type failed converting: parsing failed"},
        {Boolean, Var(0.0), prefix + "boolean type with wrong value"},
        {Boolean, Var("maybe"), prefix + "boolean type with wrong value"},
        {String, Var(Poco::JSON::Array::Ptr(new Poco::JSON::Array)), prefix + "string type with wrong value"},
    };
    for (const auto& c : cases) {
        Var value = c.input;
        EXPECT_EQ(c.message, convert(c.type, value)) << c.input.type().name();
        // A refused value keeps its original type, so a failed conversion leaves the Var as it
        // was.
        EXPECT_EQ(c.input.type(), value.type());
    }
    // An empty Var passes conversion for every listed type and stays empty.
    Var empty;
    for (AttributeType type : {String, Integer, Number, Boolean, ObjectRef, IntegerUnsigned}) {
        EXPECT_EQ("", convert(type, empty));
        EXPECT_TRUE(empty.isEmpty());
    }
    // An AttributeType outside the listed ones gives "unknown attribute type".
    Var unknown(1);
    EXPECT_EQ("unknown attribute type", convert(static_cast<AttributeType>(9), unknown));
}

// Each accepted form becomes a Poco::URI whose path still holds the UUID: a plain path, a URI, a
// JSON object with "uri", a path with a leading API prefix, and a full URL with port and query.
TEST(AttributeConversionTest, ObjectReferencesNeedAnElementPath) {
    const std::string path = "/Time/times/" + UUID_TEXT;
    for (const Var& input : {Var(path), Var(Poco::URI(path)), Var(jsonObject("uri", path)),
                             Var("/api/v1" + path), Var("http://host:1" + path + "?q=1")}) {
        Var value = input;
        ASSERT_EQ("", convert(ObjectRef, value));
        ASSERT_EQ(typeid(Poco::URI), value.type());
        EXPECT_NE(std::string::npos, value.extract<Poco::URI>().getPath().find(UUID_TEXT));
    }
    // Refused are a path whose last segment is missing or not a UUID, a bare UUID, a space inside
    // the path, a JSON object without "uri" or a null one, and any other Var type.
    const std::string prefix = "Attribute::setValue trying to set object reference type ";
    const struct {
        Var input;
        std::string message;
    } refused[] = {
        {Var(std::string("/Time/times/")), prefix + "with invalid value"},
        {Var(std::string("/Time/times/notauuid")), prefix + "with invalid value"},
        {Var(UUID_TEXT), prefix + "with invalid value"},
        {Var(std::string("/Ti me/times/") + UUID_TEXT), prefix + "with invalid value"},
        {Var(jsonObject("name", "x")), prefix + "without 'uri' attribute"},
        {Var(Poco::JSON::Object::Ptr()), prefix + "without 'uri' attribute"},
        {Var(5), prefix + "with unhandled value type"},
    };
    for (const auto& c : refused) {
        Var value = c.input;
        EXPECT_EQ(c.message, convert(ObjectRef, value));
    }
}

// With nulls allowed, an empty Var passes unchanged. Otherwise it is refused and exactly one
// warning is logged.
TEST(AttributeCheckTest, NullIsAllowedOnlyWhenAsked) {
    ScopedCapture capture(7);
    Attribute attribute("a", Integer, false);
    Var empty;
    EXPECT_TRUE(attribute.checkAttributeValueContent(empty, true));
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_FALSE(attribute.checkAttributeValueContent(empty, false));
    EXPECT_EQ(1u, capture->count("Warning: Null value is not allowed."));
}

// One builder per constraint kind. The returned SharedPtr owns the new constraint.
Poco::SharedPtr<aConstraint> enumOf(std::set<std::string> values) {
    auto* constraint = new ConstraintEnum;
    constraint->setEnumValues(std::move(values));
    return constraint;
}

Poco::SharedPtr<aConstraint> formatOf(const char* pattern) {
    auto* constraint = new ConstraintFormat;
    constraint->setFormat(pattern);
    return constraint;
}

// resolution stays an empty Var unless given.
Poco::SharedPtr<aConstraint> rangeOf(Var minimum, Var maximum, Var resolution = Var()) {
    auto* constraint = new ConstraintResolution;
    constraint->setMinimum(minimum);
    constraint->setMaximum(maximum);
    constraint->setResolution(resolution);
    return constraint;
}

Poco::SharedPtr<aConstraint> oneOf(const std::string& cls) {
    auto* constraint = new ConstraintOneOf;
    constraint->setClasses(std::vector<std::string>{cls});
    return constraint;
}

// One row of FirstConstraintDecides. stored is checked only when not empty, so rows whose
// conversion fails give Var() and skip that check.
struct CheckCase {
    const char* what;
    AttributeType type;
    std::vector<Poco::SharedPtr<aConstraint>> constraints;
    Var input;
    bool accepted;
    Var stored;  // the value afterwards
};

TEST(AttributeCheckTest, FirstConstraintDecides) {
    const std::string ref = "/Time/times/" + UUID_TEXT;
    // For example, 45 with bounds 0 to 100 and resolution 10 is accepted and stored as 50, while
    // 105 is refused and stays 105. Even bounds of plus and minus DBL_MAX refuse the Integer 1.
    // The texts "nan" and "inf" are refused for Number.
    const CheckCase cases[] = {
        {"enum hit", String, {enumOf({"a", "b"})}, Var("a"), true, Var("a")},
        {"enum is case-sensitive", String, {enumOf({"a"})}, Var("A"), false, Var("A")},
        {"number to enum text", String, {enumOf({"2"})}, Var(2), true, Var("2")},
        {"format whole match", String, {formatOf("[a-z]+")}, Var("abc"), true, Var("abc")},
        {"format partial match", String, {formatOf("ab")}, Var("abc"), false, Var("abc")},
        {"format never matches empty", String, {formatOf("a*")}, Var(""), false, Var("")},
        {"rounded and stored", Integer, {rangeOf(0L, 100L, 10L)}, Var(45), true, Var(50L)},
        {"rounded out of range", Integer, {rangeOf(0L, 100L, 10L)}, Var(105), false, Var(105L)},
        {"default bounds refuse integers", Integer, {rangeOf(-DBL_MAX, DBL_MAX)}, Var(1), false, Var(1L)},
        {"unsigned in range", IntegerUnsigned, {rangeOf(0UL, 10UL)}, Var("7"), true, Var(7UL)},
        {"nan text is no number in range", Number, {rangeOf(-1.0, 1.0)}, Var("nan"), false, Var()},
        {"inf text is no number in range", Number, {rangeOf(-DBL_MAX, DBL_MAX)}, Var("inf"), false, Var()},
        {"only the first constraint", String, {enumOf({"a"}), enumOf({"b"})}, Var("b"), false, Var("b")},
        {"boolean ignores its constraint", Boolean, {enumOf({"x"})}, Var("yes"), true, Var(true)},
        {"wrong constraint for strings", String, {rangeOf(0L, 1L)}, Var("a"), false, Var("a")},
        {"wrong constraint for numbers", Integer, {enumOf({"1"})}, Var(1), false, Var(1L)},
        {"reference allowed", ObjectRef, {oneOf("time.times.time")}, Var(ref), true, Var(ref)},
        {"reference of other resource", ObjectRef, {oneOf("time.zones.zone")}, Var(ref), false, Var(ref)},
        {"reference without constraint unchecked", ObjectRef, {}, Var(5), true, Var(5)},
        {"reference constraint of wrong type", ObjectRef, {enumOf({"x"})}, Var(ref), false, Var(ref)},
    };
    // A fresh Attribute per row keeps constraints from carrying over, and each value is checked
    // with nulls disallowed.
    for (const auto& c : cases) {
        Attribute attribute("a", c.type, false);
        attribute.setConstraints(c.constraints);
        Var value = c.input;
        EXPECT_EQ(c.accepted, attribute.checkAttributeValueContent(value, false)) << c.what;
        if (!c.stored.isEmpty()) {
            EXPECT_EQ(c.stored.type(), value.type()) << c.what;
            EXPECT_EQ(c.stored.toString(), value.toString()) << c.what;
        }
    }
}

TEST(AttributeCheckTest, ConstraintOfAnotherClassIsAProgrammingError) {
    // Lying reports the Enum kind without being a ConstraintEnum. The string check throws
    // BugcheckException, while checkAttributeValueContent turns the mismatch into false.
    struct Lying : aConstraint {
        Lying() : aConstraint(Enum) {}
    };
    const Lying lying;
    Var value("a");
    EXPECT_THROW(Attribute::checkAttributeStringValue("a", lying), Poco::BugcheckException);
    EXPECT_FALSE(Attribute::checkAttributeValueContent(String, value, &lying, false));
}

TEST(AttributeTest, DefaultAttributesAndEquality) {
    // Default names are matched exactly and case-sensitively, and the empty name is not one.
    for (const char* name : {"name", "id", "uri"}) EXPECT_TRUE(Attribute::isDefaultAttribute(name));
    for (const char* name : {"Name", "ID", "value", ""}) EXPECT_FALSE(Attribute::isDefaultAttribute(name));
    Attribute a("x", Integer, false);
    Attribute b("x", Integer, false);
    b.setDBID(5);
    b.setConstraints({rangeOf(0L, 1L)});
    // Equality ignores the DB id and the constraints, and compares name, type and the third
    // constructor argument.
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a == Attribute("x", Integer, true));
    EXPECT_FALSE(a == Attribute("x", Number, false));
    EXPECT_FALSE(a == Attribute("y", Integer, false));
    // A second setDBID is ignored, so the first id, 5, remains.
    b.setDBID(7);
    EXPECT_EQ(5, b.getDBID());
}

}  // namespace
