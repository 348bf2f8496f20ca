// Where subscriptions are stored and which a change finds.

#include <gtest/gtest.h>

#include <algorithm>

#include "SubscriptionHandling/OnChangeSubscriptionObject.h"
#include "SubscriptionHandling/SubscriptionTree.h"
#include "SubscriptionTestSupport.h"

namespace {

using namespace service_testing;
using Nubo::Command::HttpRequest;
using Nubo::Command::RequestBase;
using Nubo::Command::UrlPath;
using Nubo::Service::OnChangeSubscriptionObject;
using Nubo::Service::SubscriptionList;
using Nubo::Service::SubscriptionTree;

// ELEMENT1 and ELEMENT2 are two elements under the one resource node RESOURCE, so a change of
// either also finds the resource's subscriptions.
const std::string UUID1 = "1e4c6a80-0000-1000-8000-00aabbccdd01";
const std::string UUID2 = "1e4c6a80-0000-1000-8000-00aabbccdd02";
const std::string RESOURCE = "/S/R";
const std::string ELEMENT1 = "/S/R/" + UUID1;
const std::string ELEMENT2 = "/S/R/" + UUID2;

class SubscriptionTreeTest : public ::testing::Test {
protected:
    // The member overload adds to the fixture's tree. The static one takes the tree as an argument
    // so a test can fill a tree of its own, as the sharing test does for each case.
    SubscriptionObjectPtr add(Client& client, const std::string& event) { return add(tree, client, event); }
    static SubscriptionObjectPtr add(SubscriptionTree& into, Client& client, const std::string& event) {
        WebSocketRequestObject request = subscribeFrame(event);
        SubscriptionObjectPtr s = SubscriptionObject::Create(client.proxy, request);
        // A refused add fails the test, but the subscription is still returned so the caller can
        // go on.
        EXPECT_TRUE(into.add(client.proxy, request, s)) << event;
        return s;
    }
    // Sums the members over every group a POST change of `changed` finds, so the result counts
    // subscriptions, not groups.
    std::size_t found(const std::string& changed) {
        std::vector<SubscriptionList> groups;
        tree.searchSubscriptions(HttpRequest::POST, RequestBase(UrlPath(changed)), groups);
        std::size_t n = 0;
        for (const auto& g : groups) n += g.size();
        return n;
    }

    testing_support::ScopedCapture capture;
    Connections connections;
    // Both clients are connected while the fixture is built, in declaration order after
    // `connections`.
    Client a = connections.connect();
    Client b = connections.connect();
    SubscriptionTree tree;
};

TEST_F(SubscriptionTreeTest, ChangesFindTheirLevelAndTheOneAbove) {
    add(a, ELEMENT1);
    add(b, RESOURCE);
    add(a, "/S");
    EXPECT_EQ(found(ELEMENT1), 2u);  // the element and its resource
    EXPECT_EQ(found(ELEMENT2), 1u);  // only the resource
    EXPECT_EQ(found(RESOURCE), 2u);  // the resource and its service
    EXPECT_EQ(found("/S"), 1u);
    // Neither "/T/R" nor "/T" holds anything, so nothing is found.
    EXPECT_EQ(found("/T/R"), 0u);
}

TEST_F(SubscriptionTreeTest, GroupsCountsAndUnsubscribe) {
    add(a, RESOURCE + "?$fields=a");
    add(a, RESOURCE + "?$fields=b");
    add(a, RESOURCE);
    add(a, RESOURCE);
    add(b, RESOURCE);
    std::vector<SubscriptionList> groups;
    tree.searchSubscriptions(HttpRequest::POST, RequestBase(UrlPath(RESOURCE)), groups);
    // Groups are keyed by path and query: "?$fields=a", "?$fields=b", and plain RESOURCE holding
    // a's two members and b's one.
    EXPECT_EQ(groups.size(), 3u);
    EXPECT_EQ(tree.getSubscriptionCountPerWebsocket(a.proxy), 4u);
    EXPECT_EQ(tree.getSubscriptionCount(), 5u);

    SubscriptionList removed;
    // Unsubscribing with the plain path removes all four of a's members at that node and leaves
    // b's, so the total drops from 5 to 1.
    EXPECT_TRUE(tree.remove(a.proxy, subscribeFrame(RESOURCE), removed));
    EXPECT_EQ(removed.size(), 4u);  // whatever their query
    EXPECT_EQ(tree.getSubscriptionCountPerWebsocket(a.proxy), 0u);
    EXPECT_EQ(tree.getSubscriptionCount(), 1u);
}

TEST_F(SubscriptionTreeTest, EmptiedNodesGo) {
    add(a, ELEMENT1);
    add(b, ELEMENT2);
    // The four nodes are "/S", "/S/R" and one node for each element. Removing a's element leaves
    // 3.
    EXPECT_EQ(tree.nodeCount(), 4u);
    SubscriptionList removed;
    tree.remove(a.proxy, subscribeFrame(ELEMENT1), removed);
    EXPECT_EQ(tree.nodeCount(), 3u);
    // A closed connection leaves no empty nodes behind either.
    tree.remove(b.proxy, removed);
    EXPECT_EQ(tree.nodeCount(), 0u);
    // `removed` still holds a's element from the unsubscribe, and b's close adds one more, so the
    // calls append rather than clear.
    EXPECT_EQ(removed.size(), 2u);
    // b holds nothing any more, so a second close reports false.
    EXPECT_FALSE(tree.remove(b.proxy, removed));
}

TEST_F(SubscriptionTreeTest, KeywordPathIsRefusedWithoutLeftovers) {
    WebSocketRequestObject request = subscribeFrame("/S/spec");
    SubscriptionObjectPtr s = SubscriptionObject::Create(a.proxy, request);
    // The refused add must leave behind no node and no count for the connection.
    EXPECT_FALSE(tree.add(a.proxy, request, s));
    EXPECT_EQ(tree.nodeCount(), 0u);
    EXPECT_EQ(tree.getSubscriptionCountPerWebsocket(a.proxy), 0u);
}

TEST_F(SubscriptionTreeTest, RemoveOneLeavesTheConnectionsOthers) {
    SubscriptionObjectPtr first = add(a, RESOURCE + "?$fields=a");
    SubscriptionObjectPtr second = add(a, RESOURCE + "?$offset=9&$limit=1");
    // removeOne drops only the given subscription; `first` stays both counted and found.
    EXPECT_TRUE(tree.removeOne(second));
    EXPECT_EQ(tree.getSubscriptionCountPerWebsocket(a.proxy), 1u);
    EXPECT_EQ(found(RESOURCE), 1u);
    SubscriptionList removed;
    tree.remove(a.proxy, removed);
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed.front().get(), first.get());
}

TEST_F(SubscriptionTreeTest, ElementSubscriptionsOfOneConnection) {
    add(a, RESOURCE);
    add(a, ELEMENT1);
    add(b, ELEMENT2);
    SubscriptionList result;
    // Only a's element subscriptions under RESOURCE are returned: a's resource subscription and
    // b's ELEMENT2 are left out.
    EXPECT_TRUE(tree.getElementSubscriptionsPerWebsocket(UrlPath(RESOURCE), a.proxy, result));
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result.front()->getUrlPath().getElement(), UUID1);
    // An unknown resource gives false, and `result` ends up empty even though it held one member
    // before.
    EXPECT_FALSE(tree.getElementSubscriptionsPerWebsocket(UrlPath("/T/R"), a.proxy, result));
    EXPECT_TRUE(result.empty());
    // An element path instead of a resource path gives false.
    EXPECT_FALSE(tree.getElementSubscriptionsPerWebsocket(UrlPath(ELEMENT1), a.proxy, result));
}

TEST_F(SubscriptionTreeTest, ElementSubscriptionsOfOneConnectionWithOneQuery) {
    add(a, ELEMENT1);
    add(a, ELEMENT1 + "#f");
    add(a, ELEMENT1 + "?$fields=v");
    add(a, ELEMENT2 + "?$fields=v%2Cw");
    add(a, ELEMENT2 + "?$fields=v");
    add(a, ELEMENT2 + "?$expand=1&$fields=v");
    add(b, ELEMENT2 + "?$fields=v");
    const struct {
        std::string rawQuery;
        std::vector<std::string> events;
    } cases[] = {
        {"", {ELEMENT1, ELEMENT1 + "#f"}},
        {"$fields=v", {ELEMENT1 + "?$fields=v", ELEMENT2 + "?$fields=v"}},
        {"$fields=v%2Cw", {ELEMENT2 + "?$fields=v%2Cw"}},
        {"$expand=1&$fields=v", {ELEMENT2 + "?$expand=1&$fields=v"}},
        {"$fields=", {}},
    };
    for (const auto& c : cases) {
        SubscriptionList result;
        // Matching goes by raw query across both elements and skips b's members. A query no member
        // has ("$fields=") still returns true with an empty result. The sort makes the check
        // independent of the returned order.
        EXPECT_TRUE(tree.getElementSubscriptionsPerWebsocket(UrlPath(RESOURCE), a.proxy, c.rawQuery, result));
        std::vector<std::string> events;
        for (const auto& s : result) events.push_back(s->getUri().toString());
        std::sort(events.begin(), events.end());
        EXPECT_EQ(events, c.events) << c.rawQuery;
    }
}

TEST_F(SubscriptionTreeTest, ClearKeepsTheCounts) {
    add(a, RESOURCE);
    // clear drops every node, but the per-connection count stays at 1.
    tree.clear();
    EXPECT_EQ(tree.nodeCount(), 0u);
    EXPECT_EQ(tree.getSubscriptionCountPerWebsocket(a.proxy), 1u);
}

// A subscription takes over the parsed request of a member of the same URI,
// whichever connection holds it; the parsed request's address shows it.
TEST_F(SubscriptionTreeTest, SharesTheParsedRequestExactlyWithAnEqualURI) {
    struct Case {
        std::string first;
        std::string second;
    };
    const std::vector<Case> cases = {
        {ELEMENT1 + "#i", ELEMENT1 + "#i"},
        {ELEMENT1 + "#i", ELEMENT1 + "#j"},
        {ELEMENT1, ELEMENT1 + "#i"},
        {ELEMENT1 + "?$fields=a#i", ELEMENT1 + "?$fields=a#i"},
        {ELEMENT1 + "?$fields=a#i", ELEMENT1 + "?$fields=b#i"},
        {ELEMENT1 + "#%69", ELEMENT1 + "#i"},
        {"ws://host" + ELEMENT1, "ws://host:80" + ELEMENT1},
        {"ws://host" + ELEMENT1, "ws://other" + ELEMENT1},
        {"ws://host" + ELEMENT1, "wss://host" + ELEMENT1},
        {"ws://u@host" + ELEMENT1, "ws://host" + ELEMENT1},
    };
    std::size_t shared = 0;
    for (const Case& c : cases) {
        // Each case gets a fresh tree, so no member from an earlier case can be joined.
        SubscriptionTree own;
        SubscriptionObjectPtr first = add(own, a, c.first);
        SubscriptionObjectPtr second = add(own, b, c.second);
        // Sharing is expected exactly when Poco::URI equality holds, not when the strings match.
        // Forms that Poco::URI treats as equal therefore count as equal URIs.
        const bool equal = Poco::URI(c.first) == Poco::URI(c.second);
        shared += equal ? 1 : 0;
        EXPECT_EQ(&second->getUrlPath() == &first->getUrlPath(), equal) << c.first << " / " << c.second;
    }
    EXPECT_EQ(shared, 4u);  // the table holds both outcomes
}

/// An on-change subscription that counts the members it was compared with.
class CountedJoins : public OnChangeSubscriptionObject {
public:
    // `tries` is held by reference, so every instance adds to the test's one counter.
    CountedJoins(const Client& client, const std::string& event, std::size_t& tries)
        : OnChangeSubscriptionObject(client.proxy, subscribeFrame(event)), m_tries(tries) {}
    // Counts each call before delegating, so it counts comparisons, not successful shares.
    bool shareEventWith(const SubscriptionObject& member) override {
        ++m_tries;
        return OnChangeSubscriptionObject::shareEventWith(member);
    }

private:
    std::size_t& m_tries;
};

// Subscriptions of one element that differ only by their fragment form one
// group; a new one is compared with at most one member, however many there are.
TEST_F(SubscriptionTreeTest, AddingComparesWithAtMostOneMember) {
    std::size_t tries = 0;
    std::vector<SubscriptionObjectPtr> members;
    // 200 distinct fragments alternate between a and b in one group. With no equal URI among them,
    // the test expects no comparison at all.
    for (int i = 0; i < 200; ++i) {
        const std::string event = ELEMENT1 + "#f" + std::to_string(i);
        // Built directly rather than through SubscriptionObject::Create, so the tree calls this
        // override.
        SubscriptionObjectPtr s(new CountedJoins(i % 2 == 0 ? a : b, event, tries));
        ASSERT_TRUE(tree.add(s->getConnection(), subscribeFrame(event), s));
        members.push_back(s);
    }
    EXPECT_EQ(tries, 0u);
    SubscriptionObjectPtr again(new CountedJoins(a, ELEMENT1 + "#f100", tries));
    ASSERT_TRUE(tree.add(a.proxy, subscribeFrame(ELEMENT1 + "#f100"), again));
    // The repeated "#f100" is compared once and takes over the parsed request of members[100], the
    // only member with that URI.
    EXPECT_EQ(tries, 1u);
    EXPECT_EQ(&again->getUrlPath(), &members[100]->getUrlPath());
}

// Once the member it joined is gone, a subscription of the same URI joins
// the next member of that URI; once all are gone it keeps its own.
TEST_F(SubscriptionTreeTest, JoinsOnlyLiveMembers) {
    SubscriptionObjectPtr first = add(a, ELEMENT1 + "#i");
    SubscriptionObjectPtr second = add(b, ELEMENT1 + "#i");
    ASSERT_EQ(&second->getUrlPath(), &first->getUrlPath());
    // The member that `second` joined is gone, so `third` must join `second` instead.
    ASSERT_TRUE(tree.removeOne(first));
    SubscriptionObjectPtr third = add(a, ELEMENT1 + "#i");
    EXPECT_EQ(&third->getUrlPath(), &second->getUrlPath());

    SubscriptionList removed;
    // After both connections close, the tree holds no member of this URI, so `fourth` gets a
    // parsed request of its own.
    ASSERT_TRUE(tree.remove(a.proxy, removed));
    ASSERT_TRUE(tree.remove(b.proxy, removed));
    SubscriptionObjectPtr fourth = add(b, ELEMENT1 + "#i");
    EXPECT_NE(&fourth->getUrlPath(), &first->getUrlPath());
}

}  // namespace
