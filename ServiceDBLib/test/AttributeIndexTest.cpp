/*
 * Tests AttributeIndex over SimpleValue and ArrayValue. The cases cover exact lookups, lookups by
 * a text predicate, removal, refusal of values of another attribute or type, and agreement with a
 * scan after random operations. objectIds reduces found entries to their object ids in order, so
 * each expectation also checks the order the index keeps.
 */
#include <map>
#include <random>
#include <set>

#include <gtest/gtest.h>

#include <Poco/Exception.h>

#include "CaptureChannel.h"
#include "JSONDataCache/DBData/AttributeIndex.h"

using namespace Nubo::DBData;
using Poco::Dynamic::Var;
using testing_support::ScopedCapture;

namespace {

std::vector<long> objectIds(const IAttributeIndex::EntryList& entries) {
    std::vector<long> ids;
    for (const auto& entry : entries) ids.push_back(entry.getXObjId());
    return ids;
}

/// Accepts the texts that begin with `prefix`.
Index::TextMatch startsWith(const std::string& prefix) {
    // compare clamps the length to the text, so a text shorter than prefix fails rather than being
    // read past its end. An empty prefix accepts every text.
    return [prefix](const std::string& text) { return text.compare(0, prefix.size(), prefix) == 0; };
}

Index::TextMatch equals(const std::string& wanted) {
    return [wanted](const std::string& text) { return text == wanted; };
}

class SimpleIndexTest : public ::testing::Test {
protected:
    // Each test gets a fresh non-array string attribute "v" and an index built on it.
    SimpleIndexTest() : attribute(new Attribute("v", String, false)), index(*attribute) {}

    // Every value in this fixture carries value id 4.
    AttributeValue valueOf(long object) { return AttributeValue(object, attribute, 4); }

    Poco::SharedPtr<Attribute> attribute;
    AttributeIndex<Index::SimpleValue> index;
};

TEST_F(SimpleIndexTest, EntriesKeepTheirOrderAndMove) {
    // Objects 1 and 2 share "a", so find lists them in insertion order. Moving 1 to "b" appends it
    // after 3.
    EXPECT_TRUE(index.update(valueOf(1), Var("a")));
    EXPECT_TRUE(index.update(valueOf(2), Var("a")));
    EXPECT_TRUE(index.update(valueOf(3), Var("b")));
    EXPECT_EQ((std::vector<long>{1, 2}), objectIds(index.find(Var("a"))));
    EXPECT_TRUE(index.update(valueOf(1), Var("b")));
    EXPECT_EQ((std::vector<long>{3, 1}), objectIds(index.find(Var("b"))));
    EXPECT_EQ((std::vector<long>{2}), objectIds(index.find(Var("a"))));
    // The same value again moves the entry to the end of its list.
    EXPECT_TRUE(index.update(valueOf(3), Var("b")));
    EXPECT_EQ((std::vector<long>{1, 3}), objectIds(index.find(Var("b"))));
    // The entry keeps the value id given by valueOf.
    EXPECT_EQ(4, index.find(Var("b")).front().getValueId());
}

TEST_F(SimpleIndexTest, RemovalAndValuesOfOtherAttributes) {
    ScopedCapture capture(7);
    // Removing an object that was never indexed still reports success.
    EXPECT_TRUE(index.remove(valueOf(9)));  // never indexed
    index.update(valueOf(1), Var("a"));
    EXPECT_TRUE(index.remove(valueOf(1)));
    EXPECT_TRUE(index.find(Var("a")).empty());
    EXPECT_EQ(0u, index.valueCount());

    AttributeValue foreign(1, new Attribute("w", String, false), 4);
    AttributeValue otherType(1, new Attribute("v", Integer, false), 4);
    // Values whose attribute differs in name or in type are refused, and nothing is added.
    EXPECT_FALSE(index.update(foreign, Var("a")));
    EXPECT_FALSE(index.update(otherType, Var("a")));
    EXPECT_FALSE(index.remove(foreign));
    EXPECT_EQ(0u, index.entryCount());
    // Each text is logged once: the first by the refused removal, the second by the update
    // carrying attribute "w".
    EXPECT_EQ(1u, capture->count("Error: Failed to remove index for attribute v"));
    EXPECT_EQ(1u, capture->count("Error: Failed to update index for attribute v with value for attribute w"));
}

TEST_F(SimpleIndexTest, EmptyValuesAndPatterns) {
    // An empty Var is indexed and found by an empty Var, but it is never offered to a text
    // predicate.
    index.update(valueOf(1), Var());
    index.update(valueOf(2), Var("abc"));
    index.update(valueOf(3), Var("ab"));
    EXPECT_EQ((std::vector<long>{1}), objectIds(index.find(Var())));
    EXPECT_EQ((std::vector<long>{3}), objectIds(index.findMatching(equals("ab"))));
    // Matching results come in value order: "ab" sorts before "abc", so 3 precedes 2 although 2
    // was indexed first.
    EXPECT_EQ((std::vector<long>{3, 2}), objectIds(index.findMatching(startsWith("ab"))));
    EXPECT_TRUE(index.findMatching(startsWith("")).size() == 2);  // the empty value never matches
    index.update(valueOf(4), Var("a.c(1)"));
    // Characters such as '.' and '(' are compared literally, since equals is a plain text
    // comparison.
    EXPECT_EQ((std::vector<long>{4}), objectIds(index.findMatching(equals("a.c(1)"))));
}

TEST(IntegerIndexTest, OrderAndEqualityByText) {
    Poco::SharedPtr<Attribute> attribute(new Attribute("n", Integer, false));
    AttributeIndex<Index::SimpleValue> index(*attribute);
    index.update(AttributeValue(1, attribute, 1), Var(9L));
    index.update(AttributeValue(2, attribute, 1), Var(10L));
    // Matched by text; values in text order ("10" before "9").
    EXPECT_EQ((std::vector<long>{2, 1}), objectIds(index.findMatching(startsWith(""))));
    EXPECT_EQ((std::vector<long>{2}), objectIds(index.findMatching(equals("10"))));
    // The text "10" finds the integer 10, and the int 9 finds the long 9, because lookup compares
    // by text, not by Var type.
    EXPECT_EQ((std::vector<long>{2}), objectIds(index.find(Var("10"))));
    EXPECT_EQ((std::vector<long>{1}), objectIds(index.find(Var(9))));
}

// Object 1 holds "y" twice but is returned once. startsWith("") over both elements also returns it
// once, and the empty value of object 2 never matches.
TEST(ArrayIndexTest, AnObjectIsListedOncePerArray) {
    Poco::SharedPtr<Attribute> attribute(new Attribute("tags", String, true));
    AttributeIndex<Index::ArrayValue> index(*attribute);
    AttributeValue value(1, attribute, 2);
    EXPECT_TRUE(index.update(value, Var(ValueListPtr(new ValueList{Var("x"), Var("y"), Var("y")}))));
    EXPECT_TRUE(index.update(AttributeValue(2, attribute, 2), Var()));
    EXPECT_EQ((std::vector<long>{1}), objectIds(index.find(Var("y"))));
    EXPECT_EQ((std::vector<long>{1}), objectIds(index.findMatching(startsWith(""))));
    EXPECT_TRUE(index.find(Var("z")).empty());
    // A non-array value for an array index throws, and the entries already indexed stay in place.
    EXPECT_THROW(index.update(value, Var("single")), Poco::BadCastException);
    EXPECT_EQ((std::vector<long>{1}), objectIds(index.find(Var("x"))));  // unchanged by the refusal
}

/// Random updates and removals: each search answers what a scan of the
/// current values answers, in the order the values were last set.
TEST(IndexPropertyTest, AgreesWithAScanAfterRandomOperations) {
    Poco::SharedPtr<Attribute> attribute(new Attribute("v", String, false));
    AttributeIndex<Index::SimpleValue> index(*attribute);
    // The fixed seed makes the operation sequence repeat on every run.
    std::mt19937 random(20261214);
    // stamp grows with each update, so ordering by stamp gives the order in which values were last
    // set.
    std::map<long, std::pair<std::string, long>> current;  // object -> value, stamp
    long stamp = 0;
    for (int step = 0; step < 3000; ++step) {
        const long object = 1 + static_cast<long>(random() % 60);
        AttributeValue value(object, attribute, 1);
        // About a quarter of the steps are removals. Removing an object that holds no value must
        // still succeed.
        if (random() % 4 == 0) {
            ASSERT_TRUE(index.remove(value));
            current.erase(object);
        } else {
            const std::string text = "v" + std::to_string(random() % 8);
            ASSERT_TRUE(index.update(value, Var(text)));
            current[object] = {text, ++stamp};
        }
    }
    // Texts run from v0 to v8, but only v0 to v7 are ever set, so the list for v8 must be empty.
    for (int v = 0; v < 9; ++v) {
        const std::string text = "v" + std::to_string(v);
        std::map<long, long> expected;  // stamp -> object
        for (const auto& entry : current) {
            if (entry.second.first == text) expected[entry.second.second] = entry.first;
        }
        std::vector<long> scan;
        for (const auto& entry : expected) scan.push_back(entry.second);
        EXPECT_EQ(scan, objectIds(index.find(Var(text)))) << text;
    }
    // entryCount equals the number of objects holding a value, so moves and removals leave no
    // stale entries.
    EXPECT_EQ(current.size(), index.entryCount());
}

}  // namespace
