/*
 * Tests single attributes. A copy gets the new parent id, the same name and an equal but separate
 * value, and copying a value-less attribute throws. Type and kind flags come from the value class
 * even without a value, and array copies are deep.
 */
#include <memory>
#include <string>

#include <Poco/Exception.h>
#include <gtest/gtest.h>

#include "Nubo/Data/Attribute.h"
#include "Nubo/Data/AttributeValue.h"
#include "Nubo/Data/AttributeValueArray.h"
#include "Nubo/Data/AttributeValueObject.h"
#include "TestObjects.h"

namespace {

using namespace Nubo::Data;

TEST(AttributeTest, CopyBelongsToTheNewParentAndHasAnEqualValue) {
    const Attribute<AttributeValueInteger> source(3, "count", std::make_unique<AttributeValueInteger>(12L));
    // Compare 0 means the values are equal; the pointers differ, so the copy does not share the
    // value.
    const std::unique_ptr<AttributeBase> copy = source.copy(8);
    EXPECT_EQ(copy->parentObjectId(), 8);
    EXPECT_EQ(source.parentObjectId(), 3);
    EXPECT_EQ(copy->getName(), "count");
    ASSERT_NE(copy->getValueBase(), nullptr);
    EXPECT_NE(copy->getValueBase(), source.getValueBase());
    EXPECT_EQ(copy->getValueBase()->compare(*source.getValueBase()), 0);
}

TEST(AttributeTest, CopyWithoutValueThrowsNamingTheAttribute) {
    const Attribute<AttributeValueString> status(1, "status");
    try {
        status.copy(1);
        FAIL() << "no exception";
    } catch (const Poco::InvalidAccessException& e) {
        EXPECT_EQ(e.message(), "attribute status is not set");
    }
}

TEST(AttributeTest, KindsAreKnownWithoutAValue) {
    // No value is given, so getValueBase is null, yet the kind questions still answer.
    const Attribute<AttributeValueArray<AttributeValueInteger>> numbers(1, "numbers");
    EXPECT_EQ(numbers.getValueBase(), nullptr);
    EXPECT_TRUE(numbers.isArray());
    EXPECT_FALSE(numbers.isXObjReference());
    // type() reports the underlying C++ type: an integer array reports a vector of
    // AttributeValueInteger, and a reference reports GenericXObject.
    EXPECT_EQ(numbers.type(), typeid(std::vector<AttributeValueInteger>));

    const AttributeXObject reference(1, "ref");
    EXPECT_TRUE(reference.isXObjReference());
    EXPECT_FALSE(reference.isArray());
    EXPECT_EQ(reference.type(), typeid(GenericXObject));

    const AttributeXObjectArray references(1, "refs");
    EXPECT_TRUE(references.isXObjReference());
    EXPECT_TRUE(references.isArray());
    EXPECT_EQ(references.type(), typeid(std::vector<AttributeValueXObject>));
}

TEST(AttributeTest, ArrayCopyIsIndependent) {
    Attribute<AttributeValueStringArray> source(
        1, "tags", std::make_unique<AttributeValueStringArray>(std::vector<std::string>{"a", "b"}));
    const std::unique_ptr<AttributeBase> copy = source.copy(1);
    // Replacing the source's value afterwards leaves the copy with its two elements.
    source.getMutableValueBase()->setValue(AttributeValueStringArray(std::vector<std::string>{"c"}));
    const auto& copied = dynamic_cast<const AttributeValueStringArray&>(*copy->getValueBase());
    ASSERT_EQ(copied.size(), 2u);
    EXPECT_EQ(copied.getValue()[1].getValue(), "b");
}

}  // namespace
