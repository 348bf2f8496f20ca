// The FactoryReset and Time descriptions, read back from a service database
// built over them, and the objects the mapper publishes written into it.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include <Poco/JSON/ParseHandler.h>
#include <Poco/JSON/Parser.h>

#include "TestTimes.h"
#include "hora/CommonDefinitions.h"
#include "hora/TimeNuBoMapper.h"
#include "JSONDataCache/DBData/HORACollection.h"
#include "JSONDataCache/JSONDataCache.h"

namespace Nubo {
namespace DBData {
namespace {

using Poco::Dynamic::Var;
using Poco::JSON::Object;

/// Parses keeping the members' order, so that the order can be checked.
Object::Ptr parseOrdered(const std::string& text) {
    // The true argument makes the handler keep each object's members in the order of the text.
    // Objects from a parser without it list their names sorted, so the order checks below would
    // tell nothing about the text.
    Poco::JSON::Parser parser(new Poco::JSON::ParseHandler(true));
    return parser.parse(text).extract<Object::Ptr>();
}

// Names come back in the object's own order: text order for objects from parseOrdered, sorted
// order for objects from a default parser.
std::vector<std::string> keys(const Object& object) {
    std::vector<std::string> names;
    object.getNames(names);
    return names;
}

class HORACollectionTest : public ::testing::Test {
protected:
    // initialise must run before getServices is read, since the database is built from that
    // service map; every test gets its own collection and database.
    HORACollectionTest() {
        collection.initialise();
        db.reset(new JSONDataCache::JSONDataCache(collection.getServices()));
    }

    Poco::SharedPtr<Element> element(const char* service, const char* resource) const {
        return db->selectElement(service, resource);
    }
    Poco::SharedPtr<Attribute> attribute(const char* service, const char* resource, const char* name) const {
        return element(service, resource)->getAttributes().at(name);
    }
    /// Whether the attribute's constraint takes the value.
    bool accepts(const char* service, const char* resource, const char* name, Var value) const {
        return attribute(service, resource, name)->checkAttributeValueContent(value, false);
    }

    HORACollection collection;
    std::unique_ptr<JSONDataCache::JSONDataCache> db;
};

// Service names come back in map order, so FactoryReset precedes Time. The identifiers are made
// anew for each collection, so no test may rely on a fixed UUID.
TEST_F(HORACollectionTest, TwoServicesRebuiltWithNewIdentifiers) {
    ASSERT_EQ((std::vector<std::string>{"FactoryReset", "Time"}), [&] {
        std::vector<std::string> names;
        for (const auto& named : collection.getServices()) names.push_back(named.first);
        return names;
    }());
    const std::string resetId = collection.getServices().at("FactoryReset")->getUUID();
    const std::string timesId = collection.getServices().at("Time")->getResource("times")->getUUID();
    HORACollection again;
    again.initialise();
    // A second initialise on the same collection must not add services: the count stays at two.
    again.initialise();
    EXPECT_EQ(2u, again.getServices().size());
    EXPECT_NE(resetId, again.getServices().at("FactoryReset")->getUUID());
    EXPECT_NE(timesId, again.getServices().at("Time")->getResource("times")->getUUID());
    EXPECT_NE(collection.getServices().at("FactoryReset")->getUUID(),
              collection.getServices().at("Time")->getUUID());
}

TEST_F(HORACollectionTest, Services) {
    struct Case {
        const char* name;
        long dbId;
        const char* description;
        std::vector<std::string> categories;
        const char* version;
        std::vector<std::string> resources;
    };
    // Database ids follow the service order, 1 for FactoryReset and 2 for Time; both services
    // share port 29711 and the privilege "/".
    const Case cases[] = {
        {"FactoryReset", 1, "Implemented by resettable services to receive factory reset triggers.", {"car"}, "1.3.0",
         {"resets"}},
        {"Time", 2, "This specification describes the Time service", {}, "0.4.3", {"timeSettings", "times"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto service = db->selectService(c.name);
        ASSERT_FALSE(service.isNull());
        EXPECT_EQ(c.name, service->getName());
        EXPECT_EQ(c.dbId, service->getDBID());
        EXPECT_FALSE(service->getId().isEmpty());
        EXPECT_EQ(c.description, service->getDescription());
        EXPECT_EQ(29711, service->getPort());
        EXPECT_EQ(c.categories, service->getServiceCategories());
        EXPECT_EQ(std::vector<std::string>{"/"}, service->getPrivileges());
        EXPECT_EQ(std::vector<std::string>{c.version}, service->getVersions());
        std::vector<std::string> resources;
        for (const auto& named : service->getResources()) resources.push_back(named.first);
        // Resources are listed in map order, so "timeSettings" comes before "times".
        EXPECT_EQ(c.resources, resources);
    }
}

TEST_F(HORACollectionTest, ResourcesAndTheirElements) {
    struct Case {
        const char* service;
        const char* resource;
        long dbId;
        const char* description;
        const char* element;
        long elementDbId;
    };
    // Resource and element database ids count within their service: resets is 1 in FactoryReset,
    // and the Time resources are 1 and 2.
    const Case cases[] = {
        {"FactoryReset", "resets", 1, "Interface for triggering and reporting the state of a factory reset.",
         "resetObject", 1},
        {"Time", "timeSettings", 1, "To control time relevant settings.", "timeSettingObject", 1},
        {"Time", "times", 2, "Ressource to access time and date relevant information e.g. customer time and UTC.",
         "timeObject", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.resource);
        const auto resource = db->selectResource(c.service, c.resource);
        ASSERT_FALSE(resource.isNull());
        EXPECT_EQ(c.dbId, resource->getDBID());
        EXPECT_FALSE(resource->getId().isEmpty());
        EXPECT_EQ(c.description, resource->getDescription());
        EXPECT_EQ(c.element, db->selectResourceElementName(c.service, c.resource));
        EXPECT_EQ(c.elementDbId, resource->getElement()->getDBID());
        // Objects of the resource may be read, never created or deleted by a client.
        ASSERT_EQ(1u, resource->getEndpoints().size());
        const Endpoint& endpoint = resource->getEndpoints().front();
        EXPECT_TRUE(endpoint.isGlobal() && endpoint.isGet() && !endpoint.isPost() && !endpoint.isDelete());
        // The element's own endpoints allow reads but refuse deletion, even for an empty list of
        // attribute names.
        EXPECT_TRUE(Endpoint::checkGetAllowed(resource->getElement()->getEndpoints()));
        EXPECT_FALSE(Endpoint::checkDeleteAllowed(resource->getElement()->getEndpoints(), {}));
    }
}

TEST_F(HORACollectionTest, AttributesTypesAndConstraintKinds) {
    // None means the attribute carries no constraint at all. Every other kind means exactly one
    // constraint: a format for Uuid, Uri and DateTime, an enumeration, or a resolution constraint
    // holding the range.
    enum Kind { None, Uuid, Uri, DateTime, Enumeration, Range };
    struct Case {
        const char* name;
        AttributeType type;
        Kind kind;
    };
    // Keyed by resource name. Each list must name every attribute of the element, because the
    // count is compared before the single attributes.
    const std::map<std::string, std::vector<Case>> elements = {
        {"resets",
         {{"id", String, Uuid},
          {"name", String, None},
          {"uri", String, Uri},
          {"category", String, Enumeration},
          {"isFactoryDefault", Boolean, None},
          {"lastReset", String, DateTime},
          {"restrictionReason", String, Enumeration}}},
        {"timeSettings",
         {{"dstActive", Boolean, None},
          {"id", String, Uuid},
          {"name", String, None},
          {"timeMode", String, Enumeration},
          {"timeZoneOffset", Integer, Range},
          {"uri", String, Uri}}},
        {"times",
         {{"date", String, None},
          {"id", String, Uuid},
          {"name", String, None},
          {"pltOffset", IntegerUnsigned, Range},
          {"standby", Integer, Range},
          {"time", String, None},
          {"type", String, Enumeration},
          {"unix", IntegerUnsigned, Range},
          {"uri", String, Uri},
          {"vehicleOffTime", Integer, Range}}},
    };
    // The patterns are compared verbatim. Every group of the Uri pattern is optional and it has no
    // closing anchor, so it matches any text; the constraint test below relies on that ("anything
    // at all" is accepted).
    const std::map<Kind, std::string> formats = {
        {Uuid, "^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$"},
        {Uri, R"(^(([^:/?#]+):)?(//([^/?#]*))?([^?#]*)(\?([^#]*))?(#(.*))?)"},
        {DateTime, R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d{3})?((Z|(\+|\-)\d{2}:\d{2}))$)"},
    };
    for (const auto& entry : elements) {
        // Only "resets" belongs to FactoryReset; both other resources are in Time.
        const char* service = entry.first == "resets" ? "FactoryReset" : "Time";
        const auto element = db->selectElement(service, entry.first);
        // Comparing the count first makes an attribute the schema has but the list lacks fail the
        // test.
        ASSERT_EQ(entry.second.size(), element->getAttributes().size()) << entry.first;
        for (const Case& c : entry.second) {
            SCOPED_TRACE(entry.first + "." + c.name);
            const auto attribute = element->getAttributes().at(c.name);
            EXPECT_EQ(c.type, attribute->getType());
            EXPECT_FALSE(attribute->isArray());
            const auto& constraints = attribute->getConstraints();
            // The continue below skips the constraint checks for attributes expected to have none.
            ASSERT_EQ(c.kind == None ? 0u : 1u, constraints.size());
            if (c.kind == None) continue;
            const aConstraint& constraint = *constraints.front();
            if (c.kind == Enumeration) {
                EXPECT_EQ(ConstraintType::Enum, constraint.getType());
            } else if (c.kind == Range) {
                EXPECT_EQ(ConstraintType::Resolution, constraint.getType());
                // Range attributes carry minimum and maximum in a resolution constraint whose
                // resolution itself stays empty.
                EXPECT_TRUE(dynamic_cast<const ConstraintResolution&>(constraint).getResolution().isEmpty());
            } else {
                ASSERT_EQ(ConstraintType::Format, constraint.getType());
                EXPECT_EQ(formats.at(c.kind), dynamic_cast<const ConstraintFormat&>(constraint).getFormat());
            }
        }
    }
}

TEST_F(HORACollectionTest, ConstraintsTakeAndRefuseValues) {
    struct Case {
        const char* service;
        const char* resource;
        const char* attribute;
        Var value;
        bool accepted;
    };
    // Worked bounds: UUIDs match in either case but need exactly 8-4-4-4-12 hex digits, so 7 or 13
    // digits fail. Date-times need seconds and a "T", with or without milliseconds, and with "Z"
    // or a ±hh:mm zone. Enumerations are case-sensitive. timeZoneOffset takes -720 through 840,
    // standby up to 131068, vehicleOffTime up to 16372 and unix the whole UInt64 range. pltOffset
    // refuses negatives.
    const Case cases[] = {
        {"Time", "times", "id", "a1a63501-48bd-4895-94a6-1f0c8e67c9ce", true},
        {"Time", "times", "id", "A1A63501-48bd-4895-94A6-1F0C8E67C9CE", true},
        {"Time", "times", "id", "a1a6350-48bd-4895-94a6-1f0c8e67c9ce", false},
        {"Time", "times", "id", "a1a63501-48bd-4895-94a6-1f0c8e67c9ce0", false},
        {"Time", "times", "id", "", false},
        {"Time", "times", "uri", "anything at all", true},
        {"FactoryReset", "resets", "lastReset", "2020-01-02T03:04:05Z", true},
        {"FactoryReset", "resets", "lastReset", "2020-01-02T03:04:05.678+01:00", true},
        {"FactoryReset", "resets", "lastReset", "1970-01-02T00:00:00.000Z", true},
        {"FactoryReset", "resets", "lastReset", "2020-01-02T03:04Z", false},
        {"FactoryReset", "resets", "lastReset", "2020-01-02 03:04:05Z", false},
        {"FactoryReset", "resets", "category", "car", true},
        {"FactoryReset", "resets", "category", "exteriourLight", true},
        {"FactoryReset", "resets", "category", "exteriorLight", false},
        {"FactoryReset", "resets", "restrictionReason", "dataUpdate", true},
        {"FactoryReset", "resets", "restrictionReason", "nope", false},
        {"Time", "timeSettings", "timeMode", "Automatic", true},
        {"Time", "timeSettings", "timeMode", "automatic", false},
        {"Time", "timeSettings", "timeZoneOffset", -720, true},
        {"Time", "timeSettings", "timeZoneOffset", 840, true},
        {"Time", "timeSettings", "timeZoneOffset", -721, false},
        {"Time", "timeSettings", "timeZoneOffset", 841, false},
        {"Time", "times", "type", "UTC", true},
        {"Time", "times", "type", "utc", false},
        {"Time", "times", "standby", 131068, true},
        {"Time", "times", "standby", 131069, false},
        {"Time", "times", "standby", -1, false},
        {"Time", "times", "vehicleOffTime", 16372, true},
        {"Time", "times", "vehicleOffTime", 16373, false},
        {"Time", "times", "unix", Poco::UInt64(18446744073709551615ull), true},
        {"Time", "times", "pltOffset", 0, true},
        {"Time", "times", "pltOffset", -1, false},
    };
    for (const Case& c : cases) {
        // convert<std::string> turns both string and numeric values into readable text for the
        // failure trace.
        SCOPED_TRACE(std::string(c.attribute) + " = " + c.value.convert<std::string>());
        EXPECT_EQ(c.accepted, accepts(c.service, c.resource, c.attribute, c.value));
    }
    // The category enumeration holds 71 values, the same count the description text lists.
    EXPECT_EQ(71u, dynamic_cast<const ConstraintEnum&>(
                       *attribute("FactoryReset", "resets", "category")->getConstraints().front())
                       .getEnumValues()
                       .size());
}

// Posting rules per resource. Every posted member must be client-writable (name, standby and unix
// are not), and resets requires isFactoryDefault; the times resource needs neither date nor time.
TEST_F(HORACollectionTest, WhatAClientMayPost) {
    struct Case {
        const char* resource;
        const char* body;
        bool allowed;
        bool missingRequired;
        bool forbidden;
    };
    const Case cases[] = {
        {"timeSettings", R"({"dstActive":true})", true, false, false},
        {"timeSettings", R"({"timeMode":"Manual","dstActive":false,"timeZoneOffset":60})", true, false, false},
        {"timeSettings", R"({"timeZoneOffset":60,"name":"x"})", false, false, true},
        {"times", R"({"date":"2024-03-01","time":"12:00:00.000+01:00"})", true, false, false},
        {"times", R"({"time":"12:00:00.000+01:00"})", true, false, false},
        {"times", R"({"standby":5})", false, false, true},
        {"times", R"({"unix":5})", false, false, true},
        {"resets", R"({"isFactoryDefault":true})", true, false, false},
        {"resets", R"({})", false, true, false},
        // The check stops at the missing required attribute.
        {"resets", R"({"category":"car"})", false, true, false},
        {"resets", R"({"isFactoryDefault":true,"category":"car"})", false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.resource) + " " + c.body);
        const char* service = std::string(c.resource) == "resets" ? "FactoryReset" : "Time";
        // A default parser is enough here, because the post check does not depend on member order.
        const auto body = Poco::JSON::Parser().parse(c.body).extract<Object::Ptr>();
        // Both flags start false for every case and are set only by checkPostAllowed, so each
        // case's flags reflect its own body alone.
        bool missingRequired = false;
        bool forbidden = false;
        EXPECT_EQ(c.allowed, Endpoint::checkPostAllowed(element(service, c.resource)->getEndpoints(), *body,
                                                        missingRequired, forbidden));
        EXPECT_EQ(c.missingRequired, missingRequired);
        EXPECT_EQ(c.forbidden, forbidden);
    }
    // No attribute of any element may be deleted.
    for (const char* name : {"date", "time", "id"}) {
        // Deletion is refused for every listed name, including the identifier.
        EXPECT_FALSE(Endpoint::checkDeleteAllowed(element("Time", "times")->getEndpoints(), {name})) << name;
    }
}

TEST_F(HORACollectionTest, DescriptionTextsAreCompactJsonInTheirOrder) {
    const auto& services = collection.getServices();
    const std::string& resetsText = services.at("FactoryReset")->getResource("resets")->getSpec();
    const std::string& settingsText = services.at("Time")->getResource("timeSettings")->getSpec();
    const std::string& timesText = services.at("Time")->getResource("times")->getSpec();

    const auto resets = parseOrdered(resetsText);
    // The resets text keeps its own member order: "name", "resource", "properties" in the model,
    // and the property names in schema order rather than sorted.
    EXPECT_EQ((std::vector<std::string>{"description", "model"}), keys(*resets));
    const auto resetsModel = resets->getObject("model");
    EXPECT_EQ((std::vector<std::string>{"name", "resource", "properties"}), keys(*resetsModel));
    EXPECT_EQ("FactoryReset.resets", resetsModel->getValue<std::string>("resource"));
    EXPECT_EQ((std::vector<std::string>{"id", "name", "uri", "category", "isFactoryDefault", "lastReset",
                                        "restrictionReason"}),
              keys(*resetsModel->getObject("properties")));
    const auto category = resetsModel->getObject("properties")->getObject("category");
    EXPECT_EQ((std::vector<std::string>{"description", "enum", "type"}), keys(*category));
    const auto categories = category->getArray("enum");
    ASSERT_EQ(71u, categories->size());
    // First, middle and last entries pin the enumeration's order as written in the text.
    EXPECT_EQ("addressbook", categories->getElement<std::string>(0));
    EXPECT_EQ("multimedia", categories->getElement<std::string>(18));
    EXPECT_EQ("eCharging", categories->getElement<std::string>(70));
    const auto lastReset = resetsModel->getObject("properties")->getObject("lastReset");
    EXPECT_EQ((std::vector<std::string>{"description", "format", "type"}), keys(*lastReset));
    EXPECT_EQ("date-time", lastReset->getValue<std::string>("format"));

    // The two Time texts, unlike resets, are sorted at every level: the model members, the
    // property names and each property's own members.
    for (const std::string* text : {&settingsText, &timesText}) {
        const auto resource = parseOrdered(*text);
        EXPECT_EQ((std::vector<std::string>{"description", "model"}), keys(*resource));
        const auto model = resource->getObject("model");
        EXPECT_EQ((std::vector<std::string>{"name", "properties", "resource"}), keys(*model));
        const auto properties = model->getObject("properties");
        const auto names = keys(*properties);
        EXPECT_TRUE(std::is_sorted(names.begin(), names.end())) << *text;
        for (const std::string& name : names) {
            const auto members = keys(*properties->getObject(name));
            EXPECT_TRUE(std::is_sorted(members.begin(), members.end())) << name;
        }
    }
    const auto times = parseOrdered(timesText)->getObject("model");
    EXPECT_EQ("Time.times", times->getValue<std::string>("resource"));
    EXPECT_EQ("timeObject", times->getValue<std::string>("name"));
    const auto unix = times->getObject("properties")->getObject("unix");
    // The unix maximum is the full 64-bit unsigned range, so it is read back as UInt64 rather than
    // a signed type.
    EXPECT_EQ(18446744073709551615ull, unix->get("maximum").convert<Poco::UInt64>());
    EXPECT_EQ(-720, parseOrdered(settingsText)
                        ->getObject("model")
                        ->getObject("properties")
                        ->getObject("timeZoneOffset")
                        ->getValue<int>("minimum"));

    // The service texts hold their resource texts unchanged.
    EXPECT_EQ(R"({"name":"FactoryReset","description":"Implemented by resettable services to receive factory reset )"
              R"(triggers.","resets":)" + resetsText + "}",
              services.at("FactoryReset")->getSpec());
    // Each service text is its name and description followed by its resource texts, inserted byte
    // for byte with no blanks in between.
    EXPECT_EQ(R"({"name":"Time","description":"This specification describes the Time service","timeSettings":)" +
                  settingsText + R"(,"times":)" + timesText + "}",
              services.at("Time")->getSpec());
}

// Cross-checks every resource text against the schema built from it: description, element name,
// the set of properties, the enumeration values and the range limits.
TEST_F(HORACollectionTest, DescriptionTextsDescribeTheSchema) {
    for (const auto& service : collection.getServices()) {
        EXPECT_NO_THROW(parseOrdered(service.second->getSpec())) << service.first;
        for (const auto& named : service.second->getResources()) {
            SCOPED_TRACE(named.first);
            const auto& resource = named.second;
            const auto text = parseOrdered(resource->getSpec());
            EXPECT_EQ(resource->getDescription(), text->getValue<std::string>("description"));
            const auto model = text->getObject("model");
            EXPECT_EQ(resource->getElement()->getName(), model->getValue<std::string>("name"));
            const auto properties = model->getObject("properties");
            std::set<std::string> described;
            for (const std::string& name : keys(*properties)) described.insert(name);
            std::set<std::string> attributes;
            for (const auto& attribute : resource->getElement()->getAttributes()) {
                attributes.insert(attribute.first);
                const auto property = properties->getObject(attribute.first);
                // A property missing from the text is skipped here. The set comparison after the
                // loop still catches it.
                if (property.isNull()) continue;
                const auto& constraints = attribute.second->getConstraints();
                if (constraints.empty()) {
                    // Attributes without a constraint must show neither an enumeration nor a
                    // minimum in their description.
                    EXPECT_FALSE(property->has("enum") || property->has("minimum")) << attribute.first;
                    continue;
                }
                if (const auto* values = dynamic_cast<const ConstraintEnum*>(constraints.front().get())) {
                    std::set<std::string> listed;
                    // Values are compared as sets, so their order in the text does not matter
                    // here; the order is checked in the test above.
                    for (const auto& value : *property->getArray("enum")) listed.insert(value.toString());
                    EXPECT_EQ(values->getEnumValues(), listed) << attribute.first;
                }
                if (const auto* limits = dynamic_cast<const ConstraintResolution*>(constraints.front().get())) {
                    // Limits are compared as text, so a difference between the numeric types of
                    // the schema value and the parsed value cannot hide an equal number or fail on
                    // one.
                    EXPECT_EQ(limits->getMinimum().convert<std::string>(), property->get("minimum").toString());
                    EXPECT_EQ(limits->getMaximum().convert<std::string>(), property->get("maximum").toString());
                }
            }
            EXPECT_EQ(attributes, described);
        }
    }
}

TEST_F(HORACollectionTest, TimesTextEndsInTheDoublyEncodedEllipsis) {
    const std::string& text = collection.getServices().at("Time")->getResource("times")->getSpec();
    const std::string ending = "e.g. 0,4,8,12, \xC3\xA2\xE2\x82\xAC\xC2\xA6\",\"maximum\":16372";
    // The double blank inside the description prose must survive unchanged.
    EXPECT_NE(std::string::npos, text.find("states.  The vehicle off time"));
    const auto at = text.find(ending);
    ASSERT_NE(std::string::npos, at);
    // Apart from those seven bytes every text is plain ASCII without blanks between tokens.
    for (const auto& service : collection.getServices()) {
        std::string spec = service.second->getSpec();
        // Only the first occurrence is removed. A second copy of the seven bytes would stay and
        // fail the check below.
        const auto bytes = spec.find("\xC3\xA2\xE2\x82\xAC\xC2\xA6");
        if (bytes != std::string::npos) spec.erase(bytes, 7);
        // Where char is signed, bytes of 0x80 and above are negative, so this refuses non-ASCII
        // bytes as well as NUL and line feeds.
        EXPECT_TRUE(std::all_of(spec.begin(), spec.end(), [](char c) { return c > 0 && c != '\n'; }));
        // These three probes check for the compact form: no blank after a colon, between members,
        // or after a closing brace.
        EXPECT_EQ(std::string::npos, spec.find("\": ")) << service.first;
        EXPECT_EQ(std::string::npos, spec.find("\", \"")) << service.first;
        EXPECT_EQ(std::string::npos, spec.find("} ")) << service.first;
    }
}

/// Writes every member of a published object into a stored object of the
/// resource, as the database does for an application write; a null removes
/// the value.
class PublishedObjectsTest : public HORACollectionTest {
protected:
    /// The names of the members the database refused.
    std::vector<std::string> store(const char* service, const char* resource, const Object& object) {
        XObject stored(nullptr);
        // The stored object takes the published id, so each resource's object is written under the
        // identifier the mapper gives it.
        stored.setUUID(UUID(object.getValue<std::string>("id")));
        // The insert must succeed before the members are written; a failed insert fails the test
        // here rather than showing up as refused members.
        EXPECT_TRUE(db->insertXObject(service, resource, stored));
        std::vector<std::string> refused;
        for (const auto& member : object) {
            // A member with no matching value in the stored object is one the schema does not
            // define, so it counts as refused.
            const auto target = stored.getValue(member.first);
            if (target.isNull()) {
                refused.push_back(member.first);
                continue;
            }
            // The stored value is copied and only its content is replaced, so the update addresses
            // the stored object's own value.
            AttributeValue value(*target);
            value.getValue() = member.second;
            if (!db->updateCacheAttributeValueById(value, true)) refused.push_back(member.first);
        }
        return refused;
    }
};

TEST_F(PublishedObjectsTest, EveryPublishedObjectFitsTheSchema) {
    using namespace hora;
    HORA_DT_time_struct customer = hora::test::makeTime(2026, 3, 9, 13, 0, 0, 60, TimeType::CustomerTime);
    customer.unixSeconds = 1773057600;
    // mapTime reads this as the unsigned 4294967295, which is at or above the first invalid value,
    // so pltOffset is published as null.
    customer.pltOffsetSeconds = -1;  // not available: null
    HORA_DT_time_struct utc = customer;
    utc.type = TimeType::UTC;
    utc.timezoneOffset = 0;
    // Quality 3 fails hasValidTime, so time, date, pltOffset and unix are all published as null.
    utc.quality = 3;
    const std::vector<std::string> none;
    EXPECT_EQ(none, store("Time", "times", *TimeNuBoMapper::mapTime(customer, {129600}, {16372})));
    // Standby 131071 lies above the schema maximum of 131068, so this case passes only when the
    // mapper publishes that value as null. Customer and UTC objects have different ids, so both
    // fit in one database.
    EXPECT_EQ(none, store("Time", "times", *TimeNuBoMapper::mapTime(utc, {131071}, {4095})));
    for (bool automatic : {false, true}) {
        // A fresh database for each write, because every call inserts an object with the same
        // settings id.
        db.reset(new JSONDataCache::JSONDataCache(collection.getServices()));
        EXPECT_EQ(none, store("Time", "timeSettings",
                              *TimeNuBoMapper::mapTimeSettings(
                                  {TIME_SETTINGS_ID, TimeSettingsMode::Automatic, automatic, true, 840})));
    }
    EXPECT_EQ(none, store("FactoryReset", "resets",
                          *TimeNuBoMapper::mapReset({FACTORY_RESET_ID, true, 0, FACTORY_RESET_CATEGORY, ""})));
    // The second reset gets a fresh database, because both resets insert an object with
    // FACTORY_RESET_ID.
    db.reset(new JSONDataCache::JSONDataCache(collection.getServices()));
    EXPECT_EQ(none,
              store("FactoryReset", "resets",
                    *TimeNuBoMapper::mapReset({FACTORY_RESET_ID, false, 1773057600, FACTORY_RESET_CATEGORY,
                                               RESTRICTION_REASON_DATA_UPDATE})));
    // What the schema keeps out: a time-zone offset out of range.
    db.reset(new JSONDataCache::JSONDataCache(collection.getServices()));
    // An offset of 841 is one past the 840 maximum. Only that member is refused; every other
    // member of the object is still written.
    EXPECT_EQ(std::vector<std::string>{"timeZoneOffset"},
              store("Time", "timeSettings",
                    *TimeNuBoMapper::mapTimeSettings({TIME_SETTINGS_ID, TimeSettingsMode::Manual, true, false, 841})));
}

}  // namespace
}  // namespace DBData
}  // namespace Nubo
