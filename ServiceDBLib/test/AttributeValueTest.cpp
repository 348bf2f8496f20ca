/*
 * Exercises AttributeValue, the holder of one attribute's value. The tests check how setValue and
 * appendArrayValue convert input to the attribute's type, refuse bad input while keeping the old
 * value, and log refusals that ScopedCapture counts. The static compareValues is checked through a
 * table of type and value pairs, and further tests cover equality, extractArray and detachedCopy.
 * Small helpers build attributes, JSON arrays and value lists, and read a stored list back as
 * texts so that expectations stay plain strings.
 */
#include <gtest/gtest.h>

#include <Poco/Exception.h>
#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/URI.h>

#include "CaptureChannel.h"
#include "JSONDataCache/DBData/AttributeValue.h"

using namespace Nubo::DBData;
using Nubo::Util::CompareResult;
using Poco::Dynamic::Var;
using testing_support::ScopedCapture;

namespace {

const std::string UUID_TEXT = "3f2b8c1e-5d4a-4e6b-9c7d-1a2b3c4d5e6f";
const std::string OTHER_UUID = "9a8b7c6d-5e4f-4a3b-8c2d-1e0f9a8b7c6d";

// Attributes are named "a" unless a name is given, so the log messages checked below name that
// attribute.
Poco::SharedPtr<Attribute> attribute(AttributeType type, bool isArray = false, const std::string& name = "a") {
    return new Attribute(name, type, isArray);
}

Poco::JSON::Array::Ptr jsonArray(std::initializer_list<Var> values) {
    Poco::JSON::Array::Ptr array(new Poco::JSON::Array);
    for (const Var& value : values) array->add(value);
    return array;
}

ValueListPtr list(std::initializer_list<Var> values) { return new ValueList(values); }

// Reads a stored array back as texts. extract throws Poco's BadCastException when the value holds
// no ValueListPtr, so calling this on a scalar or an empty value fails the test.
std::vector<std::string> texts(const AttributeValue& value) {
    std::vector<std::string> out;
    const ValueListPtr stored = value.getValue().extract<ValueListPtr>();
    for (const Var& element : *stored) out.push_back(element.toString());
    return out;
}

TEST(AttributeValueTest, NeedsAnAttribute) {
    // The constructor refuses a null attribute. The first and third arguments come back as parent
    // and database id, and a new value starts empty.
    EXPECT_THROW(AttributeValue(1, nullptr, 1), Poco::NullPointerException);
    AttributeValue value(3, attribute(Integer), 4);
    EXPECT_EQ(3, value.getParent());
    EXPECT_EQ(4, value.getDBID());
    EXPECT_TRUE(value.getValue().isEmpty());
}

TEST(AttributeValueTest, SetValueConvertsChecksAndKeepsOldOnRefusal) {
    ScopedCapture capture(7);
    AttributeValue value(1, attribute(Integer), 1);
    // Text "12" is converted to the attribute's integer type and stored as a long.
    EXPECT_TRUE(value.setValue(Var("12")));
    EXPECT_EQ(typeid(long), value.getValue().type());
    // A refused value leaves 12 in place and logs one message naming the attribute.
    EXPECT_FALSE(value.setValue(Var("abc")));
    EXPECT_EQ(12L, value.getValue().extract<long>());
    EXPECT_EQ(1u, capture->count("Failed to set invalid value for attribute a (1)"));
    // When checking is asked for, a value that does not fit the type throws instead of returning
    // false.
    EXPECT_THROW(value.setValue(Var(2.5), true), Poco::RuntimeException);
    value.setValue(Var(2.5), false);  // unchecked: stored as given
    EXPECT_EQ(typeid(double), value.getValue().type());
    // An empty Var clears the value and counts as success.
    EXPECT_TRUE(value.setValue(Var()));
    EXPECT_TRUE(value.getValue().isEmpty());
}

TEST(AttributeValueTest, ArraysSkipNullsRefuseBadElementsAndSingleValues) {
    ScopedCapture capture(7);
    AttributeValue value(1, attribute(Integer, true), 1);
    // The null element is dropped with one log line instead of refusing the array, and "3" is
    // converted, so {1, null, "3"} is stored as 1 and 3.
    EXPECT_TRUE(value.setValue(Var(jsonArray({1, Var(), "3"}))));
    EXPECT_EQ((std::vector<std::string>{"1", "3"}), texts(value));
    EXPECT_EQ(1u, capture->count("Array must not contain null values!"));

    // One bad element refuses the whole array, and the earlier list stays.
    EXPECT_FALSE(value.setValue(Var(jsonArray({1, "x"}))));
    EXPECT_EQ((std::vector<std::string>{"1", "3"}), texts(value));
    EXPECT_FALSE(value.setValue(Var(5)));
    EXPECT_EQ(1u, capture->count("Trying to set value with invalid type for array attribute"));

    // A ValueList given directly in the Var is accepted like a JSON array.
    EXPECT_TRUE(value.setValue(Var(ValueList{Var("7")})));
    EXPECT_EQ((std::vector<std::string>{"7"}), texts(value));
    EXPECT_TRUE(value.setValue(Var()));
    EXPECT_TRUE(value.getValue().isEmpty());
}

TEST(AttributeValueTest, AppendChecksAndUndoesRefusedElements) {
    AttributeValue value(1, attribute(IntegerUnsigned, true), 1);
    // A checked append converts "7" to unsigned long. -1 does not fit the unsigned type, so it is
    // refused and taken off again, which leaves only 7.
    EXPECT_TRUE(value.appendArrayValue(Var("7"), true));
    EXPECT_FALSE(value.appendArrayValue(Var(-1), true));
    EXPECT_EQ((std::vector<std::string>{"7"}), texts(value));
    EXPECT_EQ(typeid(unsigned long), value.getValue().extract<ValueListPtr>()->front().type());
    // An unchecked append stores the text as given, making two elements.
    EXPECT_TRUE(value.appendArrayValue(Var("unchecked"), false));
    EXPECT_EQ(2u, value.getValue().extract<ValueListPtr>()->size());

    AttributeValue single(1, attribute(Integer), 2);
    // Appending to an attribute that is not an array is refused.
    EXPECT_FALSE(single.appendArrayValue(Var(1), true));
}

// One row of the comparison table: a label for failure output, the attribute type, the two values
// and the expected result.
struct CompareCase {
    const char* what;
    AttributeType type;
    Var first;
    Var second;
    CompareResult expected;
};

TEST(AttributeValueTest, CompareValues) {
    const std::string ref = "/Time/times/" + UUID_TEXT;
    // The rows show the ordering rules. Text is converted before comparing, and an empty value
    // sorts after any value. A null list sorts after an empty one. Arrays compare element by
    // element, but only at equal length and only against ValueLists. NaN against 1.0 counts as
    // equal. References compare by path alone, and a bare UUID text matches a path that ends in
    // it, ignoring case.
    const CompareCase cases[] = {
        {"converted equal", Integer, Var(5L), Var("5"), Nubo::Util::Equal},
        {"less", Integer, Var(5L), Var(6), Nubo::Util::Less},
        {"empty orders last", Integer, Var(5L), Var(), Nubo::Util::Less},
        {"empty first", Integer, Var(), Var(6), Nubo::Util::Greater},
        {"both empty", Integer, Var(), Var(), Nubo::Util::Equal},
        {"text prefix first", String, Var("ab"), Var("abc"), Nubo::Util::Less},
        {"false before true", Boolean, Var(false), Var(true), Nubo::Util::Less},
        {"nan equal", Number, Var(std::nan("")), Var(1.0), Nubo::Util::Equal},
        {"unsigned", IntegerUnsigned, Var(10UL), Var(9UL), Nubo::Util::Greater},
        {"arrays elementwise", Integer, Var(list({1L, 2L})), Var(list({1L, 3L})), Nubo::Util::Less},
        {"arrays of other length", Integer, Var(list({1L, 2L})), Var(list({1L, 2L, 3L})), Nubo::Util::NotComparable},
        {"equal arrays", Integer, Var(list({1L, 2L})), Var(list({1L, "2"})), Nubo::Util::Equal},
        {"empty arrays", Integer, Var(list({})), Var(list({})), Nubo::Util::Equal},
        {"null list first", Integer, Var(ValueListPtr()), Var(list({})), Nubo::Util::Greater},
        {"array against JSON array", Integer, Var(list({1L})), Var(jsonArray({1})), Nubo::Util::NotComparable},
        {"references by path only", ObjectRef, Var(Poco::URI("http://a" + ref + "?x=1")), Var(Poco::URI(ref)),
         Nubo::Util::Equal},
        {"stored UUID text against path", ObjectRef, Var(UUID_TEXT), Var(ref), Nubo::Util::Equal},
        {"stored UUID text against other", ObjectRef, Var(UUID_TEXT), Var("/Time/times/" + OTHER_UUID),
         Nubo::Util::Less},
        {"upper-case UUID text", ObjectRef, Var(Poco::toUpper(UUID_TEXT)), Var(UUID_TEXT), Nubo::Util::Equal},
        {"unknown type", static_cast<AttributeType>(7), Var(1), Var(1), Nubo::Util::NotComparable},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.expected, AttributeValue::compareValues(c.type, c.first, c.second)) << c.what;
    }
    // A value that cannot be converted to the type, or text that is no reference, makes
    // compareValues throw rather than return NotComparable.
    EXPECT_THROW(AttributeValue::compareValues(Integer, Var(1L), Var("x")), Poco::RuntimeException);
    EXPECT_THROW(AttributeValue::compareValues(ObjectRef, Var("not a reference"), Var(ref)), Poco::RuntimeException);
}

TEST(AttributeValueTest, EqualityIgnoresIdsAndParents) {
    AttributeValue a(1, attribute(Integer), 1);
    AttributeValue b(2, attribute(Integer), 9);
    a.setValue(Var(4L), false);
    b.setValue(Var("4"), false);
    // Equality ignores parent and database id and converts before comparing, so 4L equals "4"
    // although both were stored unchecked. A different attribute name makes the values unequal.
    EXPECT_TRUE(a == b);
    AttributeValue other(1, attribute(Integer, false, "b"), 1);
    other.setValue(Var(4L), false);
    EXPECT_FALSE(a == other);
}

TEST(AttributeValueTest, ExtractArrayOfTexts) {
    ScopedCapture capture(7);
    AttributeValue value(1, attribute(String, true), 1);
    std::vector<std::string> out{"stale"};
    // An empty value extracts as an empty array and clears whatever the output held.
    EXPECT_TRUE(value.extractArray(out));
    EXPECT_TRUE(out.empty());
    value.setValue(Var(list({"x", "y", 3L, "z"})), false);
    // Extraction stops at the first element that is not text: "x" and "y" are kept, 3L is logged,
    // and "z" is never reached.
    EXPECT_FALSE(value.extractArray(out));
    EXPECT_EQ((std::vector<std::string>{"x", "y"}), out);
    EXPECT_EQ(1u, capture->count("Bad cast on array extraction: "));

    AttributeValue single(1, attribute(String), 1);
    EXPECT_FALSE(single.extractArray(out));
}

TEST(AttributeValueTest, DetachedCopySharesNoList) {
    const Var original(list({1L, 2L}));
    // Copying a Var that holds a ValueListPtr shares the list. detachedCopy gives a new list, so
    // the push below leaves the original at two elements, while scalars come back unchanged.
    Var copy = AttributeValue::detachedCopy(original);
    ValueListPtr copied = copy.extract<ValueListPtr>();
    copied->push_back(Var(3L));
    EXPECT_EQ(2u, original.extract<ValueListPtr>()->size());
    EXPECT_EQ(7L, AttributeValue::detachedCopy(Var(7L)).extract<long>());
}

}  // namespace
