// The application's inter-thread writes and look-ups of the service
// database: results, change notices, failure texts, and that a sender always
// comes back (stopped worker, work that throws).

#include <gtest/gtest.h>

#include <Poco/UUIDGenerator.h>

#include "ZDTestSupport.h"

namespace {

using namespace zd_testing;
using net_testing::Registered;

// The element name that `getDBIdByUuid` expects for resource "items" of service "Alpha"; any other
// name for that resource is logged as an unknown element.
const std::string ELEMENT = "itemsElement";

// A fresh random UUID text, so that objects made by different cases and tests never share an id.
std::string newUuid() { return Poco::UUIDGenerator::defaultGenerator().createRandom().toString(); }

class ZDServiceJSONDataCacheTest : public ZDCacheFixture {};

/// The whole life of one object, with and without a registered trigger.
class ObjectLifeTest : public ZDCacheFixture, public ::testing::WithParamInterface<bool> {};

// With the trigger, three notices are expected: one for the create, one for the first update and
// one for the delete. The unchanged second update must add none. The numbers 3 and 5 are the
// request types as the trigger records them.
TEST_P(ObjectLifeTest, CreateUpdateUnchangedDelete) {
    const bool withTrigger = GetParam();
    // The recorder always exists but is registered only when `withTrigger` is true. Without it,
    // `expected` stays empty, which checks that no notice reaches a trigger that was never
    // registered.
    Poco::SharedPtr<RecordingTrigger> recorder = new RecordingTrigger(sync, &cache);
    std::unique_ptr<Registered<Nubo::ZDService::SubscrTriggerZDService>> registered;
    // The registration is kept in a pointer that lives until the test ends, so it covers every
    // step below.
    if (withTrigger) registered.reset(new Registered<Nubo::ZDService::SubscrTriggerZDService>(recorder));

    const std::string uuid = newUuid();
    const std::string created = "{\"id\":\"" + uuid + "\",\"text\":\"one\",\"count\":1}";
    const std::string changed = "{\"id\":\"" + uuid + "\",\"text\":\"two\"}";
    ASSERT_TRUE(cache.createXObjectByIPC("Alpha", "items", json(created)));
    // This id is kept so the test can later check that updates leave the object's database id
    // alone.
    const long dbId = cache.getDBIdByUuid("Alpha", "items", ELEMENT, uuid);
    EXPECT_GE(dbId, 0);
    EXPECT_EQ("one", stored(uuid)->getValue<std::string>("text"));

    EXPECT_TRUE(cache.updateXObjectByIPC("Alpha", "items", json(changed)));
    EXPECT_EQ("two", stored(uuid)->getValue<std::string>("text"));
    // The update gave only "text", so "count" must keep its created value 1: only the given keys
    // are written.
    EXPECT_EQ(1, stored(uuid)->getValue<int>("count"));
    // The same values again change nothing and tell no subscriber.
    EXPECT_TRUE(cache.updateXObjectByIPC("Alpha", "items", json(changed)));
    // The second, identical update leaves the same object under the same database id.
    EXPECT_EQ(dbId, cache.getDBIdByUuid("Alpha", "items", ELEMENT, uuid));

    EXPECT_TRUE(cache.deleteXObjectByIPC("Alpha", "items", uuid));
    EXPECT_TRUE(stored(uuid).isNull());
    // After the delete, the look-up gives -1, the same value as for a UUID that was never stored.
    EXPECT_EQ(-1, cache.getDBIdByUuid("Alpha", "items", ELEMENT, uuid));

    std::vector<std::string> expected;
    if (withTrigger) {
        // Both texts go through `stringify`, as the trigger's data does, so the expected strings
        // match its key order and spacing rather than the raw literals.
        std::ostringstream createdText, changedText;
        json(created)->stringify(createdText);
        json(changed)->stringify(changedText);
        expected = {"collection 3 Alpha/items " + createdText.str(),
                    "element 3 Alpha/items " + uuid + " " + changedText.str(),
                    "element 5 Alpha/items " + uuid + " {\"id\":\"" + uuid + "\"}"};
    }
    EXPECT_EQ(expected, recorder->calls());
    // The whole life of the object must log no error.
    EXPECT_EQ(0u, capture->count("Error: "));
}

// Runs the test once with false and once with true.
INSTANTIATE_TEST_SUITE_P(WithAndWithoutTrigger, ObjectLifeTest, ::testing::Bool());

TEST_F(ZDServiceJSONDataCacheTest, CreateWithoutIdGetsANewUuid) {
    ASSERT_TRUE(cache.createXObjectByIPC("Alpha", "items", json("{\"text\":\"anonymous\"}")));
    long found = 0;
    // The id list is read on the worker, where `onWorker` runs database reads. One id proves the
    // create made exactly one object even though it was given no "id".
    onWorker([&] {
        std::vector<long> ids;
        cache.selectXObjectIDsOfResource("Alpha", "items", ids);
        found = static_cast<long>(ids.size());
    });
    EXPECT_EQ(1, found);
}

TEST_F(ZDServiceJSONDataCacheTest, FailuresAreReportedWithTheirTexts) {
    const std::string present = newUuid();
    ASSERT_TRUE(cache.createXObjectByIPC("Alpha", "items", json("{\"id\":\"" + present + "\",\"count\":1}")));
    const std::string absent = newUuid();
    const std::string halfMade = newUuid();
    struct Case {
        std::string what;
        std::function<bool()> call;
        std::vector<std::string> logged;
    };
    const std::vector<Case> cases{
        {"create of a stored UUID",
         [&] { return cache.createXObjectByIPC("Alpha", "items", json("{\"id\":\"" + present + "\"}")); },
         {"Error: Failed to insert XObject for resource Alpha/items",
          "Error: createXObject failed to insert element for Alpha/items"}},
        {"create in an unknown resource",
         [&] { return cache.createXObjectByIPC("Alpha", "nothing", json("{\"count\":1}")); },
         {"Error: Failed to insert XObject for resource Alpha/nothing"}},
        {"create whose values are refused",
         [&] {
             // "many" is refused as a value for "count". The create has already inserted the
             // object by then, so only the value update is reported as failed.
             return cache.createXObjectByIPC("Alpha", "items",
                                             json("{\"id\":\"" + halfMade + "\",\"count\":\"many\"}"));
         },
         {"Error: updateXObject failed to update element for Alpha/items"}},
        {"update of an unknown UUID",
         [&] { return cache.updateXObjectByIPC("Alpha", "items", json("{\"id\":\"" + absent + "\",\"count\":2}")); },
         {"Error: Failed to update (internal) XObject Alpha/items/" + absent,
          "Error: ErrorOnUpdate or ServiceErrorOnUpdate: UpdateXObject failed to update element for Alpha/items"}},
        {"update with refused values",
         [&] { return cache.updateXObjectByIPC("Alpha", "items", json("{\"id\":\"" + present + "\",\"count\":\"x\"}")); },
         {"Error: ErrorOnUpdate or ServiceErrorOnUpdate: UpdateXObject failed to update element for Alpha/items"}},
        {"delete of an unknown UUID", [&] { return cache.deleteXObjectByIPC("Alpha", "items", absent); },
         {"Error: deleteXObject failed to delete element for Alpha/items"}},
    };
    // Each case starts from its own mark, so the counts see only that call's records. Each listed
    // text must appear exactly once.
    for (const Case& c : cases) {
        const std::size_t before = mark();
        EXPECT_FALSE(c.call()) << c.what;
        for (const std::string& text : c.logged) EXPECT_EQ(1u, countSince(before, text)) << c.what << ": " << text;
    }
    // A create whose value write failed leaves the inserted object behind.
    EXPECT_GE(cache.getDBIdByUuid("Alpha", "items", ELEMENT, halfMade), 0);
}

TEST_F(ZDServiceJSONDataCacheTest, ClientWriteIntoAnObjectThatIsNotStoredFails) {
    const std::string absent = newUuid();
    const std::size_t before = mark();
    // The result starts as a value the test does not expect, so the test passes only if the worker
    // call really wrote `ErrorOnUpdate`.
    Nubo::Mapping::OperationResult::Enum result = Nubo::Mapping::OperationResult::ObjectUpdated;
    onWorker([&] {
        // Only the UUID is set, and it is one that was never stored.
        Nubo::DBData::XObject object(nullptr);
        object.setUUID(Nubo::DBData::UUID(absent));
        Nubo::DataLayer::JSONProcessingData data;
        result = cache.updateXObjectWithPOSTRequestProcessingData(Nubo::DataLayer::JSONProcessingContext::InputUserToMapper,
                                                                  "Alpha", "items", object, data);
    });
    EXPECT_EQ(Nubo::Mapping::OperationResult::ErrorOnUpdate, result);
    // A client write is logged as "(external)", while the IPC update of an unknown UUID is logged
    // as "(internal)".
    EXPECT_EQ(1u, countSince(before, "Error: Failed to update (external) XObject Alpha/items/" + absent));
}

TEST_F(ZDServiceJSONDataCacheTest, DatabaseIdLookUp) {
    const std::string uuid = newUuid();
    ASSERT_TRUE(cache.createXObjectByIPC("Alpha", "items", json("{\"id\":\"" + uuid + "\",\"count\":1}")));
    const long dbId = cache.getDBIdByUuid("Alpha", "items", ELEMENT, uuid);
    EXPECT_GE(dbId, 0);
    struct Case {
        std::string service, resource, element, uuid;
        std::string logged;  ///< empty: no error
    };
    // An unknown service, resource or element is logged as an error. An unknown UUID, or a stored
    // UUID looked up in another resource (Beta/things), gives -1 without a log record.
    const std::vector<Case> cases{
        {"Alpha", "items", "wrongElement", uuid, "Unable to select dbid for unknown element Alpha.items.wrongElement"},
        {"Alpha", "nothing", ELEMENT, uuid, "Unable to select dbid for unknown element Alpha.nothing." + ELEMENT},
        {"Nowhere", "items", ELEMENT, uuid, "Unable to select dbid for unknown element Nowhere.items." + ELEMENT},
        {"Alpha", "items", ELEMENT, newUuid(), ""},
        {"Beta", "things", "thingsElement", uuid, ""},
    };
    for (const Case& c : cases) {
        const std::size_t before = mark();
        EXPECT_EQ(-1, cache.getDBIdByUuid(c.service, c.resource, c.element, c.uuid)) << c.element;
        // With an empty `logged`, the search text is just "Error: ", so expecting 0 means the
        // look-up logged no error at all.
        EXPECT_EQ(c.logged.empty() ? 0u : 1u, countSince(before, "Error: " + c.logged)) << c.element;
    }
}

TEST_F(ZDServiceJSONDataCacheTest, StoppedWorkerRefusesAtOnce) {
    const std::string uuid = newUuid();
    ASSERT_TRUE(cache.createXObjectByIPC("Alpha", "items", json("{\"id\":\"" + uuid + "\",\"count\":1}")));
    // The worker is stopped after a successful create. Every call below must then fail without
    // waiting, and `withinBound` aborts the program if one hangs.
    sync.stop();
    const auto object = json("{\"id\":\"" + uuid + "\",\"count\":2}");
    EXPECT_FALSE(withinBound([&] { return cache.createXObjectByIPC("Alpha", "items", json("{\"count\":3}")); }));
    EXPECT_FALSE(withinBound([&] { return cache.updateXObjectByIPC("Alpha", "items", object); }));
    EXPECT_FALSE(withinBound([&] { return cache.deleteXObjectByIPC("Alpha", "items", uuid); }));
    EXPECT_EQ(-1, withinBound([&] { return cache.getDBIdByUuid("Alpha", "items", ELEMENT, uuid); }));
    // Each write operation logs its own enqueue warning once. The texts are matched exactly as the
    // cache writes them.
    for (const char* operation : {"createXObjectByIPC", "updateXObjectByIPC", "deleteXObjectByIPC"}) {
        EXPECT_EQ(1u, capture->count(std::string("Warning: ") + operation + " Could not enqueue mesasge!"));
    }
    EXPECT_EQ(1u, capture->count("Warning: getDBIdByUuid Could not enqueue message!"));
}

// Work that throws on the worker (an "id" that is no UUID text or null)
// comes back with the failure result, and the worker serves on.
TEST_F(ZDServiceJSONDataCacheTest, ThrowingWorkWakesTheSenderWithTheFailureResult) {
    struct Case {
        std::string what;
        // The call returns `long` so that bool results (false as 0) and look-up ids (-1) fit the
        // same case type.
        std::function<long()> call;
        long failure;
    };
    const std::vector<Case> cases{
        {"create, id no UUID",
         [&] { return long{cache.createXObjectByIPC("Alpha", "items", json("{\"id\":\"no-uuid\"}"))}; }, 0},
        {"create, id null", [&] { return long{cache.createXObjectByIPC("Alpha", "items", json("{\"id\":null}"))}; },
         0},
        {"update, id no UUID",
         [&] { return long{cache.updateXObjectByIPC("Alpha", "items", json("{\"id\":\"x\",\"count\":1}"))}; }, 0},
        {"look-up, no UUID", [&] { return cache.getDBIdByUuid("Alpha", "items", ELEMENT, "no-uuid"); }, -1},
    };
    for (const Case& c : cases) {
        const std::size_t before = mark();
        // The sender must come back with the failure value instead of waiting forever, and the
        // work's exception is logged once.
        EXPECT_EQ(c.failure, withinBound(c.call)) << c.what;
        EXPECT_EQ(1u, countSince(before, "Error: processData(): work failed: ")) << c.what;
    }
    // An empty "id" is the empty UUID, which the database treats as none
    // given: a new object with a new UUID, as without "id".
    EXPECT_TRUE(withinBound([&] { return cache.createXObjectByIPC("Alpha", "items", json("{\"id\":\"\"}")); }));
    // The same empty "id" given to an update makes it fail.
    EXPECT_FALSE(withinBound([&] { return cache.updateXObjectByIPC("Alpha", "items", json("{\"id\":\"\"}")); }));

    // A normal create and look-up after the throwing work show that the worker still serves
    // requests.
    const std::string uuid = newUuid();
    EXPECT_TRUE(cache.createXObjectByIPC("Alpha", "items", json("{\"id\":\"" + uuid + "\",\"count\":1}")));
    EXPECT_GE(cache.getDBIdByUuid("Alpha", "items", ELEMENT, uuid), 0);
}

}  // namespace
