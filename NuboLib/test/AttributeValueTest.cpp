/*
 * Tests value classes and arrays: ordering within one class and across classes, setValue rules,
 * type and kind reports, JSON and text forms, generic Dynamic::Var forms and in-place element
 * access. Each comparison case is checked both ways, so it must also give the negated result when
 * reversed. make builds a shared value of class V from constructor arguments, and ints builds an
 * integer array.
 */
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <Poco/Exception.h>
#include <gtest/gtest.h>

#include "Nubo/Data/AttributeValue.h"
#include "Nubo/Data/AttributeValueArray.h"
#include "TestObjects.h"

namespace {

using namespace Nubo::Data;
using nubo_test::elements;
using nubo_test::jsonOf;
using nubo_test::uuid;

using Value = std::shared_ptr<AttributeValueBase>;
using IntArray = AttributeValueArray<AttributeValueInteger>;
using NumberArray = AttributeValueArray<AttributeValueNumber>;
using UuidArray = AttributeValueArray<AttributeValueUUID>;
using UriArray = AttributeValueArray<AttributeValueURI>;

template <class V, class... Args>
Value make(Args&&... args) {
    return std::make_shared<V>(std::forward<Args>(args)...);
}

Value ints(std::initializer_list<long> values) { return make<IntArray>(elements<AttributeValueInteger>(values)); }

const double kNaN = std::numeric_limits<double>::quiet_NaN();

struct CompareCase {
    const char* what;
    Value a;
    Value b;
    // The expected sign of a compared with b: -1, 0 or 1.
    int expected;
};

TEST(AttributeValueTest, ValuesOfOneClassCompareByTheirOwnOrder) {
    // Within one class, integers compare numerically across the full long range, and a NaN on
    // either side gives 0. Strings compare bytewise as unsigned, so ab sorts before abc and a
    // first byte of 0xC3 sorts after z (0x7A). URIs compare by path only, ignoring scheme, host,
    // port, query and fragment. Arrays compare element by element, and the first difference
    // decides even against a longer array ({1,3} after {1,2,9}); with equal leading elements the
    // shorter array comes first ({1,2} before {1,2,0}).
    const std::vector<CompareCase> cases = {
        {"integers", make<AttributeValueInteger>(1L), make<AttributeValueInteger>(2L), -1},
        {"integers, extremes", make<AttributeValueInteger>(std::numeric_limits<long>::max()),
         make<AttributeValueInteger>(std::numeric_limits<long>::min()), 1},
        {"equal integers", make<AttributeValueInteger>(-5L), make<AttributeValueInteger>(-5L), 0},
        {"unsigned order", make<AttributeValueIntegerUnsigned>(std::numeric_limits<unsigned long>::max()),
         make<AttributeValueIntegerUnsigned>(1UL), 1},
        {"numbers", make<AttributeValueNumber>(1.5), make<AttributeValueNumber>(2.5), -1},
        {"NaN on the left", make<AttributeValueNumber>(kNaN), make<AttributeValueNumber>(1.0), 0},
        {"NaN on the right", make<AttributeValueNumber>(1.0), make<AttributeValueNumber>(kNaN), 0},
        {"false before true", make<AttributeValueBoolean>(false), make<AttributeValueBoolean>(true), -1},
        {"true after false", make<AttributeValueBoolean>(true), make<AttributeValueBoolean>(false), 1},
        {"proper prefix first", make<AttributeValueString>(std::string("ab")),
         make<AttributeValueString>(std::string("abc")), -1},
        {"bytes before length", make<AttributeValueString>(std::string("b")),
         make<AttributeValueString>(std::string("abc")), 1},
        {"bytes unsigned", make<AttributeValueString>(std::string("\xc3\xa4")),
         make<AttributeValueString>(std::string("z")), 1},
        {"UUIDs", make<AttributeValueUUID>(uuid(1)), make<AttributeValueUUID>(uuid(2)), -1},
        {"URIs: hosts ignored", make<AttributeValueURI>(Poco::URI("http://a.example/x")),
         make<AttributeValueURI>(Poco::URI("https://b.example:8080/x?q=1#f")), 0},
        {"URIs: paths", make<AttributeValueURI>(Poco::URI("http://z.example/a")),
         make<AttributeValueURI>(Poco::URI("http://a.example/b")), -1},
        {"array shorter first", ints({1, 2}), ints({1, 2, 0}), -1},
        {"array first difference decides", ints({1, 3}), ints({1, 2, 9}), 1},
        {"empty arrays", ints({}), ints({}), 0},
        {"empty before non-empty", ints({}), ints({-100}), -1},
        {"NaN elements count as equal", make<NumberArray>(elements<AttributeValueNumber>({kNaN, 1.0})),
         make<NumberArray>(elements<AttributeValueNumber>({2.0, 1.0})), 0},
        {"UUID elements", make<UuidArray>(elements<AttributeValueUUID>({uuid(3)})),
         make<UuidArray>(elements<AttributeValueUUID>({uuid(2), uuid(9)})), 1},
        {"URI elements by path", make<UriArray>(elements<AttributeValueURI>({Poco::URI("http://x/p")})),
         make<UriArray>(elements<AttributeValueURI>({Poco::URI("http://y/p")})), 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.a->compare(*c.b), c.expected) << c.what;
        EXPECT_EQ(c.b->compare(*c.a), -c.expected) << c.what << " (reversed)";
    }
}

TEST(AttributeValueTest, ValuesOfDifferentClassesCompareByTheirTexts) {
    const std::vector<CompareCase> cases = {
        {"10 against text 9", make<AttributeValueInteger>(10L), make<AttributeValueString>(std::string("9")), -1},
        {"9 against text 9", make<AttributeValueInteger>(9L), make<AttributeValueString>(std::string("9")), 0},
        {"unsigned against signed", make<AttributeValueIntegerUnsigned>(5UL), make<AttributeValueInteger>(5L), 0},
        {"number against integer", make<AttributeValueNumber>(2.5), make<AttributeValueInteger>(3L), -1},
        {"boolean against its text", make<AttributeValueBoolean>(true), make<AttributeValueString>(std::string("true")),
         0},
        {"UUID against its text", make<AttributeValueUUID>(uuid(7)), make<AttributeValueString>(uuid(7).toString()), 0},
        {"URI text, not path", make<AttributeValueURI>(Poco::URI("http://h/a")),
         make<AttributeValueString>(std::string("/a")), 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.a->compare(*c.b), c.expected) << c.what;
        EXPECT_EQ(c.b->compare(*c.a), -c.expected) << c.what << " (reversed)";
    }
}

TEST(AttributeValueTest, ArraysWithoutATextFormCannotBeComparedWithOtherClasses) {
    const AttributeValueString text(std::string("9"));
    const UriArray uris(elements<AttributeValueURI>({Poco::URI("/a")}));
    try {
        // A URI array has no text form, so comparing it with a text throws BadCastException with
        // this message, in either order.
        uris.compare(text);
        ADD_FAILURE() << "no exception";
    } catch (const Poco::BadCastException& e) {
        EXPECT_EQ(e.message(), "Can not convert to std::string");
    }
    EXPECT_THROW(text.compare(uris), Poco::BadCastException);
    // The dynamic-value library writes UUIDs as texts, so a UUID array
    // orders against other classes by its text instead of throwing.
    const UuidArray uuids(elements<AttributeValueUUID>({uuid(1)}));
    EXPECT_NO_THROW(uuids.compare(text));
    // An empty URI array has no element without text.
    EXPECT_NO_THROW(UriArray(std::vector<AttributeValueURI>()).compare(text));
}

TEST(AttributeValueTest, SetValueTakesOverOnlyTheSameClass) {
    AttributeValueInteger integer(4L);
    // An unsigned integer is a different class, so it is refused and 4 stays.
    EXPECT_FALSE(integer.setValue(AttributeValueIntegerUnsigned(9UL)));
    EXPECT_EQ(integer.getValue(), 4);
    EXPECT_TRUE(integer.setValue(AttributeValueInteger(-9L)));
    EXPECT_EQ(integer.getValue(), -9);

    AttributeValueString text(std::string("kept"));
    EXPECT_FALSE(text.setValue(AttributeValueUUID(uuid(1))));
    EXPECT_EQ(text.getValue(), "kept");

    AttributeValueURI uri(Poco::URI("/a"));
    // A URI takes over every part, so the port and the query show in the text.
    EXPECT_TRUE(uri.setValue(AttributeValueURI(Poco::URI("https://h.example:1/b?q=2"))));
    EXPECT_EQ(uri.toString(), "https://h.example:1/b?q=2");

    IntArray array(elements<AttributeValueInteger>({1L, 2L}));
    // An array refuses another element type and a scalar alike, keeping its two elements.
    EXPECT_FALSE(array.setValue(AttributeValueStringArray(std::vector<std::string>{"x"})));
    EXPECT_FALSE(array.setValue(AttributeValueInteger(1L)));
    EXPECT_EQ(array.size(), 2u);
    EXPECT_TRUE(array.setValue(IntArray(elements<AttributeValueInteger>({7L}))));
    ASSERT_EQ(array.size(), 1u);
    EXPECT_EQ(array.getValue()[0].getValue(), 7);
    // Assigning an array to itself succeeds and keeps its content.
    EXPECT_TRUE(array.setValue(array));
    EXPECT_EQ(array.size(), 1u);
}

TEST(AttributeValueTest, IdentitiesAndKinds) {
    struct Case {
        Value value;
        const std::type_info& type;
        bool isArray;
    };
    // type() reports the C++ type held; a string array's elements are
    // AttributeValueStringable<std::string>, and none of these values counts as a reference.
    const std::vector<Case> cases = {
        {make<AttributeValueInteger>(1L), typeid(long), false},
        {make<AttributeValueIntegerUnsigned>(1UL), typeid(unsigned long), false},
        {make<AttributeValueNumber>(1.0), typeid(double), false},
        {make<AttributeValueBoolean>(true), typeid(bool), false},
        {make<AttributeValueString>(std::string()), typeid(std::string), false},
        {make<AttributeValueUUID>(uuid(1)), typeid(Poco::UUID), false},
        {make<AttributeValueURI>(Poco::URI()), typeid(Poco::URI), false},
        {ints({}), typeid(std::vector<AttributeValueInteger>), true},
        {make<AttributeValueStringArray>(std::vector<std::string>()),
         typeid(std::vector<AttributeValueStringable<std::string>>), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.value->type(), c.type) << c.type.name();
        EXPECT_EQ(c.value->isArray(), c.isArray) << c.type.name();
        EXPECT_FALSE(c.value->isXObjReference()) << c.type.name();
    }
}

TEST(AttributeValueTest, JsonForms) {
    struct Case {
        Value value;
        std::string json;
    };
    // Each expectation shows the value under key v: unsigned max keeps all 20 digits, a quote in a
    // string is escaped, and UUID and URI values appear as strings.
    const std::vector<Case> cases = {
        {make<AttributeValueInteger>(-5L), R"({"v":-5})"},
        {make<AttributeValueIntegerUnsigned>(std::numeric_limits<unsigned long>::max()),
         R"({"v":18446744073709551615})"},
        {make<AttributeValueNumber>(1.5), R"({"v":1.5})"},
        {make<AttributeValueBoolean>(false), R"({"v":false})"},
        {make<AttributeValueString>(std::string("a\"b")), R"({"v":"a\"b"})"},
        {make<AttributeValueUUID>(uuid(10)), R"({"v":"6ba7b810-9dad-11d1-80b4-00000000000a"})"},
        {make<AttributeValueURI>(Poco::URI("http://h.example/p?q=1")), R"({"v":"http://h.example/p?q=1"})"},
        {ints({1, 2}), R"({"v":[1,2]})"},
        {ints({}), R"({"v":[]})"},
        {make<AttributeValueStringArray>(std::vector<std::string>{"x", "y"}), R"({"v":["x","y"]})"},
        {make<UuidArray>(elements<AttributeValueUUID>({uuid(1)})), R"({"v":["6ba7b810-9dad-11d1-80b4-000000000001"]})"},
        {make<AttributeValueArray<AttributeValueBoolean>>(elements<AttributeValueBoolean>({true, false})),
         R"({"v":[true,false]})"},
    };
    for (const auto& c : cases) EXPECT_EQ(jsonOf(c.value->toJSON(0)), c.json);
}

TEST(AttributeValueTest, GenericFormsHoldCopies) {
    const AttributeValueUUID single(uuid(1));
    // A single UUID or URI becomes a string in generic form, while UUID and URI elements of arrays
    // keep their own types.
    EXPECT_EQ(single.asGeneric().type(), typeid(std::string));
    EXPECT_EQ(AttributeValueURI(Poco::URI("/p")).asGeneric().type(), typeid(std::string));

    const UuidArray uuids(elements<AttributeValueUUID>({uuid(1), uuid(2)}));
    const auto generic = uuids.asGeneric().extract<std::vector<Poco::Dynamic::Var>>();
    ASSERT_EQ(generic.size(), 2u);
    EXPECT_EQ(generic[1].type(), typeid(Poco::UUID));
    EXPECT_EQ(generic[1].extract<Poco::UUID>(), uuid(2));
    const UriArray uris(elements<AttributeValueURI>({Poco::URI("/p")}));
    EXPECT_EQ(uris.asGeneric().extract<std::vector<Poco::Dynamic::Var>>()[0].type(), typeid(Poco::URI));

    IntArray array(elements<AttributeValueInteger>({1L}));
    // The generic form is a snapshot: a later setValue leaves its one element at 1.
    const Poco::Dynamic::Var before = array.asGeneric();
    array.setValue(IntArray(elements<AttributeValueInteger>({5L, 6L})));
    const auto old = before.extract<std::vector<Poco::Dynamic::Var>>();
    ASSERT_EQ(old.size(), 1u);
    EXPECT_EQ(old[0].extract<long>(), 1);
    EXPECT_TRUE(
        IntArray(std::vector<AttributeValueInteger>()).asGeneric().extract<std::vector<Poco::Dynamic::Var>>().empty());
}

TEST(AttributeValueTest, ArrayElementsAreReachableInPlace) {
    IntArray array(elements<AttributeValueInteger>({1L, 2L, 3L}));
    // getValueArray gives pointers into the array's own elements, so writing through one changes
    // the array, and the const overload points at the same addresses.
    auto pointers = array.getValueArray();
    ASSERT_EQ(pointers.size(), 3u);
    EXPECT_TRUE(pointers[2]->setValue(AttributeValueInteger(30L)));
    EXPECT_EQ(array.getValue()[2].getValue(), 30);
    const IntArray& constant = array;
    const auto constPointers = constant.getValueArray();
    EXPECT_EQ(constPointers[0], &array.getValue()[0]);
    EXPECT_TRUE(IntArray(std::vector<AttributeValueInteger>()).getValueArray().empty());
}

TEST(AttributeValueTest, StringArrayFromTextsKeepsTheirOrder) {
    // Elements keep the order of the given texts rather than being sorted.
    const AttributeValueStringArray array(std::vector<std::string>{"second", "first"});
    ASSERT_EQ(array.size(), 2u);
    EXPECT_EQ(array.getValue()[0].toString(), "second");
    EXPECT_EQ(array.getValue()[1].toString(), "first");
}

TEST(AttributeValueTest, TextForms) {
    EXPECT_EQ(AttributeValueString(std::string("t")).toString(), "t");
    // uuid(n) ends in n written in hex, here 255 as ff.
    EXPECT_EQ(AttributeValueUUID(uuid(255)).toString(), "6ba7b810-9dad-11d1-80b4-0000000000ff");
    // The text form keeps the port and the fragment.
    EXPECT_EQ(AttributeValueURI(Poco::URI("http://h.example:81/p#f")).toString(), "http://h.example:81/p#f");
}

}  // namespace
