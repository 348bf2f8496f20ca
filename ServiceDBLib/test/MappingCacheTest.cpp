// Search patterns, the API version check and the processing contexts of the
// mapping data cache, without HTTP in between.

#include <sstream>

#include <gtest/gtest.h>

#include <Poco/Exception.h>
#include <Poco/JSON/Parser.h>
#include <Poco/Net/HTTPRequest.h>

#include "DataAccess/ElementAccess.h"
#include "JSONDataCache/JSONDataCache.h"
#include "Nubo/Command/RequestBase.h"
#include "Nubo/Command/WebSocketResponseObject.h"
#include "Nubo/Service/VersionCheck.h"
#include "TestService.h"

using Nubo::DataLayer::JSONProcessingContext::InputIPC;
using Nubo::DataLayer::JSONProcessingContext::InputUserToDB;
using Nubo::DataLayer::JSONProcessingContext::InputUserToMapper;
using Nubo::Service::VersionCheck;
using servicedb_testing::TestService;
using namespace Nubo::Mapping::OperationResult;

namespace {

// Poco's extract throws if the parsed text is not a JSON object; every caller here passes an
// object.
Poco::JSON::Object::Ptr parse(const std::string& text) {
    return Poco::JSON::Parser().parse(text).extract<Poco::JSON::Object::Ptr>();
}

// Which Accept headers the served version satisfies, and how a bad served list and the version
// parser fail.
TEST(VersionCheckTest, RequestedVersionAgainstTheServicesOne) {
    struct Case {
        std::string accept;  ///< empty: no header
        std::string served;
        bool accepted;
    };
    // By the cases: no header or plain JSON passes; a requested patch above the served one fails
    // (1.3.1 against 1.3.0) and one below passes (1.3.2 against 1.3.5); a differing major or minor
    // fails; a q-weighted list passes; a vendor name in other case passes though it names 9.9.9; a
    // two-part served "1.3" fails; a number too large to read counts as no version asked.
    const std::vector<Case> cases{
        {"", "1.3.0", true},
        {"application/json", "1.3.0", true},
        {"application/vnd.nubo.v1.3.0+json", "1.3.0", true},
        {"application/vnd.nubo.v1.3.1+json", "1.3.0", false},
        {"application/vnd.nubo.v1.2.0+json", "1.3.0", false},
        {"application/vnd.nubo.v2.3.0+json", "1.3.0", false},
        {"application/vnd.nubo.v1.3.2+json", "1.3.5", true},
        {"text/html, application/vnd.nubo.v1.3.0+json;q=0.9", "1.3.0", true},
        {"application/vnd.NUBO.v9.9.9+json", "1.3.0", true},
        {"application/vnd.nubo.v1.3.0+json", "1.3", false},
        {"application/vnd.nubo.v99999999999.3.0+json", "1.3.0", true},  // unreadable: no version asked
    };
    for (const Case& c : cases) {
        Poco::Net::HTTPRequest request("GET", "/");
        if (!c.accept.empty()) request.set("Accept", c.accept);
        EXPECT_EQ(c.accepted, VersionCheck::acceptedVersionMatches(request, std::vector<std::string>{c.served}))
            << c.accept << " / " << c.served;
    }
    Poco::Net::HTTPRequest versioned("GET", "/");
    versioned.set("Accept", "application/vnd.nubo.v1.3.0+json");
    // A versioned request throws RuntimeException with no served version and
    // NotImplementedException with two.
    EXPECT_THROW(VersionCheck::acceptedVersionMatches(versioned, std::vector<std::string>{}), Poco::RuntimeException);
    EXPECT_THROW(VersionCheck::acceptedVersionMatches(versioned, std::vector<std::string>{"1.0.0", "2.0.0"}),
                 Poco::NotImplementedException);
    VersionCheck::VersionTuple tuple;
    // An empty part makes the string unreadable, while a trailing dot is ignored and the third
    // part becomes the patch.
    EXPECT_FALSE(VersionCheck::parseVersionString("1..2", tuple));
    EXPECT_TRUE(VersionCheck::parseVersionString("4.5.6.", tuple));
    EXPECT_EQ(6u, tuple.patch);
}

// Streaming the enum gives its name; a value without one, here 9, gives "Unknown".
TEST(OperationResultTest, PrintsNames) {
    std::ostringstream text;
    text << ObjectProcessed << " " << static_cast<Enum>(9);
    EXPECT_EQ("ObjectProcessed Unknown", text.str());
}

// A fixture with the test service, giving the stored object of Alpha/items and a run of
// processJSONValues on it.
class MappingCacheTest : public ::testing::Test {
protected:
    /// The stored object, selected at level 0.
    Nubo::DBData::XObject select(const std::string& uuid) {
        Nubo::DBData::XObject object(nullptr);
        // EXPECT and not ASSERT, because a gtest ASSERT cannot be used in a function that returns
        // a value; on failure the empty object is returned.
        EXPECT_TRUE(service.cache().selectXObjectByUUID("Alpha", "items", uuid, object, 0));
        return object;
    }
    Enum process(Nubo::DataLayer::JSONProcessingContext::Enum context, const std::string& uuid,
                 const std::string& json) {
        // The selected object and the parsed JSON stay alive here across processJSONValues, which
        // takes the raw pointer.
        Nubo::DBData::XObject object = select(uuid);
        const Poco::JSON::Object::Ptr parsed = parse(json);
        return service.cache().processJSONValues(context, "Alpha", "items", object, parsed.get());
    }

    TestService service;
};

// Each case is applied to the first item in turn, so the later cases depend on the earlier ones.
TEST_F(MappingCacheTest, JsonInputByContext) {
    struct Case {
        Nubo::DataLayer::JSONProcessingContext::Enum context;
        std::string json;
        Enum result;
    };
    // InputUserToMapper rejects a null text, a scalar for tags and an array for count; InputIPC
    // rejects an unknown attribute and a ref id with no object, turns a scalar into an appended
    // tag and removes text on null.
    const std::vector<Case> cases{
        {InputIPC, "{\"name\":\"first\"}", ObjectUnchanged},
        {InputIPC, "{\"name\":\"x\",\"unknown\":1}", ErrorOnUpdate},
        {InputUserToMapper, "{\"text\":null}", ErrorOnUpdate},
        {InputUserToMapper, "{\"tags\":\"c\"}", ErrorOnUpdate},
        {InputUserToMapper, "{\"count\":[1]}", ErrorOnUpdate},
        {InputIPC, "{\"ref\":999999}", ErrorOnUpdate},  // no object with that id
        {InputIPC, "{\"tags\":[\"a\",null,\"b\"]}", ObjectUnchanged},
        {InputIPC, "{\"tags\":\"c\"}", ObjectUpdated},  // the application appends
        {InputIPC, "{\"text\":null}", ObjectUpdated},
        {InputIPC, "{\"text\":null}", ObjectUnchanged},  // already empty
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.result, process(c.context, service.first, c.json)) << c.json;
    }
    // The cases that changed the object appended "c" to its two tags and removed text.
    const Poco::JSON::Object::Ptr stored = service.stored(service.first);
    EXPECT_EQ(3u, stored->getArray("tags")->size());
    EXPECT_FALSE(stored->has("text"));
    // None of these inputs reached the data handler.
    EXPECT_TRUE(service.handler.calls().empty());
}

// The handler's result decides what a client update stores.
TEST_F(MappingCacheTest, ClientUpdateStoresOnlyItsReferencesWhenTheHandlerApplies) {
    const std::string update = "{\"count\":42,\"ref\":\"/Alpha/items/" + service.third + "\"}";
    service.handler.script("update", {ObjectProcessed, ObjectUpdated});
    // With ObjectProcessed nothing is stored: the ref still names the first item.
    EXPECT_EQ(ObjectProcessed, process(InputUserToMapper, service.second, update));
    EXPECT_EQ(service.first, service.stored(service.second)->getObject("ref")->getValue<std::string>("id"));
    // With ObjectUpdated the ref is stored as the third item.
    EXPECT_EQ(ObjectUpdated, process(InputUserToMapper, service.second, update));
    const Poco::JSON::Object::Ptr stored = service.stored(service.second);
    EXPECT_EQ(service.third, stored->getObject("ref")->getValue<std::string>("id"));
    // The count stays at the second item's 2, so the 42 was not stored: only the reference is.
    EXPECT_EQ(2, stored->getValue<int>("count"));
}

TEST_F(MappingCacheTest, ACreationWhoseFillingFailsIsRemovedAndReported) {
    // Scripted so the first creation fails at the handler and the second succeeds.
    service.handler.script("create", {ServiceErrorOnUpdate, ObjectCreated});
    const std::size_t before = service.cache().getObjectCache().size();
    Nubo::DBData::XObject refused(nullptr);
    EXPECT_EQ(ServiceErrorOnUpdate, service.cache().insertCacheXObjectWithJSON(InputUserToDB, "Alpha", "items",
                                                                              refused, *parse("{\"count\":1}")));
    // The refused object is not left in the object cache.
    EXPECT_EQ(before, service.cache().getObjectCache().size());
    Nubo::DBData::XObject created(nullptr);
    EXPECT_EQ(ObjectCreated, service.cache().insertCacheXObjectWithJSON(InputUserToDB, "Alpha", "items", created,
                                                                       *parse("{\"count\":1}")));
    EXPECT_EQ(before + 1, service.cache().getObjectCache().size());
}

TEST_F(MappingCacheTest, ReadsOfObjectListsAndEndpoints) {
    Nubo::Mapping::MappingServiceJSONDataCache::XObjectList objects;
    // The number returned, 3, is not the size of the list, which is 4.
    EXPECT_EQ(3u, service.cache().getXObjectsListWithStatus("Alpha", "items", objects));
    EXPECT_EQ(4u, objects.size());
    objects.clear();
    // An unknown resource returns 0.
    EXPECT_EQ(0u, service.cache().getXObjectsListWithStatus("Alpha", "nothing", objects));
    // Matches items whose count equals 2, given as a long; only the second item has it.
    EXPECT_TRUE(service.cache().getXObjectsWithAttributesOfValues("Alpha", "items", objects,
                                                                  {{"count", Poco::Dynamic::Var(2L)}}));
    ASSERT_EQ(1u, objects.size());
    EXPECT_EQ(service.second, objects.front()->getUUID());
    // A static join of service, resource and id into a path.
    EXPECT_EQ("/Time/times/u", Nubo::Mapping::MappingServiceJSONDataCache::getLocation("Time", "times", "u"));
    Nubo::DBData::Endpoint::List endpoints;
    EXPECT_FALSE(service.cache().getResourceEndpoints("Alpha", "nothing", endpoints));
    // The strict resource with strictOne yields three endpoints.
    EXPECT_TRUE(service.cache().queryCacheEndpoints("Alpha", "strict", endpoints, service.strictOne));
    EXPECT_EQ(3u, endpoints.size());
}

}  // namespace

namespace {

// queryCache answers subscription frames with the same status codes a client's read gets.
TEST_F(MappingCacheTest, SubscriptionFramesAreAnsweredFromTheSameQueries) {
    Nubo::JSONDataCache::JSONDataCache& db = service.cache();
    const unsigned short port = service.alphaPort();
    Nubo::Command::WebSocketResponseObject frame;
    // An element path answers 200 with a data array of one item.
    EXPECT_EQ(200, db.queryCache(Nubo::Command::RequestBase("/Alpha/items/" + service.first), frame, port));
    ASSERT_FALSE(frame.getDataAsJsonArray().isNull());
    EXPECT_EQ(1u, frame.getDataAsJsonArray()->size());

    Nubo::Command::WebSocketResponseObject list;
    EXPECT_EQ(200, db.queryCache(Nubo::Command::RequestBase("/Alpha/items/?$limit=2"), list, port));
    EXPECT_EQ(2u, list.getDataAsJsonArray()->size());
    // A limited list carries paging.
    EXPECT_FALSE(list.getPaging().isNull());

    Nubo::Command::WebSocketResponseObject keyword;
    // The id keyword is not answered this way and gives 500.
    EXPECT_EQ(500, db.queryCache(Nubo::Command::RequestBase("/Alpha/id"), keyword, port));
    Nubo::Command::WebSocketResponseObject elsewhere;
    // Alpha is not served at Beta's port, so the list gives 404.
    EXPECT_EQ(404, db.queryCache(Nubo::Command::RequestBase("/Alpha/items/"), elsewhere, service.betaPort()));
    Nubo::Command::WebSocketResponseObject refused;
    // A $q on a single element is refused with 400 and a frame of type "error".
    EXPECT_EQ(400, db.queryCache(Nubo::Command::RequestBase("/Alpha/items/" + service.first + "?$q=a"), refused, port));
    EXPECT_EQ("error", refused.getType());
}

TEST_F(MappingCacheTest, ElementAccessConvertsLazilyAndLoadsReferences) {
    Poco::SharedPtr<Nubo::DBData::XObject> object = new Nubo::DBData::XObject(select(service.first));
    // Built from service and resource names and the cache; values are converted only when first
    // asked for.
    Nubo::Service::DataAccess::ElementAccess access(object, "Alpha", "items", &service.cache());
    // Reports 2 before any value has been asked for.
    EXPECT_EQ(2u, access.size());
    EXPECT_TRUE(access.hasValue("text"));
    // Grows to 3 after hasValue("text"), so it counts the values already converted, not every
    // stored attribute.
    EXPECT_EQ(3u, access.size());
    EXPECT_EQ("first", access.getName());
    EXPECT_EQ(nullptr, access.getValue("nothing"));
    EXPECT_EQ(service.first, access.getId().toString());
    EXPECT_EQ("/Alpha/items/" + service.first, access.getUri().toString());
    // The reference is written with the referenced object's own attributes.
    const Poco::JSON::Object::Ptr json = access.toJSON(1);
    ASSERT_TRUE(json->has("ref"));
    EXPECT_EQ("beta two", json->getObject("ref")->getValue<std::string>("text"));

    // A URI that ends at a resource and names no element is rejected.
    EXPECT_THROW(Nubo::Service::DataAccess::ElementAccess(object, Poco::URI("/Alpha/items"), &service.cache()),
                 Poco::InvalidArgumentException);
    // A null cache throws NullPointerException.
    EXPECT_THROW(Nubo::Service::DataAccess::ElementAccess(object, nullptr), Poco::NullPointerException);
    Poco::SharedPtr<Nubo::DBData::XObject> noUri = new Nubo::DBData::XObject(nullptr);
    // A copy of the object without its "uri" value, which the constructor without names needs.
    noUri->copyFrom(*object, true);
    noUri->removeValue("uri");
    EXPECT_THROW(Nubo::Service::DataAccess::ElementAccess(noUri, &service.cache()), Poco::NullPointerException);
    // Without names given, the service and resource come from the object's own uri.
    Nubo::Service::DataAccess::ElementAccess fromUri(object, &service.cache());
    EXPECT_EQ("items", fromUri.getResourceName());
}

}  // namespace
