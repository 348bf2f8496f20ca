/*
 * Tests the UUID wrapper, generated object ids and the copying of XObjects. The UUID wrapper keeps
 * the text it was given, but compares by the parsed value. copyFrom gives the target value objects
 * of its own, including its own array list, while the copy constructor shares the source's value
 * objects. swap exchanges the id, the element and the values.
 */
#include <gtest/gtest.h>

#include <Poco/Exception.h>

#include "JSONDataCache/DBData/Service.h"
#include "JSONDataCache/DBData/XObject.h"

using namespace Nubo::DBData;
using Poco::Dynamic::Var;

namespace {

const std::string UPPER = "3F2B8C1E-5D4A-4E6B-9C7D-1A2B3C4D5E6F";

// Text given in upper case stays upper case, while a Poco::UUID prints in lower case, yet both
// hold the same value.
TEST(UUIDTest, KeepsTheGivenTextAndComparesByValue) {
    UUID fromText(UPPER);
    UUID fromValue(Poco::UUID(Poco::toLower(UPPER)));
    EXPECT_EQ(UPPER, fromText.toString());
    EXPECT_EQ(Poco::toLower(UPPER), fromValue.toString());
    EXPECT_EQ(fromText.get(), fromValue.get());

    // Text that is not a UUID is refused, and the previous value stays.
    EXPECT_FALSE(fromText.assign(std::string("no uuid")));
    EXPECT_EQ(UPPER, fromText.toString());
    // An empty string is accepted and empties the UUID.
    EXPECT_TRUE(fromText.assign(std::string()));
    EXPECT_TRUE(fromText.isEmpty());
    EXPECT_EQ("", fromText.toString());
    EXPECT_THROW(UUID(std::string("zz")), Poco::SyntaxException);
}

TEST(XObjectBaseTest, GeneratedIdsAreRandomVersion4) {
    XObjectBase a, b;
    a.generateId();
    b.generateId();
    EXPECT_NE(a.getId().get(), b.getId().get());
    EXPECT_EQ(Poco::UUID::UUID_RANDOM, a.getId().get().version());
    EXPECT_EQ(a.getId().get().toString(), a.getUUID());
}

class XObjectTest : public ::testing::Test {
protected:
    XObjectTest() : resource(service), element(new Element(resource)) {}

    // Builds an Integer attribute value for the given parent id, attribute name and database id.
    Poco::SharedPtr<AttributeValue> value(long parent, const std::string& name, long id, bool isArray = false) {
        return new AttributeValue(parent, new Attribute(name, Integer, isArray), id);
    }

    Service service;
    Resource resource;
    Poco::SharedPtr<Element> element;
};

TEST_F(XObjectTest, CopyFromMakesIndependentValues) {
    XObject source(element);
    source.setDBID(5);
    source.setName("n");
    source.setUUID(UUID(UPPER));
    auto scalar = value(5, "s", 1);
    scalar->setValue(Var(3L), false);
    auto array = value(5, "list", 2, true);
    array->setValue(Var(ValueListPtr(new ValueList{Var(1L)})), false);
    // The null entry is skipped by copyFrom, so the copy holds two values.
    source.setAttributeValues({scalar, nullptr, array});

    XObject target(element);
    target.setDBID(9);
    target.copyFrom(source, true);
    // copyFrom overwrites the target's database id of 9 with the source's 5.
    EXPECT_EQ(5, target.getDBID());  // copied over an id already set
    EXPECT_EQ(UPPER, target.getUUID());
    ASSERT_EQ(2u, target.getAttributeValues().size());
    EXPECT_NE(scalar.get(), target.getValue("s").get());
    EXPECT_EQ(5, target.getValue("list")->getParent());
    EXPECT_EQ(2, target.getValue("list")->getDBID());

    // Changing the copy's array in place must not reach the source.
    EXPECT_TRUE(target.getValue("list")->appendArrayValue(Var(2L), true));
    EXPECT_EQ(1u, array->getValue().extract<ValueListPtr>()->size());
    EXPECT_TRUE(array->appendArrayValue(Var(7L), true));
    EXPECT_EQ(2u, target.getValue("list")->getValue().extract<ValueListPtr>()->size());

    XObject empty(element);
    // With false as the second argument, the values are copied without their contents.
    empty.copyFrom(source, false);
    ASSERT_EQ(2u, empty.getAttributeValues().size());
    for (const auto& copied : empty.getAttributeValues()) EXPECT_TRUE(copied->getValue().isEmpty());
}

TEST_F(XObjectTest, ValuesByNameAndSwap) {
    XObject object(element);
    auto first = value(1, "a", 1);
    auto second = value(1, "a", 2);
    first->setValue(Var(1L), false);
    second->setValue(Var(2L), false);
    object.setAttributeValues({first, second});
    // With two values named "a", getValue returns the first.
    EXPECT_EQ(first.get(), object.getValue("a").get());
    EXPECT_TRUE(object.getValue("b").isNull());
    // removeValue empties the contents of every value with that name, but keeps them in the list.
    object.removeValue("a");
    EXPECT_EQ(2u, object.getAttributeValues().size());
    EXPECT_TRUE(first->getValue().isEmpty());
    EXPECT_TRUE(second->getValue().isEmpty());

    XObject copy(object);  // shares the value objects
    EXPECT_EQ(first.get(), copy.getAttributeValues()[0].get());

    XObject other(nullptr);
    other.setDBID(3);
    other.setName("other");
    // The null element and id 3 move into object, and the element and both values move into other.
    object.swap(other);
    EXPECT_EQ(3, object.getDBID());
    EXPECT_TRUE(object.getElement().isNull());
    EXPECT_EQ(2u, other.getAttributeValues().size());
    EXPECT_EQ(element.get(), other.getElement().get());
}

}  // namespace
