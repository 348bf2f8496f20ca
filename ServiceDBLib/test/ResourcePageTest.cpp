// Resource answers built from their page alone against the answers built from
// every object of the resource: the same statuses, bodies and frames.

#include <atomic>
#include <cstdio>
#include <memory>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include <Poco/JSON/Parser.h>

// Before any header that brings the resolver's NO_DATA macro.
#include "Nubo/Command/WebSocketResponseObject.h"

#include "CaptureChannel.h"
#include "Mapping/MappingServiceJSONDataCache.h"
#include "Nubo/Command/HttpResponse.h"
#include "Nubo/Command/RequestBase.h"
#include "Nubo/Util/WorkerCall.h"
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
/// With `NULL_ARRAYS` more objects whose every reference in "refs" is to a
/// deleted object: expanded, "refs" is written as null, and then removed.
class Database {
public:
    static const int NULL_ARRAYS = 3;

    explicit Database(bool nullArrays = false) {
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
        for (int i = OBJECTS; nullArrays && i < OBJECTS + NULL_ARRAYS; ++i) {
            Poco::JSON::Object values;
            values.set("name", "item" + std::to_string(i % 2));
            Poco::JSON::Array refs;
            refs.add(pathOf(5));
            refs.add(pathOf(17));
            values.set("refs", refs);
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

/// Expects the same HTTP answer to `request` from its page (in `paged`) and
/// from every object (in `whole`); the page's status.
int expectSameHttpAnswer(Database& paged, Database& whole, const RequestBase& request) {
    HttpResponse fromPage;
    HttpResponse fromAll;
    const int pageStatus = paged.cache->queryCacheResource(request, fromPage);
    const int allStatus = whole.cache->queryCacheResourceWhole(request, fromAll);
    EXPECT_EQ(httpText(allStatus, fromAll), httpText(pageStatus, fromPage));
    return pageStatus;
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
        // Sorted, with many equal keys, and searched.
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
        // Free text: every member, references (their members one level
        // down), arrays; commas split it for the filter, not for the index.
        "?$q=%25&$limit=10",
        "?$q=%25&$limit=0",
        "?$q=%25&$offset=-1&$limit=-6",
        "?$q=%25&$offset=" + uuidOf(5) + "&$limit=2",
        "?$q=%25&$offset=" + uuidOf(88) + "&$limit=3",
        "?$q=item%25&$sortby=-name&$limit=10&$offset=5",
        "?$q=" + uuidOf(10),
        "?$q=" + uuidOf(10) + "&$expand=1",
        "?$q=/Alpha/items/%25&$sortby=uri&$limit=7",
        "?$q=text%25&$fields=text,count&$sortby=count&$limit=15",
        "?$q=t1&$sortby=tags",
        "?$q=item3&$q=%25x",
        // The index reads only the first free text; the others pass objects
        // by the members of the objects they refer to.
        "?$q=%25&$q=item4&$sortby=-ref",
        "?$q=%25&$q=text%204&$expand=1&$limit=8",
        "?$q=%25&$q=text%204&$expand=ref",
        "?$q=text%201%25,x&$sortby=-text",
        // Attribute searches: one or more values, numbers, references.
        "?name=item3&$sortby=count,-ratio",
        "?name=item1%25,item2&$sortby=text&$limit=30",
        "?name=item2&$offset=17&$limit=5",
        "?name=item2&$offset=18&$limit=5",  // past the last: 404
        "?name=item2&$offset=-1&$limit=-3",
        "?name=item2&$offset=-3",           // 400
        "?name=nosuch&$offset=3",
        "?flag=true&$sortby=-count&$offset=-1&$limit=-6",
        "?ratio=0.5&$sortby=name&$limit=100",
        "?ratio=0.50",
        "?count=1%25&$sortby=-count,name",
        "?ref=" + uuidOf(4),
        "?ref=%25&$sortby=ref&$limit=40",
        "?refs=%25&$expand=1&$sortby=-refs",
        "?count=4&name=item%25&$q=text%25&$sortby=ratio",
        "?$expand=ref&$q=item%25&$sortby=-ref&$limit=12",
        // Sorting alone.
        "?$sortby=id&$limit=10",
        "?$sortby=-uri&$offset=" + uuidOf(60) + "&$limit=5",
        "?$sortby=flag,-count,name&$limit=50&$offset=100",
        "?$sortby=ref&$expand=2&$limit=15&$offset=30",
        "?$sortby=-refs,tags&$limit=25",
        "?$sortby=big",
        "?$sortby=",
        "?$sortby=-&$limit=5",
        "?$sortby=%20&$limit=30",
        "?$sortby=text&$fields=text,tags($offset:0,$limit:1)&$limit=20",
        "?$sortby=-ratio&$limit=0",
        "?$sortby=-ratio&$offset=" + std::to_string(OBJECTS),  // 404
    };
    for (const std::string& query : queries) {
        SCOPED_TRACE(query);
        const RequestBase request("/Alpha/items/" + query);
        expectSameHttpAnswer(paged, whole, request);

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

TEST_F(ResourcePageTest, AnswersFollowEveryWrite) {
    const std::vector<std::string> queries{
        "?$sortby=-count&$limit=5",
        "?name=item3&$sortby=-count,ratio&$limit=5",
        "?$q=%25&$offset=190&$limit=5",
        "?$offset=190&$limit=5",
    };
    const auto compare = [&](const std::string& after) {
        for (const std::string& query : queries) {
            SCOPED_TRACE(after + ": " + query);
            const RequestBase request("/Alpha/items/" + query);
            expectSameHttpAnswer(paged, whole, request);
        }
    };
    const auto update = [](Database& database, int object, const std::string& name, const Poco::Dynamic::Var& to) {
        Nubo::DBData::AttributeValue value(*database.cache->getObjectCache().get(uuidOf(object))->getValue(name));
        value.setValue(to, false);
        ASSERT_TRUE(database.cache->updateCacheAttributeValueById(value, true));
    };
    compare("before");
    for (Database* database : {&paged, &whole}) update(*database, 50, "count", Poco::Int64(99));
    compare("update");
    for (Database* database : {&paged, &whole}) update(*database, 1, "name", std::string("item3"));
    compare("update of a searched value");
    for (Database* database : {&paged, &whole}) update(*database, 14, "count", Poco::Dynamic::Var());
    compare("removal of a value");
    for (Database* database : {&paged, &whole}) {
        Poco::JSON::Object values;
        values.set("name", "item3");
        values.set("count", 1000);
        Nubo::DBData::XObject object(nullptr);
        object.setUUID(Nubo::DBData::UUID(uuidOf(OBJECTS + 7)));
        database->cache->insertCacheXObjectWithJSON(Nubo::DataLayer::JSONProcessingContext::InputIPC, "Alpha",
                                                    "items", object, values);
    }
    compare("insertion");
    for (Database* database : {&paged, &whole}) ASSERT_TRUE(database->cache->deleteXObject(uuidOf(OBJECTS + 7)));
    compare("deletion");
    for (Database* database : {&paged, &whole}) ASSERT_TRUE(database->cache->deleteXObject(uuidOf(195)));
    compare("deletion of an object on the page");
}

TEST(ResourcePageThreadTest, ReadsOverHttpFromManyThreadsSeeTheWritesBeforeThem) {
    servicedb_testing::TestService service;
    const int threads = 4;
    const int rounds = 15;
    std::vector<std::string> owned;
    for (int t = 0; t < threads; ++t) owned.push_back(service.insert("Alpha", "items", "{\"count\":0}"));
    std::atomic<long> counter{1000};
    std::atomic<int> failures{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int round = 0; round < rounds; ++round) {
                const long written = ++counter;
                bool updated = false;
                Nubo::Util::runOnWorker(
                    service.sync(),
                    [&] {
                        Nubo::DBData::AttributeValue value(
                            *service.cache().getObjectCache().get(owned[t])->getValue("count"));
                        value.setValue(Poco::Dynamic::Var(written), false);
                        updated = service.cache().updateCacheAttributeValueById(value, false);
                    },
                    Nubo::Util::MESSAGE_PRIO_DEFAULT, "write");
                // The thread's own write, found by a search and by a sort
                // (the highest count is this one or a later one).
                const Poco::JSON::Object::Ptr found =
                    service.alpha("GET", "/Alpha/items/?count=" + std::to_string(written) + "&$sortby=-count").json();
                const Poco::JSON::Object::Ptr top = service.alpha("GET", "/Alpha/items/?$sortby=-count&$limit=1").json();
                const bool seen = updated && !found.isNull() && found->getArray("data")->size() == 1 &&
                                  found->getArray("data")->getObject(0)->getValue<std::string>("id") == owned[t] &&
                                  !top.isNull() &&
                                  top->getArray("data")->getObject(0)->getValue<long>("count") >= written;
                if (!seen) ++failures;
            }
        });
    }
    for (auto& worker : workers) worker.join();
    EXPECT_EQ(0, failures.load());
}

TEST(ResourcePageNullTest, NullMembersAreSearchedAndSortedAsInTheWholeAnswer) {
    // Each query on databases of their own: the first expansion of such an
    // array writes null and removes it from the store, so that the next
    // answer lacks the member.
    const std::vector<std::string> queries{
        "?$sortby=refs&$limit=30",
        "?$sortby=-refs&$limit=10",
        "?$sortby=refs,-name&$fields=refs,name&$offset=" + uuidOf(OBJECTS + 1) + "&$limit=4",
        "?refs=" + uuidOf(5),
        "?refs=%25&$sortby=refs",
        "?$q=" + uuidOf(17),
        "?$q=item0&$sortby=refs",
        "?$q=%25&$sortby=-refs&$limit=5",
    };
    ScopedCapture capture{3};
    for (const std::string& query : queries) {
        SCOPED_TRACE(query);
        Database paged(true);
        Database whole(true);
        const RequestBase request("/Alpha/items/" + query);
        expectSameHttpAnswer(paged, whole, request);
    }
}

TEST_F(ResourcePageTest, DanglingReferencesMetBySortOrSearchAreRemovedWithTheirRecord) {
    // Object 6 refers to object 5, which is gone; it is far from the page.
    const std::string referrer = uuidOf(6);
    HttpResponse answer;
    ASSERT_EQ(200, paged.cache->queryCacheResource(RequestBase("/Alpha/items/?$sortby=-ref&$limit=1"), answer));
    EXPECT_NE(referrer, answer.getJson()->getArray("data")->getObject(0)->getValue<std::string>("id"));
    EXPECT_TRUE(paged.cache->getObjectCache().get(referrer)->getValue("ref")->getValue().isEmpty());
    EXPECT_EQ(1u, capture->count("Error: Failed to retrieve references for " + referrer + " attribute ref"));

    // Object 18 refers to object 17; the index still finds it by "ref".
    const std::string searched = uuidOf(18);
    ASSERT_EQ(200, paged.cache->queryCacheResource(RequestBase("/Alpha/items/?ref=%25&$limit=1"), answer));
    EXPECT_TRUE(paged.cache->getObjectCache().get(searched)->getValue("ref")->getValue().isEmpty());
    EXPECT_EQ(1u, capture->count("Error: Failed to retrieve references for " + searched + " attribute ref"));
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

TEST_F(ResourcePageTest, AnObjectWhoseIdIsNotItsUuidFailsEverySearchAndSort) {
    // Far from the page asked for; the JSON output refuses such an object.
    for (Database* database : {&paged, &whole}) {
        database->cache->getObjectCache().get(uuidOf(150))->getValue("id")->setValue(Poco::Dynamic::Var(uuidOf(151)),
                                                                                      false);
    }
    for (const std::string query : {"?$sortby=count&$limit=1", "?$q=%25&$limit=1", "?name=item7"}) {
        SCOPED_TRACE(query);
        const RequestBase request("/Alpha/items/" + query);
        EXPECT_EQ(500, expectSameHttpAnswer(paged, whole, request));
    }
}

}  // namespace
