/*
 * Tests the JSONDataCache against a small fixed schema: lookups, URL resolution, service UUIDs,
 * inserts, scalar, reference and array updates, deletion, wildcard search and a randomized
 * consistency check. Google Test builds a new fixture for each test, so every test starts from an
 * empty cache built on the same single service. The helpers read results back two ways:
 * storedValue goes through the cache's object cache, and find goes through the element's attribute
 * indexes. Most assertions compare those two views, so a value that is stored but not reindexed,
 * or reindexed but not stored, is caught. ScopedCapture collects log output so tests can count
 * expected warnings by their text.
 */
#include <cctype>
#include <map>
#include <random>
#include <set>

#include <gtest/gtest.h>

#include <Poco/Exception.h>

#include "CaptureChannel.h"
#include "JSONDataCache/DBData/AttributeIndex.h"
#include "JSONDataCache/JSONDataCache.h"
#include "Nubo/Command/RequestBase.h"

using namespace Nubo::DBData;
using Nubo::JSONDataCache::InitialCacheData;
using Nubo::JSONDataCache::JSONDataCache;
using Poco::Dynamic::Var;
using testing_support::ScopedCapture;

namespace {

namespace C = Nubo::JSONDataCache;

// Lower-case canonical text; tests pass Poco::toUpper of it to check that UUID text is matched
// without regard to case and is stored in this lower-case form.
const std::string UUID_TEXT = "3f2b8c1e-5d4a-4e6b-9c7d-1a2b3c4d5e6f";

/// Service "Time" with the resource "times" (attributes id, name, uri,
/// value, tags, ref, refs) and the resource "empty" without element.
class JSONDataCacheTest : public ::testing::Test {
protected:
    // The cache is built last, after the service map is complete. The test keeps the service
    // pointer so it can check that the cache hands back the same object and changes it in place.
    // "empty" gets no element, which is the case that insertion and queryCacheInitial must refuse.
    JSONDataCacheTest() {
        service = new Service;
        service->setName("Time");
        Poco::SharedPtr<Resource> resource(new Resource(*service));
        resource->setName("times");
        Poco::SharedPtr<Element> element(new Element(*resource));
        element->setName("time");
        Element::AttributeMap attributes;
        // The third argument marks array attributes; of the seven, only tags and refs are arrays.
        auto add = [&](const std::string& name, AttributeType type, bool isArray) {
            attributes[name] = new Attribute(name, type, isArray);
        };
        add("id", String, false);
        add("name", String, false);
        add("uri", String, false);
        add("value", Integer, false);
        add("tags", String, true);
        add("ref", ObjectRef, false);
        add("refs", ObjectRef, true);
        element->setAttributes(std::move(attributes));
        resource->setElement(element);
        service->addResource(resource);
        Poco::SharedPtr<Resource> empty(new Resource(*service));
        empty->setName("empty");
        service->addResource(empty);
        services["Time"] = service;
        // The cache is given the filled map; schema changes made after this line are not part of
        // the setup.
        db.reset(new JSONDataCache(services));
    }

    // Looked up again on each call, so a test sees the element the cache holds now, or null after
    // the service is deleted.
    Poco::SharedPtr<Element> element() const { return db->selectElement("Time", "times"); }

    // An empty argument sets no UUID; the random test later deletes by getUUID() of the returned
    // object, so insertion supplies one. EXPECT rather than ASSERT because Google Test's ASSERT
    // macros need a void function. The returned object carries its new DB id and default values.
    XObject insert(const std::string& uuid = std::string()) {
        XObject object(nullptr);
        if (!uuid.empty()) object.setUUID(UUID(uuid));
        EXPECT_TRUE(db->insertXObject("Time", "times", object));
        return object;
    }

    /// A working copy of the stored object's value of that name.
    AttributeValue working(const XObject& object, const std::string& name) {
        // Copied from the inserted object's value, so it keeps that value's DB id and attribute;
        // changes reach the cache only through an update call.
        return AttributeValue(*object.getValue(name));
    }

    Var storedValue(const XObject& object, const std::string& name) {
        // Reads through the object cache by DB id, not from the passed object, so it shows what
        // the cache holds after updates.
        return db->getObjectCache().get(object.getDBID())->getValue(name)->getValue();
    }

    std::vector<long> find(const std::string& attribute, const Var& value) {
        std::vector<long> ids;
        // at() throws if the attribute has no index. Duplicate entries are kept, not merged, so
        // the random test can detect an object indexed twice.
        for (const auto& entry : element()->getIndexes().at(attribute)->find(value)) ids.push_back(entry.getXObjId());
        return ids;
    }

    C::JSONDataCache::ServiceMap services;
    Poco::SharedPtr<Service> service;
    std::unique_ptr<JSONDataCache> db;
};

TEST_F(JSONDataCacheTest, LookupsInTheSchema) {
    std::map<std::string, Poco::SharedPtr<Service>> same = services;
    JSONDataCache other(services);
    // Two caches built from the same map still get distinct database UUIDs.
    EXPECT_NE(db->getDatabaseUUID(), other.getDatabaseUUID());
    EXPECT_EQ(service.get(), db->selectService("Time").get());
    // Service names are matched with letter case: "time" finds nothing.
    EXPECT_TRUE(db->selectService("time").isNull());
    EXPECT_EQ("time", db->selectResourceElementName("Time", "times"));
    // A resource without an element yields an empty element name rather than failing.
    EXPECT_EQ("", db->selectResourceElementName("Time", "empty"));
    EXPECT_TRUE(db->selectElement("Time", "nope").isNull());

    // The list starts with one null entry; selectServices appends rather than replacing, giving
    // two entries.
    std::vector<Poco::SharedPtr<Service>> list{nullptr};
    EXPECT_TRUE(db->selectServices(list));
    EXPECT_EQ(2u, list.size());  // appended behind the existing entry

    Service copy;
    EXPECT_TRUE(db->selectService("Time", copy));
    EXPECT_EQ(2u, copy.getResources().size());
    std::vector<Poco::SharedPtr<Resource>> resources;
    EXPECT_FALSE(db->selectResources("Other", resources));
    EXPECT_TRUE(db->selectResources("Time", resources));
    EXPECT_EQ("empty", resources.front()->getName());

    // ids starts as {42}. For "empty" the call returns false with status false and leaves ids as
    // it was. For "times", which has no objects, it returns false with status true and clears ids.
    std::vector<long> ids{42};
    bool status = true;
    EXPECT_FALSE(db->selectXObjectIDsOfResourceWithStatus("Time", "empty", ids, status));
    EXPECT_FALSE(status);
    EXPECT_EQ(std::vector<long>{42}, ids);
    status = true;
    EXPECT_FALSE(db->selectXObjectIDsOfResourceWithStatus("Time", "times", ids, status));
    EXPECT_TRUE(status);
    EXPECT_TRUE(ids.empty());
}

TEST_F(JSONDataCacheTest, UrlResolution) {
    ScopedCapture capture(7);
    // Each row gives the characteristic and names passed in, the characteristic expected back and
    // which of service, resource and element must be set. A failed lookup yields INVALID but keeps
    // whatever was found before the failure, as with the "empty" resource row.
    const struct {
        unsigned int characteristic;
        const char* service;
        const char* resource;
        unsigned int result;
        bool hasService, hasResource, hasElement;
    } cases[] = {
        {C::ROOT, "", "", C::ROOT, false, false, false},
        {C::ROOT_ID, "x", "", C::ROOT_ID, false, false, false},
        {C::SERVICE, "Time", "", C::SERVICE, true, false, false},
        {C::SERVICE_SPEC, "Time", "x", C::SERVICE_SPEC, true, false, false},
        {C::SERVICE, "Other", "", C::INVALID, false, false, false},
        {C::RESOURCE, "Time", "times", C::RESOURCE, true, true, true},
        {C::ELEMENT, "Time", "times", C::ELEMENT, true, true, true},
        {C::RESOURCE_ID, "Time", "empty", C::INVALID, true, true, false},
        {C::RESOURCE, "Time", "nope", C::INVALID, true, false, false},
        {C::SERVICE_ACCESSRIGHTS, "Time", "", C::INVALID, true, false, false},
    };
    for (const auto& c : cases) {
        const InitialCacheData data = db->queryCacheInitial(c.characteristic, c.service, c.resource);
        // Streaming the row's inputs into the failure message identifies which row failed.
        EXPECT_EQ(c.result, data.characteristic) << c.characteristic << c.service << c.resource;
        EXPECT_EQ(c.hasService, !data.service.isNull()) << c.characteristic << c.service << c.resource;
        EXPECT_EQ(c.hasResource, !data.resource.isNull()) << c.characteristic << c.service << c.resource;
        EXPECT_EQ(c.hasElement, !data.element.isNull()) << c.characteristic << c.service << c.resource;
    }
    // Each warning appears exactly once, so each comes from one failing row only.
    EXPECT_EQ(1u, capture->count("Warning: Selection of Service \"/Other\" failed."));
    EXPECT_EQ(1u, capture->count("Warning: Selection of Resource \"/Time/nope/\" failed."));
    EXPECT_EQ(1u, capture->count("Warning: queryCacheInitial unsupported characteristic: 6"));
}

TEST_F(JSONDataCacheTest, ServiceIdentifiers) {
    // An unknown service is refused. An unparseable UUID text is refused as well and leaves the
    // earlier UUID in place, as checked after the second update.
    EXPECT_FALSE(db->updateServiceUUID("Other", UUID_TEXT));
    EXPECT_TRUE(db->updateServiceUUID("Time", UUID_TEXT));
    EXPECT_EQ(UUID_TEXT, service->getUUID());
    EXPECT_FALSE(db->updateServiceUUID("Time", "garbage"));
    EXPECT_EQ(UUID_TEXT, service->getUUID());
}

TEST_F(JSONDataCacheTest, InsertionGivesIdentityAndDefaultValues) {
    const XObject object = insert(UUID_TEXT);
    // The first object in a fresh cache gets DB id 1.
    EXPECT_EQ(1, object.getDBID());
    EXPECT_EQ(UUID_TEXT, object.getUUID());
    std::vector<std::string> names;
    std::vector<long> valueIds;
    for (const auto& value : object.getAttributeValues()) {
        names.push_back(value->getName());
        valueIds.push_back(value->getDBID());
    }
    // Values come back in name order, which here is alphabetical, and get DB ids 1 to 7 in that
    // order; so "value" has id 7, which the warning text in a later test names.
    EXPECT_EQ((std::vector<std::string>{"id", "name", "ref", "refs", "tags", "uri", "value"}), names);
    EXPECT_EQ((std::vector<long>{1, 2, 3, 4, 5, 6, 7}), valueIds);
    EXPECT_EQ(UUID_TEXT, object.getValue("id")->getValue().extract<std::string>());
    EXPECT_EQ("", object.getValue("name")->getValue().extract<std::string>());
    // The uri default is the service, resource and UUID joined as a path.
    EXPECT_EQ("/Time/times/" + UUID_TEXT, object.getValue("uri")->getValue().extract<std::string>());
    EXPECT_TRUE(object.getValue("value")->getValue().isEmpty());
    EXPECT_TRUE(element()->hasXObject(1));
    EXPECT_EQ((std::vector<long>{1}), find("uri", Var("/Time/times/" + UUID_TEXT)));
    // An unset Integer is indexed under the empty Var, so it can be found by searching for null.
    EXPECT_EQ((std::vector<long>{1}), find("value", Var()));
    EXPECT_TRUE(db->existsObjectWithId(1));
}

TEST_F(JSONDataCacheTest, InsertionRefusals) {
    ScopedCapture capture(7);
    insert(UUID_TEXT);
    XObject again(nullptr);
    // Same UUID in upper case: the duplicate check ignores letter case.
    again.setUUID(UUID(Poco::toUpper(UUID_TEXT)));
    again.setName("untouched");
    EXPECT_FALSE(db->insertXObject("Time", "times", again));
    // A refused insert leaves the caller's object unchanged.
    EXPECT_EQ("untouched", again.getName());
    EXPECT_EQ(1u, capture->count("as it is already in use!"));
    XObject noElement(nullptr);
    EXPECT_FALSE(db->insertXObject("Time", "empty", noElement));
    // Inserting into a resource without an element refuses the insert and leaves the DB id at -1.
    EXPECT_EQ(-1, noElement.getDBID());
    EXPECT_EQ(1u, capture->count("Error: Tried to insert XObject for unknown element type"));
}

TEST_F(JSONDataCacheTest, InsertionFromText) {
    const struct {
        std::string given;
        bool random;
    } cases[] = {{"not a uuid", true}, {"00000000-0000-0000-0000-000000000000", true}, {Poco::toUpper(UUID_TEXT), false}};
    for (const auto& c : cases) {
        std::string uuid = c.given;
        long dbId = -1;
        // uuid and dbId are in/out arguments filled by the call.
        ASSERT_TRUE(db->insertXObject("Time", "times", uuid, dbId)) << c.given;
        EXPECT_TRUE(db->getObjectCache().exists(dbId));
        if (c.random) {
            EXPECT_NE(c.given, uuid);
            EXPECT_TRUE(Poco::UUID().tryParse(uuid));
        } else {
            EXPECT_EQ(UUID_TEXT, uuid);  // the canonical text
        }
    }
    std::string unknown = "x";
    EXPECT_FALSE(db->insertXObject("Nope", "times", unknown));
    // A failed insert for an unknown service leaves the caller's text unchanged.
    EXPECT_EQ("x", unknown);
}

TEST_F(JSONDataCacheTest, ScalarUpdatesConvertStoreAndIndex) {
    ScopedCapture capture(7);
    const XObject object = insert();
    AttributeValue value = working(object, "value");
    // The String "12" is converted to the Integer 12 for storage, and the index entry moves from
    // the empty Var to 12.
    value.setValue(Var("12"), false);
    EXPECT_TRUE(db->updateCacheAttributeValueById(value, false));
    EXPECT_EQ(12L, storedValue(object, "value").extract<long>());
    EXPECT_EQ((std::vector<long>{1}), find("value", Var(12L)));
    EXPECT_TRUE(find("value", Var()).empty());

    value.setValue(Var("abc"), false);
    // Text that does not convert is refused even when an empty value would be allowed, and the
    // previous value 12 stays stored.
    EXPECT_FALSE(db->updateCacheAttributeValueById(value, true));
    EXPECT_EQ(1u, capture->count("attribute value 7 has invalid value."));
    EXPECT_EQ(12L, storedValue(object, "value").extract<long>());

    value.clear();
    // The second argument decides whether clearing the value is accepted: false refuses it with a
    // log message, true stores the empty value and indexes it under null again.
    EXPECT_FALSE(db->updateCacheAttributeValueById(value, false));
    EXPECT_EQ(1u, capture->count(") is not allowed"));
    EXPECT_TRUE(db->updateCacheAttributeValueById(value, true));
    EXPECT_TRUE(storedValue(object, "value").isEmpty());
    EXPECT_EQ((std::vector<long>{1}), find("value", Var()));  // indexed as empty again

    // A value with DB id -1 is refused.
    AttributeValue noId(object.getDBID(), element()->getAttributes().at("value"), -1);
    EXPECT_FALSE(db->updateCacheAttributeValueById(noId, true));
    // Id 7 belongs to "value", so a value naming the "name" attribute with that id is refused and
    // the store is unchanged.
    AttributeValue wrongAttribute(object.getDBID(), element()->getAttributes().at("name"), 7);
    wrongAttribute.setValue(Var("x"), false);
    EXPECT_FALSE(db->updateCacheAttributeValueById(wrongAttribute, true));
    EXPECT_TRUE(storedValue(object, "value").isEmpty());

    // Object id 99 does not exist; this case throws a BugcheckException instead of returning
    // false.
    AttributeValue orphan(99, element()->getAttributes().at("value"), 7);
    orphan.setValue(Var(1L), false);
    EXPECT_THROW(db->updateCacheAttributeValueById(orphan, true), Poco::BugcheckException);
}

TEST_F(JSONDataCacheTest, ReferencesAreStoredAsUuidText) {
    const XObject target = insert(UUID_TEXT);
    const XObject object = insert();
    AttributeValue ref = working(object, "ref");
    // A resource URL with an upper-case UUID is stored as just the lower-case UUID, and indexed
    // under that text.
    ref.setValue(Var("/Time/times/" + Poco::toUpper(UUID_TEXT)), false);
    ASSERT_TRUE(db->updateCacheAttributeValueById(ref, false));
    EXPECT_EQ(UUID_TEXT, storedValue(object, "ref").extract<std::string>());
    EXPECT_EQ((std::vector<long>{object.getDBID()}), find("ref", Var(UUID_TEXT)));
    // Every read path takes the stored form.
    EXPECT_EQ(Nubo::Util::Equal, AttributeValue::compareValues(ObjectRef, storedValue(object, "ref"),
                                                                Var("/Time/times/" + UUID_TEXT)));
    // The stored UUID text is enough for the object cache to find the referenced object.
    EXPECT_EQ(target.getDBID(), db->getObjectCache().get(storedValue(object, "ref").extract<std::string>())->getDBID());

    // A bare UUID is also accepted and normalised the same way.
    ref.setValue(Var(Poco::toUpper(UUID_TEXT)), false);  // the stored form itself
    EXPECT_TRUE(db->updateCacheAttributeValueById(ref, false));
    EXPECT_EQ(UUID_TEXT, storedValue(object, "ref").extract<std::string>());
    // A URL that names no object is refused by returning false, and the earlier reference stays
    // stored.
    ref.setValue(Var("/Time/times/"), false);  // no object named: refused, not thrown
    EXPECT_FALSE(db->updateCacheAttributeValueById(ref, false));
    EXPECT_EQ(UUID_TEXT, storedValue(object, "ref").extract<std::string>());

    AttributeValue refs = working(object, "refs");
    // Array references go through the same conversion, item by item.
    refs.setValue(Var(ValueListPtr(new ValueList{Var("/Time/times/" + UUID_TEXT)})), false);
    ASSERT_TRUE(db->updateCacheArrayAttributeValueById(refs, false));
    EXPECT_EQ(UUID_TEXT, storedValue(object, "refs").extract<ValueListPtr>()->front().extract<std::string>());
}

TEST_F(JSONDataCacheTest, ArrayUpdates) {
    ScopedCapture capture(7);
    const XObject object = insert();
    AttributeValue tags = working(object, "tags");
    // A null item and an Integer are mixed in with text on purpose.
    ValueListPtr items(new ValueList{Var("a"), Var(), Var(2)});
    tags.setValue(Var(items), false);
    ASSERT_TRUE(db->updateCacheArrayAttributeValueById(tags, false));
    EXPECT_EQ(1u, capture->count("Array must not contain null values!"));
    // The null item is dropped with a warning and 2 becomes "2"; the conversion is written into
    // the caller's own list, which shrinks from 3 to 2 items.
    EXPECT_EQ(2u, items->size());  // the caller's list holds the converted items
    EXPECT_EQ("2", items->back().extract<std::string>());
    EXPECT_EQ((std::vector<long>{1}), find("tags", Var("2")));

    ValueListPtr nulls(new ValueList{Var(), Var()});
    tags.setValue(Var(nulls), false);
    // A list of only nulls becomes empty after filtering, so it is refused when empty is not
    // allowed and the two stored items remain; with true it clears the stored array.
    EXPECT_FALSE(db->updateCacheArrayAttributeValueById(tags, false));
    EXPECT_EQ(2u, storedValue(object, "tags").extract<ValueListPtr>()->size());
    EXPECT_TRUE(db->updateCacheArrayAttributeValueById(tags, true));
    EXPECT_TRUE(storedValue(object, "tags").isEmpty());

    AttributeValue scalar = working(object, "value");
    // Using the array update on a scalar attribute throws; a value that is not a list is refused.
    EXPECT_THROW(db->updateCacheArrayAttributeValueById(scalar, true), Poco::BugcheckException);
    AttributeValue notAList = working(object, "tags");
    notAList.setValue(Var("x"), false);
    EXPECT_FALSE(db->updateCacheArrayAttributeValueById(notAList, true));
}

TEST_F(JSONDataCacheTest, StoredArraysShareNothingWithWorkingCopies) {
    const XObject object = insert();
    AttributeValue tags = working(object, "tags");
    ValueListPtr items(new ValueList{Var("a")});
    tags.setValue(Var(items), false);
    ASSERT_TRUE(db->updateCacheArrayAttributeValueById(tags, false));

    // The caller goes on changing its list in place: the store keeps "a".
    EXPECT_TRUE(tags.appendArrayValue(Var("b"), true));
    // A copy handed out and changed in place does not reach the store.
    XObject copy(nullptr);
    // A copy handed out by the object cache is changed in place; the store must still hold only
    // "a".
    ASSERT_TRUE(db->getObjectCache().get(object.getDBID(), copy, true));
    EXPECT_TRUE(copy.getValue("tags")->appendArrayValue(Var("c"), true));
    // A refused update leaves nothing half-applied.
    ValueListPtr refused(new ValueList{Var("d"), Var(Poco::JSON::Object::Ptr(new Poco::JSON::Object))});
    tags.setValue(Var(refused), false);
    EXPECT_FALSE(db->updateCacheArrayAttributeValueById(tags, false));

    const ValueListPtr stored = storedValue(object, "tags").extract<ValueListPtr>();
    EXPECT_EQ((ValueList{Var("a")}), *stored);
    EXPECT_EQ((std::vector<long>{object.getDBID()}), find("tags", Var("a")));
    // None of the rejected or out-of-store changes may appear in the tags index.
    for (const char* absent : {"b", "c", "d"}) EXPECT_TRUE(find("tags", Var(absent)).empty()) << absent;
}

TEST_F(JSONDataCacheTest, Deletion) {
    ScopedCapture capture(7);
    const XObject object = insert(UUID_TEXT);
    // Deleting by UUID removes the object from the object cache, from the element and from every
    // index.
    EXPECT_TRUE(db->deleteXObject(UUID_TEXT));
    EXPECT_FALSE(db->getObjectCache().exists(object.getDBID()));
    EXPECT_FALSE(element()->hasXObject(object.getDBID()));
    for (const auto& index : element()->getIndexes()) {
        // The always-true predicate lists every entry an index holds; after deletion each index
        // must hold none.
        EXPECT_EQ(0u, index.second->findMatching([](const std::string&) { return true; }).size()) << index.first;
    }
    EXPECT_TRUE(find("value", Var()).empty());
    // Deleting again fails and logs that the object was not found.
    EXPECT_FALSE(db->deleteXObject(UUID_TEXT));
    EXPECT_EQ(1u, capture->count("Failed to delete XObject " + UUID_TEXT + ". XObject not found"));

    insert();
    // An unknown service name still returns true but logs that it was missing from the service
    // cache.
    EXPECT_TRUE(db->deleteAllServicesWithName("Other"));
    EXPECT_EQ(1u, capture->count("Service Other was deleted from DB but could not be found in service cache."));
    // Deleting the service also removes its objects, leaving the object cache empty.
    EXPECT_TRUE(db->deleteAllServicesWithName("Time"));
    EXPECT_EQ(0u, db->getObjectCache().size());
    EXPECT_TRUE(db->selectService("Time").isNull());
}

/// Random inserts, updates and deletes: afterwards every index answers each
/// value with exactly the objects a scan of the stored objects finds.
/// Percent-encodes every byte but letters and digits, so that the request
/// model hands the text over as it is.
std::string encoded(const std::string& text) {
    // Each other byte becomes '%' followed by two upper-case hex digits: a space (0x20) gives
    // "%20", '%' gives "%25" and a line feed gives "%0A". The loop uses unsigned char so bytes
    // above 127 index the table as 8 to F instead of going negative.
    static const char* const HEX = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += HEX[c >> 4];
            out += HEX[c & 15];
        }
    }
    return out;
}

TEST_F(JSONDataCacheTest, WildcardSearchMatchesWholeTextsLiterally) {
    // The names mix case variants, regex metacharacters, a literal '%' and line feeds, so the
    // search must treat everything except '%' literally.
    const std::vector<std::string> names{"Time", "Timer", "MyTime", "TIME",   "a.b",    "axb",
                                         "x",    "(x|y)*", "[a-z]+", "a\\d", "50%",    "line\nfeed",
                                         "last\n"};
    // Maps each object's DB id to its name; at() below throws for the unnamed object, so any
    // pattern that wrongly matched it would fail the test.
    std::map<long, std::string> nameOf;
    for (const std::string& name : names) {
        const XObject object = insert();
        AttributeValue value = working(object, "name");
        value.setValue(Var(name), false);
        ASSERT_TRUE(db->updateCacheAttributeValueById(value, false));
        nameOf[object.getDBID()] = name;
    }
    insert();  // an empty name, which no pattern matches
    std::set<std::string> all(names.begin(), names.end());
    all.erase("line\nfeed");  // no wildcard spans a line feed
    // '%' matches any run of characters within one line, letter case counts, regex syntax is
    // matched as plain text, and commas separate alternative patterns.
    const std::vector<std::pair<std::string, std::set<std::string>>> cases{
        {"Time", {"Time"}},
        {"time", {}},  // letter case counts
        {"Tim%", {"Time", "Timer"}},
        {"%Time", {"Time", "MyTime"}},
        {"T%e", {"Time"}},
        {"%im%", {"Time", "Timer", "MyTime"}},
        {"Ti%%e", {"Time"}},
        {"%%", all},
        {"%", all},
        {"%e", {"Time", "MyTime"}},
        {"line%", {}},  // no wildcard spans a line feed
        {"%\n%", {"line\nfeed", "last\n"}},
        {"l%", {"last\n"}},  // one final line feed may stay outside the match
        {"%t", {"last\n"}},
        {"50%", {"50%"}},
        {"a.b", {"a.b"}},
        {"x|y", {}},
        {"(x|y)*", {"(x|y)*"}},
        {"[a-z]+", {"[a-z]+"}},
        {"a\\d", {"a\\d"}},
        {"^Time$", {}},
        {".*", {}},
        {"Time,x", {"Time", "x"}},  // comma-separated values: any of them
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        std::vector<Poco::SharedPtr<XObject>> found;
        // The pattern travels as the name query of a request URL, percent-encoded so the request
        // hands it to the search unchanged.
        const Nubo::Command::RequestBase request("/Time/times/?name=" + encoded(c.first));
        ASSERT_TRUE(db->selectXObjectsByRequest(request, found));
        std::set<std::string> matched;
        for (const auto& object : found) matched.insert(nameOf.at(object->getDBID()));
        EXPECT_EQ(c.second, matched);
    }
}

TEST_F(JSONDataCacheTest, IndexesAgreeWithAScanAfterRandomOperations) {
    // A fixed seed makes the 1500 steps the same on every run.
    std::mt19937 random(7);
    std::vector<XObject> live;
    for (int step = 0; step < 1500; ++step) {
        // Choices 0 and 1 insert (20%), 2 deletes (10%), 3 to 6 update "value" (40%) and 7 to 9
        // update "tags" (30%); an empty live list always inserts.
        const unsigned choice = random() % 10;
        if (live.empty() || choice < 2) {
            live.push_back(insert());
        } else if (choice < 3) {
            const std::size_t at = random() % live.size();
            ASSERT_TRUE(db->deleteXObject(live[at].getUUID()));
            // The cast gives the iterator offset a signed type.
            live.erase(live.begin() + static_cast<long>(at));
        } else if (choice < 7) {
            AttributeValue value = working(live[random() % live.size()], "value");
            // One time in five the value is left as it is, so the current value is stored again;
            // otherwise it becomes a number from 0 to 5. The return value is ignored because
            // either outcome is allowed.
            if (random() % 5 != 0) value.setValue(Var(static_cast<long>(random() % 6)), false);
            db->updateCacheAttributeValueById(value, true);
        } else {
            AttributeValue tags = working(live[random() % live.size()], "tags");
            ValueListPtr items(new ValueList);
            // Zero to two tags, each "t0" to "t3", so empty lists and repeated tags both occur.
            for (unsigned n = random() % 3; n > 0; --n) items->push_back(Var("t" + std::to_string(random() % 4)));
            tags.setValue(Var(items), false);
            db->updateCacheArrayAttributeValueById(tags, true);
        }
    }
    // "name" is never changed in this test, so it checks how the insertion defaults are indexed.
    for (const char* attribute : {"value", "tags", "name"}) {
        std::map<std::string, std::set<long>> scan;
        for (const XObject& object : live) {
            const Var stored = storedValue(object, attribute);
            if (stored.type() == typeid(ValueListPtr)) {
                // Array items are scanned one by one under their text; scalars go under their
                // text, or "<empty>" when unset.
                for (const Var& element : *stored.extract<ValueListPtr>()) scan[element.toString()].insert(object.getDBID());
            } else {
                scan[stored.isEmpty() ? "<empty>" : stored.toString()].insert(object.getDBID());
            }
        }
        // The probes cover every value this test can produce, plus the empty text.
        std::set<std::string> probes{"<empty>", "t0", "t1", "t2", "t3", ""};
        for (int n = 0; n < 6; ++n) probes.insert(std::to_string(n));
        for (const std::string& probe : probes) {
            const std::vector<long> found = find(attribute, probe == "<empty>" ? Var() : Var(probe));
            const std::set<long> unique(found.begin(), found.end());
            // Checks that no object appears twice for one probe before comparing the sets.
            EXPECT_EQ(found.size(), unique.size()) << attribute << " " << probe;
            // Empty tag arrays are never expected under null, so that probe only gets the
            // duplicate check.
            if (std::string(attribute) == "tags" && probe == "<empty>") continue;  // arrays are not searched for null
            EXPECT_EQ(scan[probe], unique) << attribute << " " << probe;
        }
    }
}

}  // namespace
