/*
 * Tests NuboDataConverter, which turns stored AttributeValue records into typed Data attributes,
 * reads references from JSON, stored UUID text or URIs, and converts whole XObjects into
 * GenericXObject. The helpers wrap a value in an AttributeValue over a fresh Attribute. They then
 * downcast the converted attribute's value to check which concrete type the converter picked. A
 * fixture builds XObjects with id, name, uri, count and an empty member, each under a new DB id,
 * so that references between them can be checked. Each case asserts either the converted values, a
 * null result, or the exception type.
 */
#include <gtest/gtest.h>

#include <Poco/Exception.h>
#include <Poco/JSON/Object.h>

#include "JSONDataCache/DBData/NuboDataConverter.h"
#include "JSONDataCache/DBData/Service.h"

using namespace Nubo::DBData;
using Poco::Dynamic::Var;
namespace D = Nubo::Data;

namespace {

const std::string UUID_TEXT = "3f2b8c1e-5d4a-4e6b-9c7d-1a2b3c4d5e6f";
const std::string REF_UUID = "9a8b7c6d-5e4f-4a3b-8c2d-1e0f9a8b7c6d";

AttributeValue stored(const std::string& name, AttributeType type, const Var& value, bool isArray = false) {
    AttributeValue made(1, new Attribute(name, type, isArray), 1);
    made.setValue(value, false);
    return made;
}

template <class V>
const V* valueOf(const std::unique_ptr<D::AttributeBase>& attribute) {
    // This gives null both when conversion produced no attribute and when the value is of another
    // type, so ASSERT_NE(nullptr) checks which kind was chosen.
    return attribute ? dynamic_cast<const V*>(attribute->getValueBase()) : nullptr;
}

TEST(NuboDataConverterTest, SingleValuesByType) {
    // The text "42" stored under Integer is parsed to 42. The parent object id 7 comes from the
    // first argument, not from the AttributeValue.
    auto integer = NuboDataConverter::createAttribute(7, stored("n", Integer, Var("42")));
    ASSERT_NE(nullptr, valueOf<D::AttributeValueInteger>(integer));
    EXPECT_EQ(42, valueOf<D::AttributeValueInteger>(integer)->getValue());
    EXPECT_EQ(7, integer->parentObjectId());
    EXPECT_EQ("n", integer->getName());

    auto label = NuboDataConverter::createAttribute(7, stored("label", String, Var(7)));
    ASSERT_NE(nullptr, valueOf<D::AttributeValueString>(label));
    EXPECT_EQ("7", valueOf<D::AttributeValueString>(label)->getValue());
    // The type of a String attribute follows its content. UUID text gives a UUID value, a path
    // ending in a UUID gives a URI value, and the number 7 becomes the text "7".
    auto id = NuboDataConverter::createAttribute(7, stored("id", String, Var(UUID_TEXT)));
    ASSERT_NE(nullptr, valueOf<D::AttributeValueUUID>(id));
    auto uri = NuboDataConverter::createAttribute(7, stored("uri", String, Var("/a/b/" + UUID_TEXT)));
    ASSERT_NE(nullptr, (valueOf<D::AttributeValueStringable<Poco::URI>>(uri)));
    auto flag = NuboDataConverter::createAttribute(7, stored("f", Boolean, Var(true)));
    EXPECT_TRUE(valueOf<D::AttributeValueBoolean>(flag)->getValue());

    const struct {
        const char* what;
        AttributeValue value;
    } nulls[] = {
        {"text that is no integer", stored("n", Integer, Var("abc"))},
        {"id holding a number", stored("id", String, Var(5))},
        {"negative unsigned", stored("u", IntegerUnsigned, Var(-1L))},
        {"empty value", stored("n", Integer, Var())},
        {"unknown type", stored("x", static_cast<AttributeType>(8), Var(1))},
    };
    // Each bad single value yields null rather than an exception, unlike a bad array element
    // below. The cast to 8 gives a type the converter has no case for.
    for (const auto& c : nulls) EXPECT_EQ(nullptr, NuboDataConverter::createAttribute(1, c.value)) << c.what;
}

TEST(NuboDataConverterTest, ArraysConvertEveryElementOrThrow) {
    auto list = NuboDataConverter::createAttribute(
        1, stored("l", Integer, Var(ValueListPtr(new ValueList{Var(1L), Var("2")})), true));
    // Elements in mixed forms, a long and the text "2", all convert, so element 1 reads 2.
    const auto* array = valueOf<D::AttributeValueArray<D::AttributeValueInteger>>(list);
    ASSERT_NE(nullptr, array);
    ASSERT_EQ(2u, array->getValue().size());
    EXPECT_EQ(2, array->getValue()[1].getValue());
    // One unparsable element makes the whole array throw SyntaxException instead of returning
    // null.
    EXPECT_THROW(NuboDataConverter::createAttribute(
                     1, stored("l", Integer, Var(ValueListPtr(new ValueList{Var(1L), Var("x")})), true)),
                 Poco::SyntaxException);
}

TEST(NuboDataConverterTest, ReferencesInEveryForm) {
    const std::string path = "/Time/times/" + REF_UUID;
    Poco::JSON::Object::Ptr json(new Poco::JSON::Object);
    json->set("uri", path);
    json->set("name", "ref");
    // From JSON, the id is the UUID at the end of "uri", and id() stays -1 because no database id
    // is given.
    const D::GenericXObject fromJson = NuboDataConverter::extractValue<D::GenericXObject>(Var(json));
    EXPECT_EQ("ref", fromJson.getName());
    EXPECT_EQ(REF_UUID, fromJson.getId().toString());
    EXPECT_EQ(-1, fromJson.id());

    // The store keeps a reference as the bare UUID text of the object.
    const D::GenericXObject fromStored = NuboDataConverter::extractValue<D::GenericXObject>(Var(REF_UUID));
    EXPECT_EQ(REF_UUID, fromStored.getId().toString());
    EXPECT_EQ("", fromStored.getName());

    EXPECT_EQ(REF_UUID, NuboDataConverter::extractValue<D::GenericXObject>(Var(Poco::URI(path))).getId().toString());
    // An empty Var throws InvalidArgumentException, a null XObject pointer throws
    // NullPointerException, and a path with no UUID after it throws RuntimeException.
    EXPECT_THROW(NuboDataConverter::extractValue<D::GenericXObject>(Var()), Poco::InvalidArgumentException);
    EXPECT_THROW(NuboDataConverter::extractValue<D::GenericXObject>(Var(Poco::SharedPtr<XObject>())),
                 Poco::NullPointerException);
    EXPECT_THROW(NuboDataConverter::extractValue<D::GenericXObject>(Var("/Time/times/")), Poco::RuntimeException);
}

class ObjectConversionTest : public ::testing::Test {
protected:
    // Members are initialised in declaration order, so service exists before resource is built
    // over it, and resource before element.
    ObjectConversionTest() : resource(service), element(new Element(resource)) {}

    Poco::SharedPtr<XObject> object(const std::string& uuid, const std::string& uri) {
        Poco::SharedPtr<XObject> made(new XObject(element));
        // The pre-increment gives each object a distinct DB id starting at 1, and its attribute
        // values below carry that same id as their parent.
        made->setDBID(++lastId);
        made->setUUID(UUID(uuid));
        made->setName("object");
        auto add = [&](const std::string& name, AttributeType type, const Var& value) {
            Poco::SharedPtr<AttributeValue> v(new AttributeValue(lastId, new Attribute(name, type, false), 1));
            v->setValue(value, false);
            made->getAttributeValues().push_back(v);
        };
        add("id", String, Var(uuid));
        add("name", String, Var("shown"));
        add("uri", String, Var(uri));
        add("count", Integer, Var(3L));
        // An empty Var is left out of the generic object, so hasValue("nothing") is false.
        add("nothing", Integer, Var());
        return made;
    }

    Service service;
    Resource resource;
    Poco::SharedPtr<Element> element;
    long lastId = 0;
};

TEST_F(ObjectConversionTest, ObjectWithValuesAndReferences) {
    Poco::SharedPtr<XObject> referenced = object(REF_UUID, "/Time/times/" + REF_UUID);
    Poco::SharedPtr<XObject> main = object(UUID_TEXT, "/Time/times/" + UUID_TEXT);
    // The value holds the referenced XObject itself, and conversion keeps its DB id and UUID in
    // the held GenericXObject.
    Poco::SharedPtr<AttributeValue> ref(new AttributeValue(main->getDBID(), new Attribute("ref", ObjectRef, false), 9));
    ref->setValue(Var(referenced), false);
    main->getAttributeValues().push_back(ref);

    const D::GenericXObject generic = NuboDataConverter::createXObjectGeneric(*main);
    // The name comes from the "name" attribute, "shown", not from setName("object").
    EXPECT_EQ("shown", generic.getName());
    EXPECT_EQ(main->getDBID(), generic.id());
    EXPECT_TRUE(generic.hasValue("count"));
    EXPECT_FALSE(generic.hasValue("nothing"));
    const auto& held = generic.container().getValue<D::AttributeValueXObject>("ref").getObject();
    EXPECT_EQ(referenced->getDBID(), held.id());
    EXPECT_EQ(REF_UUID, held.getId().toString());
}

TEST_F(ObjectConversionTest, MismatchesAndBadValuesFail) {
    const struct {
        const char* what;
        Poco::SharedPtr<XObject> object;
    } cases[] = {
        {"other uuid in uri", object(UUID_TEXT, "/Time/times/" + REF_UUID)},
        {"upper-case uuid in uri", object(UUID_TEXT, "/Time/times/" + Poco::toUpper(UUID_TEXT))},
    };
    // The UUID at the end of uri must match the id attribute exactly. An upper-cased copy of the
    // same UUID also fails.
    for (const auto& c : cases) {
        EXPECT_THROW(NuboDataConverter::createXObjectGeneric(*c.object), Poco::DataException) << c.what;
    }
    Poco::SharedPtr<XObject> bad = object(UUID_TEXT, "/Time/times/" + UUID_TEXT);
    // Unparsable text under count fails the whole conversion, with a message that names the
    // attribute.
    bad->getValue("count")->setValue(Var("abc"), false);
    try {
        NuboDataConverter::createXObjectGeneric(*bad);
        FAIL() << "no exception";
    } catch (const Poco::DataException& e) {
        EXPECT_EQ("Failed to convert XObject attribute count", e.message());
    }
}

}  // namespace
