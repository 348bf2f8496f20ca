/*
 * Exercises the schema classes through table-driven and direct checks. It covers the rules
 * Endpoint applies to POST, GET and DELETE, how a Service keeps its resources and a Resource its
 * element, and how an Element rebuilds its per-attribute indexes and tracks its XObjects by
 * database id and UUID. Small helpers build single-purpose endpoints, so each case lists only what
 * it tests. ScopedCapture gathers log output so that the warnings the code emits can be counted.
 */
#include <gtest/gtest.h>

#include <Poco/Exception.h>

#include "CaptureChannel.h"
#include "JSONDataCache/DBData/AttributeIndex.h"
#include "JSONDataCache/DBData/Service.h"
#include "JSONDataCache/DBData/XObject.h"

using namespace Nubo::DBData;
using testing_support::ScopedCapture;

namespace {

// Every test attribute is a String, and only the name and array flag vary; the array flag is what
// makes the index test below get an ArrayValue index.
Poco::SharedPtr<Attribute> attr(const std::string& name, bool isArray = false) {
    return new Attribute(name, String, isArray);
}

// An empty name leaves the endpoint without an attribute, which the cases below treat as the
// global endpoint; for example "global first" lets the unlisted name x through.
Endpoint post(const std::string& name, bool required = false) {
    Endpoint endpoint;
    endpoint.setPost(true);
    endpoint.setRequired(required);
    if (!name.empty()) endpoint.setAttribute(attr(name));
    return endpoint;
}

// Sets only the delete flag, so checkPostAllowed must skip it, as "non-post endpoints ignored"
// checks.
Endpoint remove(const std::string& name) {
    Endpoint endpoint;
    endpoint.setDelete(true);
    if (!name.empty()) endpoint.setAttribute(attr(name));
    return endpoint;
}

Endpoint get(const std::string& name) {
    Endpoint endpoint;
    endpoint.setGet(true);
    if (!name.empty()) endpoint.setAttribute(attr(name));
    return endpoint;
}

TEST(EndpointTest, PostPermission) {
    // Captures at level 7, above the application's 6, so the denial warnings counted after the
    // loop are recorded.
    ScopedCapture capture(7);
    // Required a plus optional b, shared by most cases below.
    const Endpoint::List requiredA{post("a", true), post("b")};
    const struct {
        const char* what;
        Endpoint::List endpoints;
        std::vector<std::string> names;
        bool allowed, missing, forbidden;
    } cases[] = {
        {"all allowed", requiredA, {"a", "b"}, true, false, false},
        {"required missing", requiredA, {"b"}, false, true, false},
        {"forbidden attribute", requiredA, {"a", "c"}, false, false, true},
        {"a name twice", requiredA, {"a", "a"}, false, false, true},
        {"no names", {post("a")}, {}, false, false, true},
        {"global first", {post(""), post("a", true)}, {"x"}, true, false, false},
        {"global after missing required", {post("a", true), post("")}, {"x"}, false, true, false},
        {"no endpoints", {}, {"a"}, false, false, false},
        // Two endpoints for one attribute must not cover a forbidden one.
        {"attribute counted once", {post("a"), post("a")}, {"a", "secret"}, false, false, true},
        {"non-post endpoints ignored", {remove("a"), get("a")}, {"a"}, false, false, true},
    };
    for (const auto& c : cases) {
        // Both flags start true, so each case proves checkPostAllowed writes false where false is
        // expected instead of leaving the input.
        bool missing = true, forbidden = true;
        EXPECT_EQ(c.allowed, Endpoint::checkPostAllowed(c.endpoints, c.names, missing, forbidden)) << c.what;
        EXPECT_EQ(c.missing, missing) << c.what;
        EXPECT_EQ(c.forbidden, forbidden) << c.what;
    }
    // Only "required missing" and "global after missing required" lack the required a; "no names"
    // uses a non-required a, and "global first" is allowed, so the warning appears exactly twice.
    EXPECT_EQ(2u, capture->count("Warning: Write operation denied! Missing attribute a"));

    // The overload taking a JSON object is expected to accept a body holding just the required a.
    Poco::JSON::Object body;
    body.set("a", 1);
    bool missing = false, forbidden = false;
    EXPECT_TRUE(Endpoint::checkPostAllowed(requiredA, body, missing, forbidden));
}

TEST(EndpointTest, GetAndDeletePermission) {
    // GET needs a global endpoint: an endpoint for attribute a alone is not enough, and an empty
    // list denies.
    EXPECT_TRUE(Endpoint::checkGetAllowed({get("a"), get("")}));
    EXPECT_FALSE(Endpoint::checkGetAllowed({get("a")}));
    EXPECT_FALSE(Endpoint::checkGetAllowed({}));

    const struct {
        const char* what;
        Endpoint::List endpoints;
        std::vector<std::string> names;
        bool allowed;
    } cases[] = {
        {"whole objects need a global endpoint", {remove("a")}, {}, false},
        {"whole objects", {remove("")}, {}, true},
        {"one attribute", {remove("a")}, {"a"}, true},
        {"attribute without endpoint", {remove("a")}, {"a", "b"}, false},
        {"attribute counted once", {remove("a"), remove("a")}, {"a", "b"}, false},
        {"global does not open attributes", {remove("")}, {"a"}, false},
        {"no endpoints", {}, {}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.allowed, Endpoint::checkDeleteAllowed(c.endpoints, c.names)) << c.what;
    }
}

// Service keeps the first resource of a given name and ignores a null one, so the description read
// back is "first"; a resource built for another service trips a bugcheck.
TEST(SchemaTest, ServiceResourceAndElementParents) {
    Service service;
    Service other;
    Poco::SharedPtr<Resource> first(new Resource(service));
    first->setName("r");
    first->setDescription("first");
    Poco::SharedPtr<Resource> second(new Resource(service));
    second->setName("r");
    service.addResource(first);
    service.addResource(second);
    service.addResource(nullptr);
    EXPECT_EQ("first", service.getResource("r")->getDescription());
    EXPECT_TRUE(service.getResource("x").isNull());
    Poco::SharedPtr<Resource> foreign(new Resource(other));
    EXPECT_THROW(service.addResource(foreign), Poco::BugcheckException);

    Poco::SharedPtr<Element> element(new Element(*first));
    first->setElement(element);
    // A null element leaves the current one in place, as the next check shows; an element built
    // for first cannot be attached to second.
    first->setElement(nullptr);
    EXPECT_EQ(element.get(), first->getElement().get());
    EXPECT_THROW(second->setElement(element), Poco::BugcheckException);

    Resource copy(other);
    copy.setName("own");
    // Assignment takes the element pointer but keeps the target's own name and parent service.
    copy = *first;
    EXPECT_EQ("own", copy.getName());
    EXPECT_EQ(&other, &copy.getService());
    EXPECT_EQ(element.get(), copy.getElement().get());

    std::vector<Poco::SharedPtr<std::string>> withHole{new std::string("a"), nullptr};
    service.setPrivileges(std::vector<std::string>{"p"});
    // The null entry makes setPrivileges throw, and the list set before survives unchanged.
    EXPECT_THROW(service.setPrivileges(withHole), Poco::NullPointerException);
    EXPECT_EQ(std::vector<std::string>{"p"}, service.getPrivileges());
}

TEST(SchemaTest, SetAttributesBuildsOneEmptyIndexPerAttribute) {
    Service service;
    Resource resource(service);
    Element element(resource);
    element.setAttributes(Element::AttributeMap{{"a", attr("a")}, {"list", attr("list", true)}, {"c", attr("c")}});
    // One index per attribute: the array attribute list gets an ArrayValue index, and plain a gets
    // a SimpleValue one.
    ASSERT_EQ(3u, element.getIndexes().size());
    EXPECT_NE(nullptr, dynamic_cast<const AttributeIndex<Index::ArrayValue>*>(element.getIndexes().at("list").get()));
    EXPECT_NE(nullptr, dynamic_cast<const AttributeIndex<Index::SimpleValue>*>(element.getIndexes().at("a").get()));
    const Poco::SharedPtr<Attribute> a = element.getAttributes().at("a");
    // Indexing value x for a's object makes exactly one match findable.
    EXPECT_TRUE(element.updateIndex(AttributeValue(1, a, 1), Poco::Dynamic::Var("x")));
    EXPECT_EQ(1u, element.getIndexes().at("a")->find(Poco::Dynamic::Var("x")).size());
    // Setting attributes again rebuilds the indexes from scratch, so a's entry for x is gone.
    element.setAttributes(Element::AttributeMap{{"a", attr("a")}});
    EXPECT_EQ(1u, element.getIndexes().size());
    EXPECT_TRUE(element.getIndexes().at("a")->find(Poco::Dynamic::Var("x")).empty());
    // An attribute no longer in the map cannot be indexed, so updateIndex answers false.
    EXPECT_FALSE(element.updateIndex(AttributeValue(1, attr("gone"), 1), Poco::Dynamic::Var("x")));
    // A null attribute in the map trips a bugcheck.
    EXPECT_THROW(element.setAttributes(Element::AttributeMap{{"a", nullptr}}), Poco::BugcheckException);
}

TEST(SchemaTest, ObjectIdentitiesOfAnElement) {
    ScopedCapture capture(7);
    Service service;
    Resource resource(service);
    Poco::SharedPtr<Element> element(new Element(resource));
    element->setName("e");
    // Listed in the order c, a, b, so that insertion order by id differs from UUID order.
    const char* texts[] = {"cccccccc-0000-4000-8000-000000000000", "aaaaaaaa-0000-4000-8000-000000000000",
                           "bbbbbbbb-0000-4000-8000-000000000000"};
    for (long id = 1; id <= 3; ++id) {
        XObject object(element);
        object.setDBID(id);
        object.setUUID(UUID(texts[id - 1]));
        EXPECT_TRUE(element->addXObject(object));
    }
    // getAllXObjectIds follows UUID order: id 2 (aaaa) first, then 3 (bbbb), then 1 (cccc).
    // getXObjectIds is ordered by id, so its first key is 1.
    EXPECT_EQ((std::vector<long>{2, 3, 1}), element->getAllXObjectIds());
    EXPECT_EQ(1, element->getXObjectIds().begin()->first);
    EXPECT_EQ(2, element->getXObjectId(std::string(texts[1])));
    // A well-formed but unknown UUID yields -1, while malformed text throws SyntaxException.
    EXPECT_EQ(-1, element->getXObjectId(std::string("dddddddd-0000-4000-8000-000000000000")));
    EXPECT_THROW(element->getXObjectId(std::string("no uuid")), Poco::SyntaxException);

    XObject noId(element);
    noId.setUUID(UUID("dddddddd-0000-4000-8000-000000000000"));
    // An object without a set database id is refused and logged with the element's name.
    EXPECT_FALSE(element->addXObject(noId));
    EXPECT_EQ(1u, capture->count("Unable to add XObject with invalid dbid to element e"));
    XObject sameUuid(element);
    sameUuid.setDBID(9);
    sameUuid.setUUID(UUID(texts[0]));
    // Reusing an existing UUID is refused even under the new id 9, and 9 is not recorded.
    EXPECT_FALSE(element->addXObject(sameUuid));
    EXPECT_FALSE(element->hasXObject(9));

    // Removing id 2 drops both its id and its UUID lookup; removing the unknown 42 changes
    // nothing, leaving two objects.
    element->removeXObject(2);
    element->removeXObject(42);
    EXPECT_FALSE(element->hasXObject(2));
    EXPECT_EQ(-1, element->getXObjectId(std::string(texts[1])));
    EXPECT_EQ(2u, element->getAllXObjectIds().size());
}

}  // namespace
