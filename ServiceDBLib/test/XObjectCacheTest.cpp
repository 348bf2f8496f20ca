/*
 * Tests for XObjectCache: how it hands out ids through a cursor, which insertions it refuses, that
 * stored objects are deep copies on the way in and out, lookups by DB ID and UUID, changes to
 * single values, the holdsWithValues check, and use from several threads. The fixture builds one
 * element with a scalar integer attribute "s" and an array attribute "l". Its object(id) helper
 * makes a stored-ready object with that DB ID, a generated UUID and both values set. getNextId is
 * read repeatedly without reserving anything; only an insertion at the cursor moves it on.
 */
#include <climits>
#include <thread>

#include <gtest/gtest.h>

#include <Poco/Exception.h>

#include "JSONDataCache/DBData/Service.h"
#include "JSONDataCache/DBData/XObjectCache.h"

using namespace Nubo::DBData;
using Poco::Dynamic::Var;

namespace {

class XObjectCacheTest : public ::testing::Test {
protected:
    // Members initialise in declaration order, which matches these initializers: service is built
    // first, resource from service, then element from resource.
    XObjectCacheTest()
        : resource(service),
          element(new Element(resource)),
          scalar(new Attribute("s", Integer, false)),
          list(new Attribute("l", Integer, true)) {}

    /// An object with a scalar value 1 and an array value [1].
    XObject object(long id) {
        XObject made(element);
        made.setDBID(id);
        made.generateId();
        // The last constructor argument is the number that updateValue and removeValue address.
        // Value 1 is "s" and value 2 is "l", as the later tests use them.
        Poco::SharedPtr<AttributeValue> first(new AttributeValue(id, scalar, 1));
        first->setValue(Var(1L), false);
        Poco::SharedPtr<AttributeValue> second(new AttributeValue(id, list, 2));
        second->setValue(Var(ValueListPtr(new ValueList{Var(1L)})), false);
        made.setAttributeValues({first, second});
        return made;
    }

    static std::size_t listSize(const XObject& object) {
        return object.getValue("l")->getValue().extract<ValueListPtr>()->size();
    }

    // Keep this field order. Moving resource or element above service would hand an unconstructed
    // object to their constructors.
    Service service;
    Resource resource;
    Poco::SharedPtr<Element> element;
    Poco::SharedPtr<Attribute> scalar;
    Poco::SharedPtr<Attribute> list;
    XObjectCache cache;
};

TEST_F(XObjectCacheTest, IdsMoveOnAndComeBackOnlyAtTheCursor) {
    // Asking twice gives the same id, so a call alone reserves nothing.
    EXPECT_EQ(1, cache.getNextId());
    EXPECT_EQ(1, cache.getNextId());
    for (long expected = 1; expected <= 3; ++expected) {
        const long id = cache.getNextId();
        EXPECT_EQ(expected, id);
        ASSERT_TRUE(cache.insertObject(object(id)));
    }
    EXPECT_EQ(4, cache.getNextId());
    cache.removeObject(2L);
    EXPECT_EQ(4, cache.getNextId());  // 2 lies behind the cursor

    XObjectCache other;
    for (long id = 1; id <= 3; ++id) other.insertObject(object(other.getNextId()));
    other.removeObject(3L);
    EXPECT_EQ(3, other.getNextId());  // the cursor stands on 3
    other.insertObject(object(3));
    other.clear();
    EXPECT_EQ(3, other.getNextId());  // clear keeps the cursor
}

TEST_F(XObjectCacheTest, IdsWrapBelowTheLargestValue) {
    // The constructor argument sets where the cursor starts.
    XObjectCache nearTheEnd(LONG_MAX - 2);
    ASSERT_TRUE(nearTheEnd.insertObject(object(LONG_MAX - 2)));
    EXPECT_EQ(LONG_MAX - 1, nearTheEnd.getNextId());  // 2^63 - 2, the largest id
    ASSERT_TRUE(nearTheEnd.insertObject(object(LONG_MAX - 1)));
    // The cursor has wrapped. Inserting id 1 moves it to 2.
    ASSERT_TRUE(nearTheEnd.insertObject(object(1)));
    EXPECT_EQ(2, nearTheEnd.getNextId());  // 2^63 - 1 and 0 are never handed out
}

// The four refused objects are: DB ID -1, no UUID (generateId is never called), a UUID already
// stored, and DB ID 1 again. Each refusal must leave the size at 1.
TEST_F(XObjectCacheTest, RefusedInsertionsStoreNothing) {
    XObject noId = object(1);
    noId.setDBID(-1);
    XObject noUuid(element);
    noUuid.setDBID(2);
    ASSERT_TRUE(cache.insertObject(object(1)));
    XObject sameUuid = object(3);
    sameUuid.setUUID(cache.get(1L)->getId());
    for (const XObject* refused : {&noId, &noUuid, &sameUuid}) EXPECT_FALSE(cache.insertObject(*refused));
    EXPECT_FALSE(cache.insertObject(object(1)));
    EXPECT_EQ(1u, cache.size());
    EXPECT_FALSE(cache.exists(3L));
}

TEST_F(XObjectCacheTest, StoredObjectsShareNothingWithCopiesInOrOut) {
    XObject original = object(1);
    ASSERT_TRUE(cache.insertObject(original));
    original.getValue("s")->setValue(Var(9L), false);
    EXPECT_TRUE(original.getValue("l")->appendArrayValue(Var(2L), true));
    const Poco::SharedPtr<XObject> stored = cache.get(1L);
    EXPECT_EQ(1L, stored->getValue("s")->getValue().extract<long>());
    EXPECT_EQ(1u, listSize(*stored));

    // A null element is enough here, because get fills the object in from the stored one.
    XObject out(nullptr);
    // true copies the values too. The array is copied deeply, so appending to out's list leaves
    // the stored list at one entry.
    ASSERT_TRUE(cache.get(1L, out, true));
    EXPECT_TRUE(out.getValue("l")->appendArrayValue(Var(3L), true));
    EXPECT_EQ(1u, listSize(*stored));

    ValueListPtr handedIn(new ValueList{Var(5L)});
    // The list handed in is copied, so pushing 6 onto it afterwards leaves the stored array with
    // one element.
    EXPECT_TRUE(cache.updateValue(1, 2, Var(handedIn)));
    handedIn->push_back(Var(6L));
    EXPECT_EQ(1u, listSize(*stored));

    // Changes through the shared pointer are changes of the stored object.
    stored->getValue("s")->setValue(Var(4L), false);
    EXPECT_EQ(4L, cache.get(stored->getId().get())->getValue("s")->getValue().extract<long>());
}

TEST_F(XObjectCacheTest, CopiesValuesAndLookups) {
    ASSERT_TRUE(cache.insertObject(object(1)));
    const std::string text = cache.get(1L)->getUUID();
    XObject out(nullptr);
    // With false, the attribute values still come over but are empty.
    ASSERT_TRUE(cache.get(text, out, false));
    ASSERT_EQ(2u, out.getAttributeValues().size());
    for (const auto& value : out.getAttributeValues()) EXPECT_TRUE(value->getValue().isEmpty());
    XObject untouched(nullptr);
    untouched.setDBID(77);
    // A miss leaves the target object as it was; the DB ID stays 77.
    EXPECT_FALSE(cache.get(5L, untouched, true));
    EXPECT_EQ(77, untouched.getDBID());

    EXPECT_FALSE(cache.updateValue(1, 9, Var(1L)));
    EXPECT_FALSE(cache.updateValue(5, 1, Var(1L)));
    // Removing value 1 clears "s" but keeps its slot, so the object still has two values.
    EXPECT_TRUE(cache.removeValue(1, 1));
    EXPECT_EQ(2u, cache.get(1L)->getAttributeValues().size());
    EXPECT_TRUE(cache.get(1L)->getValue("s")->getValue().isEmpty());

    EXPECT_TRUE(cache.get(std::string("no uuid")).isNull());
    EXPECT_FALSE(cache.exists(std::string("no uuid")));
    cache.removeObject(std::string("no uuid"));
    // UUID lookup ignores case, since the upper-cased text is still found.
    EXPECT_TRUE(cache.exists(Poco::toUpper(text)));
    cache.removeObject(text);
    EXPECT_FALSE(cache.exists(1L));
    EXPECT_EQ(0u, cache.size());
}

TEST_F(XObjectCacheTest, HoldsWithValuesWantsEveryIdWithValues) {
    for (long id : {1L, 2L, 3L, 5L, 8L}) ASSERT_TRUE(cache.insertObject(object(id)));
    XObject bare(element);
    bare.setDBID(9);
    bare.generateId();
    ASSERT_TRUE(cache.insertObject(bare));
    // Every listed id must be stored and have values. An empty list is true, 4 is missing, and 9
    // is stored bare, so any set that includes these is false.
    const std::vector<std::pair<std::vector<long>, bool>> cases{
        {{}, true},         {{1, 2, 3}, true}, {{2, 5, 8}, true}, {{1, 8}, true},
        {{1, 4}, false},    {{6}, false},      {{8, 9}, false},   {{5, 10}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.second, cache.holdsWithValues(c.first)) << ::testing::PrintToString(c.first);
    }
}

TEST_F(XObjectCacheTest, ThreadsInsertReadAndRemoveTogether) {
    constexpr int THREADS = 4;
    constexpr long PER_THREAD = 150;
    std::vector<XObject> objects;
    for (long id = 1; id <= THREADS * PER_THREAD; ++id) objects.push_back(object(id));
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        // Each thread works only on its own 150 objects and removes those with even i. That leaves
        // 4 × 150 / 2 = 300 stored. The getNextId results are not checked; the calls only add
        // concurrent reads of the cursor.
        threads.emplace_back([&, t] {
            for (long i = 0; i < PER_THREAD; ++i) {
                const XObject& mine = objects[static_cast<std::size_t>(t * PER_THREAD + i)];
                EXPECT_TRUE(cache.insertObject(mine));
                XObject copy(nullptr);
                EXPECT_TRUE(cache.get(mine.getDBID(), copy, true));
                EXPECT_TRUE(cache.updateValue(mine.getDBID(), 1, Var(i)));
                if (i % 2 == 0) cache.removeObject(mine.getId().get());
                cache.getNextId();
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(static_cast<std::size_t>(THREADS * PER_THREAD / 2), cache.size());
}

}  // namespace
