// Where subscriptions are stored and which a change finds.

#include <gtest/gtest.h>

#include "SubscriptionHandling/SubscriptionTree.h"
#include "SubscriptionTestSupport.h"

namespace {

using namespace service_testing;
using Nubo::Command::HttpRequest;
using Nubo::Command::RequestBase;
using Nubo::Command::UrlPath;
using Nubo::Service::SubscriptionList;
using Nubo::Service::SubscriptionTree;

const std::string UUID1 = "1e4c6a80-0000-1000-8000-00aabbccdd01";
const std::string UUID2 = "1e4c6a80-0000-1000-8000-00aabbccdd02";
const std::string RESOURCE = "/S/R";
const std::string ELEMENT1 = "/S/R/" + UUID1;
const std::string ELEMENT2 = "/S/R/" + UUID2;

class SubscriptionTreeTest : public ::testing::Test {
protected:
    SubscriptionObjectPtr add(Client& client, const std::string& event) {
        WebSocketRequestObject request = subscribeFrame(event);
        SubscriptionObjectPtr s = SubscriptionObject::Create(client.proxy, request);
        EXPECT_TRUE(tree.add(client.proxy, request, s)) << event;
        return s;
    }
    std::size_t found(const std::string& changed) {
        std::vector<SubscriptionList> groups;
        tree.searchSubscriptions(HttpRequest::POST, RequestBase(UrlPath(changed)), groups);
        std::size_t n = 0;
        for (const auto& g : groups) n += g.size();
        return n;
    }

    testing_support::ScopedCapture capture;
    Connections connections;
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
    EXPECT_EQ(groups.size(), 3u);
    EXPECT_EQ(tree.getSubscriptionCountPerWebsocket(a.proxy), 4u);
    EXPECT_EQ(tree.getSubscriptionCount(), 5u);

    SubscriptionList removed;
    EXPECT_TRUE(tree.remove(a.proxy, subscribeFrame(RESOURCE), removed));
    EXPECT_EQ(removed.size(), 4u);  // whatever their query
    EXPECT_EQ(tree.getSubscriptionCountPerWebsocket(a.proxy), 0u);
    EXPECT_EQ(tree.getSubscriptionCount(), 1u);
}

TEST_F(SubscriptionTreeTest, EmptiedNodesGo) {
    add(a, ELEMENT1);
    add(b, ELEMENT2);
    EXPECT_EQ(tree.nodeCount(), 4u);
    SubscriptionList removed;
    tree.remove(a.proxy, subscribeFrame(ELEMENT1), removed);
    EXPECT_EQ(tree.nodeCount(), 3u);
    // A closed connection leaves no empty nodes behind either.
    tree.remove(b.proxy, removed);
    EXPECT_EQ(tree.nodeCount(), 0u);
    EXPECT_EQ(removed.size(), 2u);
    EXPECT_FALSE(tree.remove(b.proxy, removed));
}

TEST_F(SubscriptionTreeTest, KeywordPathIsRefusedWithoutLeftovers) {
    WebSocketRequestObject request = subscribeFrame("/S/spec");
    SubscriptionObjectPtr s = SubscriptionObject::Create(a.proxy, request);
    EXPECT_FALSE(tree.add(a.proxy, request, s));
    EXPECT_EQ(tree.nodeCount(), 0u);
    EXPECT_EQ(tree.getSubscriptionCountPerWebsocket(a.proxy), 0u);
}

TEST_F(SubscriptionTreeTest, RemoveOneLeavesTheConnectionsOthers) {
    SubscriptionObjectPtr first = add(a, RESOURCE + "?$fields=a");
    SubscriptionObjectPtr second = add(a, RESOURCE + "?$offset=9&$limit=1");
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
    EXPECT_TRUE(tree.getElementSubscriptionsPerWebsocket(UrlPath(RESOURCE), a.proxy, result));
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result.front()->getUrlPath().getElement(), UUID1);
    EXPECT_FALSE(tree.getElementSubscriptionsPerWebsocket(UrlPath("/T/R"), a.proxy, result));
    EXPECT_TRUE(result.empty());
    EXPECT_FALSE(tree.getElementSubscriptionsPerWebsocket(UrlPath(ELEMENT1), a.proxy, result));
}

TEST_F(SubscriptionTreeTest, ClearKeepsTheCounts) {
    add(a, RESOURCE);
    tree.clear();
    EXPECT_EQ(tree.nodeCount(), 0u);
    EXPECT_EQ(tree.getSubscriptionCountPerWebsocket(a.proxy), 1u);
}

}  // namespace
