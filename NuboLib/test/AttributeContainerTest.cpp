/*
 * Tests AttributeContainer, the map from attribute names to typed attributes kept under one parent
 * object id. The tests cover typed reads and writes, setAttribute by reference and by shared
 * pointer, construction from a map holding null or foreign entries, deep copies, JSON output at
 * several expansion levels, and entries emptied behind the container's back. The attribute helper
 * builds a shared attribute of value class V from a plain value. messageOf turns a Poco exception
 * into "name: message" text, so tests can compare whole error messages.
 */
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <Poco/Exception.h>
#include <gtest/gtest.h>

#include "CaptureChannel.h"
#include "Nubo/Data/AttributeContainer.h"
#include "Nubo/Data/AttributeValue.h"
#include "Nubo/Data/AttributeValueArray.h"
#include "Nubo/Data/AttributeValueObject.h"
#include "TestObjects.h"

namespace {

using namespace Nubo::Data;
using nubo_test::jsonOf;
using nubo_test::object;
using nubo_test::uuid;
using testing_support::ScopedCapture;

template <class V, class T>
Poco::SharedPtr<AttributeBase> attribute(long parent, const std::string& name, T value) {
    return Poco::SharedPtr<AttributeBase>(new Attribute<V>(parent, name, std::make_unique<V>(std::move(value))));
}

std::string messageOf(const std::function<void()>& action) {
    // Only Poco exceptions are caught; any other exception escapes and fails the test.
    try {
        action();
    } catch (const Poco::Exception& e) {
        return e.name() + std::string(": ") + e.message();
    }
    return "no exception";
}

TEST(AttributeContainerTest, TypedReadErrors) {
    AttributeContainer container(1);
    container.setValue("name", AttributeValueString(std::string("n")));
    EXPECT_EQ(container.getValue<AttributeValueString>("name").getValue(), "n");
    // A missing name gives a null attribute and a null value pointer, while the typed getter
    // throws.
    EXPECT_TRUE(container.getAttribute("missing").isNull());
    EXPECT_EQ(container.getValue("missing"), nullptr);
    EXPECT_EQ(messageOf([&] { container.getValue<AttributeValueString>("missing"); }),
              "Invalid access: Attribute missing is not set");
    EXPECT_EQ(messageOf([&] { container.getValue<AttributeValueInteger>("name"); }),
              "Invalid access: Invalid type for attribute name in AttributeContainer");
}

TEST(AttributeContainerTest, TypedWriteKeepsTheAttributeObjectAndRefusesAnotherType) {
    AttributeContainer container(4);
    container.setValue("name", AttributeValueString(std::string("old")));
    const Poco::SharedPtr<AttributeBase> shared = container.getAttribute("name");
    EXPECT_EQ(shared->parentObjectId(), 4);
    container.setValue("name", AttributeValueString(std::string("new")));
    // The earlier shared pointer sees the new value, so the typed write changed the stored value
    // in place instead of replacing the attribute.
    EXPECT_EQ(dynamic_cast<const AttributeValueString*>(shared->getValueBase())->getValue(), "new");

    // A write of another value class throws and leaves the old value in place.
    EXPECT_EQ(messageOf([&] { container.setValue("name", AttributeValueInteger(1L)); }),
              "Invalid access: Invalid type for attribute name in AttributeContainer");
    EXPECT_EQ(container.getValue<AttributeValueString>("name").getValue(), "new");
}

TEST(AttributeContainerTest, TypedWriteMovesOrCopiesAsPassed) {
    AttributeContainer container(1);
    AttributeValueStringArray list(std::vector<std::string>{"a", "b"});
    container.setValue("list", list);
    // Passing an lvalue copies, so the source keeps its two elements; passing an rvalue moves, so
    // the source is left empty.
    EXPECT_EQ(list.size(), 2u);
    container.setValue("list", std::move(list));
    EXPECT_EQ(list.size(), 0u);
    EXPECT_EQ(container.getValue<AttributeValueStringArray>("list").size(), 2u);
}

TEST(AttributeContainerTest, SetAttributeByReference) {
    ScopedCapture capture(6);
    AttributeContainer container(2);
    container.setValue("n", AttributeValueInteger(1L));
    const Poco::SharedPtr<AttributeBase> stored = container.getAttribute("n");

    // Same type: the stored attribute takes the value.
    const Attribute<AttributeValueInteger> same(9, "n", std::make_unique<AttributeValueInteger>(5L));
    EXPECT_TRUE(container.setAttribute(same));
    EXPECT_EQ(container.getAttribute("n").get(), stored.get());
    EXPECT_EQ(container.getValue<AttributeValueInteger>("n").getValue(), 5);

    // Another type: logged, refused.
    const Attribute<AttributeValueString> other(2, "n", std::make_unique<AttributeValueString>(std::string("x")));
    EXPECT_FALSE(container.setAttribute(other));
    // The conflict is logged once as an error, and the stored integer keeps 5.
    EXPECT_EQ(capture->count("Error: AttributeContainer::setAttribute - type conflict for attribute n"), 1u);
    EXPECT_EQ(container.getValue<AttributeValueInteger>("n").getValue(), 5);

    // New name: an independent copy for this container.
    const Attribute<AttributeValueString> fresh(9, "s", std::make_unique<AttributeValueString>(std::string("x")));
    EXPECT_TRUE(container.setAttribute(fresh));
    // A new name stores a copy re-parented to 2, with its own value object.
    EXPECT_EQ(container.getAttribute("s")->parentObjectId(), 2);
    EXPECT_NE(container.getAttribute("s")->getValueBase(), fresh.getValueBase());

    // No value: removes, also when there is nothing to remove.
    EXPECT_TRUE(container.setAttribute(Attribute<AttributeValueString>(2, "s")));
    EXPECT_FALSE(container.contains("s"));
    EXPECT_TRUE(container.setAttribute(Attribute<AttributeValueString>(2, "s")));
}

TEST(AttributeContainerTest, SetAttributeFillsAStoredAttributeWithoutValue) {
    AttributeContainer::AttributeMap map;
    map["n"] = Poco::SharedPtr<AttributeBase>(new Attribute<AttributeValueInteger>(3, "n"));
    AttributeContainer container(3, std::move(map));
    EXPECT_EQ(container.getValue("n"), nullptr);
    // setAttribute gives the stored value-less attribute the incoming value.
    EXPECT_TRUE(
        container.setAttribute(Attribute<AttributeValueInteger>(3, "n", std::make_unique<AttributeValueInteger>(4L))));
    EXPECT_EQ(container.getValue<AttributeValueInteger>("n").getValue(), 4);
}

TEST(AttributeContainerTest, SetAttributeBySharedPointer) {
    AttributeContainer container(2);
    Poco::SharedPtr<AttributeBase> own = attribute<AttributeValueInteger>(2, "own", 1L);
    AttributeBase* const ownRaw = own.get();
    // The parent id matches the container, so the very object is stored and the moved-from pointer
    // is null.
    EXPECT_TRUE(container.setAttribute(std::move(own)));
    EXPECT_TRUE(own.isNull());
    EXPECT_EQ(container.getAttribute("own").get(), ownRaw);

    Poco::SharedPtr<AttributeBase> foreign = attribute<AttributeValueInteger>(7, "foreign", 2L);
    AttributeBase* const foreignRaw = foreign.get();
    // A foreign parent id makes the container store a re-parented copy; the argument is still
    // consumed.
    EXPECT_TRUE(container.setAttribute(std::move(foreign)));
    EXPECT_TRUE(foreign.isNull());
    EXPECT_NE(container.getAttribute("foreign").get(), foreignRaw);
    EXPECT_EQ(container.getAttribute("foreign")->parentObjectId(), 2);

    Poco::SharedPtr<AttributeBase> conflicting = attribute<AttributeValueString>(2, "own", std::string("x"));
    // A type conflict gives false and leaves the argument unmoved.
    EXPECT_FALSE(container.setAttribute(std::move(conflicting)));
    EXPECT_FALSE(conflicting.isNull());

    EXPECT_FALSE(container.setAttribute(Poco::SharedPtr<AttributeBase>()));
}

TEST(AttributeContainerTest, ConstructionFromAMapRepairsIt) {
    ScopedCapture capture(6);
    AttributeContainer::AttributeMap map;
    map["a"] = Poco::SharedPtr<AttributeBase>();
    map["b"] = Poco::SharedPtr<AttributeBase>();
    map["c"] = attribute<AttributeValueInteger>(5, "c", 1L);
    const Poco::SharedPtr<AttributeBase> foreign = attribute<AttributeValueInteger>(6, "d", 2L);
    map["d"] = foreign;
    // The null entries a and b are dropped, c keeps its object, and d is replaced by a copy under
    // parent 5, leaving the caller's attribute on parent 6.
    const AttributeContainer container(5, std::move(map));
    EXPECT_TRUE(map.empty());
    EXPECT_EQ(container.size(), 2u);
    EXPECT_FALSE(container.contains("a"));
    EXPECT_FALSE(container.contains("b"));
    EXPECT_NE(container.getAttribute("d").get(), foreign.get());
    EXPECT_EQ(container.getAttribute("d")->parentObjectId(), 5);
    EXPECT_EQ(foreign->parentObjectId(), 6);
    EXPECT_EQ(capture->count("Warning: AttributeContainer is initialized with Attribute 'd' of an unrelated XObject. "
                             "Attribute is copied and fixed"),
              1u);
    // Only d triggers the warning; the dropped null entries log nothing that mentions an unrelated
    // object.
    EXPECT_EQ(capture->count("unrelated XObject"), 1u);
}

TEST(AttributeContainerTest, ConstructionFailsOnAForeignAttributeWithoutValue) {
    AttributeContainer::AttributeMap map;
    map["x"] = Poco::SharedPtr<AttributeBase>(new Attribute<AttributeValueInteger>(9, "x"));
    // A foreign attribute must be copied, and copying one without a value throws.
    EXPECT_THROW(AttributeContainer(1, std::move(map)), Poco::InvalidAccessException);
}

TEST(AttributeContainerTest, DeepCopyIsIndependent) {
    AttributeContainer source(1);
    source.setValue("n", AttributeValueInteger(1L));
    // The copy keeps its own values: changing the source afterwards leaves it at 1.
    const AttributeContainer copy = AttributeContainer::deepCopy(source);
    source.setValue("n", AttributeValueInteger(2L));
    EXPECT_EQ(copy.getValue<AttributeValueInteger>("n").getValue(), 1);
    EXPECT_EQ(copy.parent(), 1);

    // The map overload re-parents the copies to the given id, here 3.
    const AttributeContainer other = AttributeContainer::deepCopy(3, source.getAttributes());
    EXPECT_EQ(other.getAttribute("n")->parentObjectId(), 3);

    AttributeContainer::AttributeMap withHole;
    withHole["x"] = Poco::SharedPtr<AttributeBase>();
    // Unlike construction, which drops null entries, deepCopy throws on one.
    EXPECT_THROW(AttributeContainer::deepCopy(1, withHole), Poco::NullPointerException);
}

// Builds object 1 with id, name, uri and size, a reference to an inner object built with 2 that
// itself references one built with 3, and an attribute with no value.
AttributeContainer withReference() {
    GenericXObject inner = object("inner", 2);
    inner.container().setValue("deep", AttributeValueXObject(object("deepest", 3)));
    AttributeContainer container(1);
    container.setValue("id", AttributeValueUUID(uuid(1)));
    container.setValue("name", AttributeValueString(std::string("outer")));
    container.setValue("uri", AttributeValueURI(Poco::URI("/Svc/res/" + uuid(1).toString())));
    container.setValue("size", AttributeValueInteger(7L));
    container.setValue("ref", AttributeValueXObject(inner));
    container.setAttribute(Attribute<AttributeValueString>(1, "unset"));
    return container;
}

// Expected JSON fragments; keys appear in name order, and each uuid(n) text ends in n.
const std::string kOuterRef = R"("id":"6ba7b810-9dad-11d1-80b4-000000000001","name":"outer")";
const std::string kInnerRef =
    R"({"id":"6ba7b810-9dad-11d1-80b4-000000000002","name":"inner","uri":"/Svc/res/6ba7b810-9dad-11d1-80b4-000000000002"})";
const std::string kDeepestRef =
    R"({"id":"6ba7b810-9dad-11d1-80b4-000000000003","name":"deepest","uri":"/Svc/res/6ba7b810-9dad-11d1-80b4-000000000003"})";
const std::string kOuterUri = R"("uri":"/Svc/res/6ba7b810-9dad-11d1-80b4-000000000001")";

TEST(AttributeContainerTest, JsonAtExpansionLevels) {
    const AttributeContainer container = withReference();
    const std::string innerFull =
        R"({"deep":)" + kDeepestRef +
        R"(,"id":"6ba7b810-9dad-11d1-80b4-000000000002","name":"inner","uri":"/Svc/res/6ba7b810-9dad-11d1-80b4-000000000002"})";
    struct Case {
        int level;
        std::string json;
    };
    // Level -1 gives only id, name and uri. Level 0 adds the other set attributes, with references
    // in their id-name-uri form. Level 1 expands ref fully, while its own reference deep stays
    // short. The value-less unset attribute never appears.
    const std::vector<Case> cases = {
        {-1, "{" + kOuterRef + "," + kOuterUri + "}"},
        {0, "{" + kOuterRef + R"(,"ref":)" + kInnerRef + R"(,"size":7,)" + kOuterUri + "}"},
        {1, "{" + kOuterRef + R"(,"ref":)" + innerFull + R"(,"size":7,)" + kOuterUri + "}"},
    };
    for (const auto& c : cases) EXPECT_EQ(jsonOf(container.toJSON(c.level)), c.json) << "level " << c.level;
}

TEST(AttributeContainerTest, JsonByFieldsExpandsOnlyListedReferences) {
    const AttributeContainer container = withReference();
    // An empty field list matches level 0; listing ref expands it, while deep inside it stays in
    // short form.
    EXPECT_EQ(jsonOf(container.toJSON(std::vector<std::string>())),
              "{" + kOuterRef + R"(,"ref":)" + kInnerRef + R"(,"size":7,)" + kOuterUri + "}");
    const std::string expanded = jsonOf(container.toJSON(std::vector<std::string>{"ref"}));
    EXPECT_NE(expanded.find(R"("deep":)" + kDeepestRef), std::string::npos) << expanded;
    EXPECT_NE(expanded.find(R"("size":7)"), std::string::npos) << expanded;
}

TEST(AttributeContainerTest, ReferenceFormNeedsTheIdentityAttributes) {
    AttributeContainer container(1);
    container.setValue("id", AttributeValueUUID(uuid(1)));
    container.setValue("name", AttributeValueString(std::string("n")));
    // The short form needs uri and needs it to hold a URI value; a text attribute of that name
    // fails the typed read.
    EXPECT_EQ(messageOf([&] { container.toJSON(-1); }), "Invalid access: Attribute uri is not set");
    container.setValue("uri", AttributeValueString(std::string("/not/a/uri/value")));
    EXPECT_EQ(messageOf([&] { container.toJSON(-1); }),
              "Invalid access: Invalid type for attribute uri in AttributeContainer");
}

TEST(AttributeContainerTest, EmptyEntriesAreReported) {
    AttributeContainer container(1);
    container.setValue("x", AttributeValueInteger(1L));
    // Resets the stored pointer directly through the iterator, leaving a name with a null
    // attribute.
    container.begin()->second.reset();
    EXPECT_TRUE(container.contains("x"));
    // contains still reports the name, while reads and both JSON forms treat the null entry as an
    // error.
    EXPECT_THROW(container.getValue("x"), Poco::NullPointerException);
    EXPECT_THROW(container.toJSON(0), Poco::BugcheckException);
    EXPECT_THROW(container.toJSON(std::vector<std::string>()), Poco::BugcheckException);
    // A typed write fills the empty entry.
    container.setValue("x", AttributeValueInteger(2L));
    EXPECT_EQ(container.getValue<AttributeValueInteger>("x").getValue(), 2);
}

}  // namespace
