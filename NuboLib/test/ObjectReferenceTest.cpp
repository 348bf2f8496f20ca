/*
 * Tests AttributeValueXObject and its array form. These values hold a whole GenericXObject and
 * write it either in full or as a reference made of id, name and uri. The level passed to toJSON
 * decides how deep objects are still written in full, and the tests pin that cutoff for single
 * values, arrays and nested chains. Further tests cover comparison, deep copies, conversion to
 * Poco::Dynamic::Var, in-place replacement, and telling references from full objects by their
 * attribute count.
 */
#include <string>
#include <vector>

#include <Poco/Exception.h>
#include <gtest/gtest.h>

#include "Nubo/Data/AttributeValueObject.h"
#include "TestObjects.h"

namespace {

using namespace Nubo::Data;
using nubo_test::jsonOf;
using nubo_test::object;
using nubo_test::uuid;

// The reference form of an object numbered n: id, name, and a uri under /Svc/res/ ending in the
// same id.
std::string refText(const std::string& name, unsigned n) {
    const std::string id = uuid(n).toString();
    return R"({"id":")" + id + R"(","name":")" + name + R"(","uri":"/Svc/res/)" + id + R"("})";
}

/// An object named `name` that refers to `target`.
GenericXObject referring(const std::string& name, unsigned n, const GenericXObject& target) {
    // The target is stored under attribute "to", which sorts between name and uri in the written
    // JSON.
    GenericXObject o = object(name, n);
    o.container().setValue("to", AttributeValueXObject(target));
    return o;
}

// At level -1 the value itself is written as a reference. At levels 0 and 1, mid is written in
// full and leaf appears in reference form, so both levels give the same text here.
TEST(ObjectReferenceTest, JsonCountsTheLevelsStillWrittenInFull) {
    const GenericXObject leaf = object("leaf", 3);
    const AttributeValueXObject value(referring("mid", 2, leaf));
    const std::string midFields = R"("id":")" + uuid(2).toString() + R"(","name":"mid",)";
    const std::string midUri = R"("uri":"/Svc/res/)" + uuid(2).toString() + R"("})";
    struct Case {
        int level;
        std::string json;
    };
    const std::vector<Case> cases = {
        {-1, R"({"v":)" + refText("mid", 2) + "}"},
        {0, R"({"v":{)" + midFields + R"("to":)" + refText("leaf", 3) + "," + midUri + "}"},
        {1, R"({"v":{)" + midFields + R"("to":)" + refText("leaf", 3) + "," + midUri + "}"},
    };
    for (const auto& c : cases) EXPECT_EQ(jsonOf(value.toJSON(c.level)), c.json) << "level " << c.level;

    // One level deeper the leaf's own reference shows in reference form.
    const AttributeValueXObject top(referring("top", 1, referring("mid", 2, referring("leaf", 3, object("end", 4)))));
    // With the four-object chain, level 1 still shows leaf as a reference inside mid. Level 2
    // writes top, mid and leaf in full, so end is the first reference.
    const std::string atOne = jsonOf(top.toJSON(1));
    EXPECT_NE(atOne.find(R"("to":)" + refText("leaf", 3)), std::string::npos) << atOne;
    const std::string atTwo = jsonOf(top.toJSON(2));
    EXPECT_NE(atTwo.find(R"("to":)" + refText("end", 4)), std::string::npos) << atTwo;
}

// An array of object values reports both isArray and isXObjReference. At level 0 each element is
// written as a single value would be: a is written in full with its target as a reference, and b
// matches its reference form.
TEST(ObjectReferenceTest, ArrayElementsSitAtTheLevelOfASingleValue) {
    const AttributeValueXObjectArray array(std::vector<AttributeValueXObject>{
        AttributeValueXObject(referring("a", 1, object("x", 9))), AttributeValueXObject(object("b", 2))});
    EXPECT_TRUE(array.isArray());
    EXPECT_TRUE(array.isXObjReference());
    const std::string json = jsonOf(array.toJSON(0));
    EXPECT_EQ(json, R"({"v":[{"id":")" + uuid(1).toString() + R"(","name":"a","to":)" + refText("x", 9) +
                        R"(,"uri":"/Svc/res/)" + uuid(1).toString() + R"("},)" + refText("b", 2) + "]}");
}

// Comparison orders by name first, then by uuid. Comparing against a value of another class throws
// BadCastException in either direction. A one-element array sorts before a longer one starting
// with the same element.
TEST(ObjectReferenceTest, ComparisonByNameThenUuidAndNotAgainstOtherClasses) {
    const AttributeValueXObject a(object("a", 2));
    EXPECT_EQ(a.compare(AttributeValueXObject(object("a", 2))), 0);
    EXPECT_EQ(a.compare(AttributeValueXObject(object("b", 1))), -1);
    EXPECT_EQ(a.compare(AttributeValueXObject(object("a", 1))), 1);
    EXPECT_THROW(a.compare(AttributeValueInteger(1L)), Poco::BadCastException);
    EXPECT_THROW(AttributeValueInteger(1L).compare(a), Poco::BadCastException);

    const AttributeValueXObjectArray one(std::vector<AttributeValueXObject>{a});
    const AttributeValueXObjectArray two(std::vector<AttributeValueXObject>{a, AttributeValueXObject(object("c", 1))});
    EXPECT_EQ(one.compare(two), -1);
    EXPECT_THROW(one.compare(AttributeValueString(std::string("x"))), Poco::BadCastException);
}

// copy produces an independent value: changing the source afterwards leaves the copy's object
// named "o". asGeneric wraps a separate GenericXObject, not the stored instance.
TEST(ObjectReferenceTest, CopiesAreDeep) {
    AttributeXObject source(1, "ref", std::make_unique<AttributeValueXObject>(object("o", 1)));
    const std::unique_ptr<AttributeBase> copy = source.copy(2);
    source.setValue(object("changed", 1));
    const auto& copied = dynamic_cast<const AttributeValueXObject&>(*copy->getValueBase());
    EXPECT_EQ(copied.getObject().getName(), "o");

    const AttributeValueXObject value(object("v", 1));
    const Poco::Dynamic::Var generic = value.asGeneric();
    EXPECT_EQ(generic.type(), typeid(GenericXObject));
    EXPECT_EQ(generic.extract<GenericXObject>().getName(), "v");
    EXPECT_NE(&generic.extract<GenericXObject>(), &value.getObject());
}

// The first setValue creates the value; later calls assign into that same value object rather than
// replacing the pointer.
TEST(ObjectReferenceTest, ObjectAttributeSetValueCreatesOrReplaces) {
    AttributeXObject attribute(1, "ref");
    attribute.setValue(object("first", 1));
    const AttributeValueBase* created = attribute.getValueBase();
    ASSERT_NE(created, nullptr);
    attribute.setValue(object("second", 2));
    EXPECT_EQ(attribute.getValueBase(), created);
    EXPECT_EQ(attribute.getValue()->getObject().getName(), "second");
    EXPECT_EQ(attribute.getValue()->getObject().getId(), uuid(2));
}

// A reference holds three attributes (id, name, uri). One extra attribute makes four, which marks
// a full object.
TEST(ObjectReferenceTest, SizeTellsReferencesFromFullObjects) {
    GenericXObject full = object("f", 1);
    full.container().setValue("extra", AttributeValueInteger(1L));
    EXPECT_EQ(AttributeValueXObject(object("r", 1)).size(), 3u);
    EXPECT_EQ(AttributeValueXObject(full).size(), 4u);

    // Resolving a reference in place through the array's element pointers.
    AttributeValueXObjectArray array(std::vector<AttributeValueXObject>{AttributeValueXObject(object("r", 1))});
    for (AttributeValueBase* element : array.getValueArray()) {
        auto* reference = dynamic_cast<AttributeValueXObject*>(element);
        ASSERT_NE(reference, nullptr);
        // A size of 3 or less marks an unresolved reference. assignObject swaps in the full
        // object, which changes the array itself, as the size of 4 read back shows.
        if (reference->size() <= 3) reference->assignObject(full);
    }
    EXPECT_EQ(array.getValue()[0].size(), 4u);
}

// setValue accepts only another object value. Any other class returns false and leaves the held
// object unchanged.
TEST(ObjectReferenceTest, SetValueTakesOverAnotherObjectValue) {
    AttributeValueXObject value(object("old", 1));
    EXPECT_TRUE(value.setValue(AttributeValueXObject(object("new", 2))));
    EXPECT_EQ(value.getObject().getName(), "new");
    EXPECT_FALSE(value.setValue(AttributeValueString(std::string("x"))));
    EXPECT_EQ(value.getObject().getName(), "new");
}

}  // namespace
