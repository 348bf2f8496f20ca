// Resource answers built from their page alone against the answers built from
// every object of the resource: the same statuses, bodies and frames.

#include <cstdio>
#include <memory>
#include <sstream>

#include <gtest/gtest.h>

#include <Poco/JSON/Parser.h>

// Before any header that brings the resolver's NO_DATA macro.
#include "Nubo/Command/WebSocketResponseObject.h"

#include "CaptureChannel.h"
#include "Mapping/MappingServiceJSONDataCache.h"
#include "Nubo/Command/HttpResponse.h"
#include "Nubo/Command/RequestBase.h"
#include "TestService.h"

using Nubo::Command::HttpResponse;
using Nubo::Command::RequestBase;
using Nubo::Command::WebSocketResponseObject;
using Nubo::Mapping::MappingServiceJSONDataCache;
using testing_support::ScopedCapture;

namespace {

const unsigned short PORT = 29711;
const int OBJECTS = 200;

std::string uuidOf(int i) {
    char text[40];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", i);
    return text;
}

std::string pathOf(int i) { return "/Alpha/items/" + uuidOf(i); }

/// The test service's schema with `OBJECTS` objects in Alpha/items, the same
/// UUIDs in every instance: few distinct sort keys (equal keys are common),
/// missing values, arrays, references, and references to deleted objects.
class Database {
public:
    Database() {
        servicedb_testing::addTestServices(m_services, PORT, PORT + 1);
        cache.reset(new MappingServiceJSONDataCache(m_services, &m_handler));
        for (int i = 0; i < OBJECTS; ++i) {
            Poco::JSON::Object values;
            values.set("name", "item" + std::to_string(i % 11));
            values.set("text", "text " + std::to_string(i % 13) + (i % 5 == 0 ? ",x" : ""));
            if (i % 9 != 0) values.set("count", i % 7);
            values.set("ratio", (i % 6) / 4.0);
            values.set("flag", i % 2 == 0);
            if (i % 4 == 0) {
                Poco::JSON::Array tags;
                tags.add("t" + std::to_string(i % 3));
                if (i % 8 == 0) tags.add("u");
                values.set("tags", tags);
            }
            if (i > 0 && i % 3 == 0) values.set("ref", pathOf(i % 6 == 0 ? i - 1 : i / 2));
            if (i > 1 && i % 10 == 1) {
                Poco::JSON::Array refs;
                refs.add(pathOf(i - 1));
                refs.add(pathOf(i - 2));
                values.set("refs", refs);
            }
            Nubo::DBData::XObject object(nullptr);
            object.setUUID(Nubo::DBData::UUID(uuidOf(i)));
            cache->insertCacheXObjectWithJSON(Nubo::DataLayer::JSONProcessingContext::InputIPC, "Alpha", "items",
                                              object, values);
        }
        // Referenced objects that are gone: their referrers keep dangling
        // references until an expansion meets them.
        for (int gone : {5, 17, 39, 100}) cache->deleteXObject(uuidOf(gone));
    }

    std::unique_ptr<MappingServiceJSONDataCache> cache;

private:
    MappingServiceJSONDataCache::ServiceMap m_services;
    servicedb_testing::FakeDataHandler m_handler;
};

/// Status and body of an HTTP answer, without the time stamp of an error.
std::string httpText(int status, const HttpResponse& response) {
    std::string text = std::to_string(status) + " ";
    if (response.hasTextContent()) return text + response.getText();
    if (!response.hasJsonContent()) return text;
    Poco::JSON::Object::Ptr body = response.getJson();
    body->remove("timestamp");
    std::ostringstream json;
    body->stringify(json);
    return text + json.str();
}

/// Status and frame, without its time stamp.
std::string frameText(int status, const WebSocketResponseObject& frame) {
    Poco::JSON::Object::Ptr json =
        Poco::JSON::Parser().parse(frame.toJsonString()).extract<Poco::JSON::Object::Ptr>();
    json->remove("timestamp");
    std::ostringstream text;
    json->stringify(text);
    return std::to_string(status) + " " + text.str();
}

class ResourcePageTest : public ::testing::Test {
protected:
    ScopedCapture capture{3};
    Database paged;
    Database whole;
};

TEST_F(ResourcePageTest, AnswersEqualThoseBuiltFromEveryObject) {
    const std::vector<std::string> queries{
        "",
        "?$limit=10",
        "?$offset=37&$limit=10",
        "?$offset=3",
        "?$offset=-1&$limit=-7",
        "?$offset=3&$limit=-5",
        "?$offset=0&$limit=100",
        "?$offset=150&$limit=100",
        "?$limit=150",
        "?$limit=0",
        "?$offset=" + std::to_string(OBJECTS - 5),
        "?$offset=300&$limit=5",  // out of range: 404
        "?$offset=-2&$limit=5",   // 400
        "?$offset=" + uuidOf(60) + "&$limit=5",
        "?$offset=" + uuidOf(61) + "&$limit=-4",
        "?$offset=" + uuidOf(5) + "&$limit=3",  // a deleted object's id: from the start
        "?$fields=name,count&$limit=12",
        "?$expand=1&$limit=30&$offset=20",
        "?$expand=2&$offset=50&$limit=20",
        "?$expand=ref&$limit=20",
        // Sorted, with many equal keys, and searched: built from every object.
        "?$sortby=count&$limit=20&$offset=15",
        "?$sortby=-count,text&$limit=40",
        "?$sortby=ratio,-name",
        "?$sortby=ref&$limit=30",
        "?$sortby=tags&$limit=30&$offset=3",
        "?$sortby=nosuch&$limit=30",
        "?count=3&$limit=5",
        "?count=3&$sortby=-ratio&$offset=2&$limit=4",
        "?text=text%201%25",
        "?$q=item1%25&$limit=7",
        "?$q=text%203,x",
        "?tags=u&$expand=1",
        "?count=",
    };
    for (const std::string& query : queries) {
        SCOPED_TRACE(query);
        const RequestBase request("/Alpha/items/" + query);
        HttpResponse fromPage;
        HttpResponse fromAll;
        const int pageStatus = paged.cache->queryCacheResource(request, fromPage);
        const int allStatus = whole.cache->queryCacheResourceWhole(request, fromAll);
        EXPECT_EQ(httpText(allStatus, fromAll), httpText(pageStatus, fromPage));

        WebSocketResponseObject framePage;
        WebSocketResponseObject frameAll;
        const int framePageStatus = paged.cache->queryCacheResource(request, framePage);
        const int frameAllStatus = whole.cache->queryCacheResourceWhole(request, frameAll);
        EXPECT_EQ(frameText(frameAllStatus, frameAll), frameText(framePageStatus, framePage));
    }
}

TEST_F(ResourcePageTest, DanglingReferencesOnThePageAreRemovedWithTheirRecord) {
    // Object 6 refers to object 5, which is gone.
    const std::string referrer = uuidOf(6);
    ASSERT_FALSE(paged.cache->getObjectCache().get(referrer)->getValue("ref")->getValue().isEmpty());
    HttpResponse answer;
    ASSERT_EQ(200, paged.cache->queryCacheResource(RequestBase("/Alpha/items/?$offset=" + referrer + "&$limit=1"),
                                                   answer));
    const Poco::JSON::Object::Ptr shown = answer.getJson()->getArray("data")->getObject(0);
    EXPECT_EQ(referrer, shown->getValue<std::string>("id"));
    EXPECT_FALSE(shown->has("ref"));
    EXPECT_TRUE(paged.cache->getObjectCache().get(referrer)->getValue("ref")->getValue().isEmpty());
    EXPECT_EQ(1u, capture->count("Error: Failed to retrieve references for " + referrer + " attribute ref"));
}

TEST_F(ResourcePageTest, AnObjectWithoutValuesFailsEveryPage) {
    // An object the JSON output cannot write, far from the page asked for.
    Nubo::DBData::XObject broken(paged.cache->selectElement("Alpha", "items"));
    broken.setDBID(paged.cache->getObjectCache().getNextId());
    broken.setUUID(Nubo::DBData::UUID(uuidOf(999)));
    ASSERT_TRUE(paged.cache->getObjectCache().insertObject(broken));
    ASSERT_TRUE(paged.cache->selectElement("Alpha", "items")->addXObject(broken));

    HttpResponse answer;
    EXPECT_EQ(500, paged.cache->queryCacheResource(RequestBase("/Alpha/items/?$limit=1"), answer));
    EXPECT_EQ("exception thrown", answer.getJson()->getValue<std::string>("message"));
    EXPECT_EQ(1u, capture->count("Error: Failed to transform Resource query to Response"));
}

}  // namespace
