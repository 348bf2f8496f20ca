// The subscription tree against a plain model of what it keeps, over a long
// run of mixed subscribes, unsubscribes, single removals and closes of three
// connections: the groups a change finds (in key order, members in the order
// added: the order of a connection's frames after a change), what each
// removal returns and in which order, the counts, each connection's element
// subscriptions, and the member a new subscription shares its parsed request
// with (the first live member of an equal URI in its group).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "SubscriptionHandling/SubscriptionTree.h"
#include "SubscriptionTestSupport.h"

namespace {

using namespace service_testing;
using Nubo::Command::HttpRequest;
using Nubo::Command::RequestBase;
using Nubo::Command::UrlPath;
using Nubo::Service::SubscriptionList;
using Nubo::Service::SubscriptionTree;

const std::string RESOURCE = "/S/R";
const std::string ELEMENT1 = RESOURCE + "/1e4c6a80-0000-1000-8000-00aabbccdd01";
const std::string ELEMENT2 = RESOURCE + "/1e4c6a80-0000-1000-8000-00aabbccdd02";
// Fragments, queries and a host that make one element's group hold
// members of several URIs.
const std::vector<std::string> EVENTS = {
    RESOURCE, RESOURCE + "?$fields=a", ELEMENT1, ELEMENT1 + "#i", ELEMENT1 + "#j",
    ELEMENT1 + "?$fields=a#i", ELEMENT2, ELEMENT2 + "#i", "ws://host" + ELEMENT1 + "#i",
};
const std::vector<std::string> UNSUBSCRIBED = {
    RESOURCE, ELEMENT1, ELEMENT1 + "#i", ELEMENT1 + "#j", ELEMENT2 + "#i", ELEMENT1 + "#k",
};
constexpr std::size_t CLIENTS = 3;

using Groups = std::vector<std::vector<const SubscriptionObject*>>;

/// What the tree holds, kept the plain way: per node (its path) the groups
/// by path and query, members in the order added, and per connection the
/// nodes in the order it came to hold them.
class Model {
public:
    struct Member {
        std::size_t client;
        SubscriptionObjectPtr subscription;
    };

    /// Adds `s` of `client`; returns the member whose parsed request it
    /// shares (none without a member of an equal URI in its group).
    SubscriptionObjectPtr add(std::size_t client, const SubscriptionObjectPtr& s) {
        const std::string node = s->getUri().getPath();
        std::vector<Member>& group = m_nodes[node][s->getUri().getPathAndQuery()];
        SubscriptionObjectPtr joined;
        for (const Member& m : group) {
            if (m.subscription->getUri() == s->getUri()) {
                joined = m.subscription;
                break;
            }
        }
        group.push_back(Member{client, s});
        std::vector<std::string>& held = m_held[client];
        if (std::find(held.begin(), held.end(), node) == held.end()) held.push_back(node);
        return joined;
    }

    /// Removes the members of `client` at `node` that `match`, group by group.
    SubscriptionList remove(std::size_t client, const std::string& node,
                            const std::function<bool(const SubscriptionObject&)>& match) {
        SubscriptionList out;
        auto groups = m_nodes.find(node);
        if (groups == m_nodes.end()) return out;
        for (auto group = groups->second.begin(); group != groups->second.end();) {
            std::vector<Member>& members = group->second;
            for (auto it = members.begin(); it != members.end();) {
                if (it->client == client && match(*it->subscription)) {
                    out.push_back(it->subscription);
                    it = members.erase(it);
                } else {
                    ++it;
                }
            }
            group = members.empty() ? groups->second.erase(group) : std::next(group);
        }
        if (groups->second.empty()) m_nodes.erase(groups);
        if (!out.empty() && count(client, node) == 0) {
            std::vector<std::string>& held = m_held[client];
            held.erase(std::find(held.begin(), held.end(), node));
        }
        return out;
    }

    /// Removes every member of `client`, node by node in the order it came
    /// to hold them.
    SubscriptionList close(std::size_t client) {
        SubscriptionList out;
        const std::vector<std::string> held = m_held[client];
        for (const std::string& node : held) {
            SubscriptionList gone = remove(client, node, [](const SubscriptionObject&) { return true; });
            out.insert(out.end(), gone.begin(), gone.end());
        }
        return out;
    }

    /// The groups a change of `path` finds: those of the node above, then
    /// those of the path's own node.
    Groups found(const std::string& above, const std::string& path) const {
        Groups out;
        for (const std::string& node : {above, path}) {
            auto groups = m_nodes.find(node);
            if (groups == m_nodes.end()) continue;
            for (const auto& group : groups->second) {
                out.emplace_back();
                for (const Member& m : group.second) out.back().push_back(m.subscription.get());
            }
        }
        return out;
    }

    /// The element subscriptions of `client`, element by element.
    std::vector<const SubscriptionObject*> elementsOf(std::size_t client) const {
        std::vector<const SubscriptionObject*> out;
        for (const std::string& node : {ELEMENT1, ELEMENT2}) {
            auto groups = m_nodes.find(node);
            if (groups == m_nodes.end()) continue;
            for (const auto& group : groups->second) {
                for (const Member& m : group.second) {
                    if (m.client == client) out.push_back(m.subscription.get());
                }
            }
        }
        return out;
    }

    std::size_t count(std::size_t client, const std::string& node = "") const {
        std::size_t n = 0;
        for (const auto& groups : m_nodes) {
            if (!node.empty() && groups.first != node) continue;
            for (const auto& group : groups.second) {
                n += static_cast<std::size_t>(std::count_if(group.second.begin(), group.second.end(),
                                                            [&](const Member& m) { return m.client == client; }));
            }
        }
        return n;
    }

    bool empty() const { return m_nodes.empty(); }
    /// Every member, for picking one.
    std::vector<SubscriptionObjectPtr> members() const {
        std::vector<SubscriptionObjectPtr> out;
        for (const auto& groups : m_nodes) {
            for (const auto& group : groups.second) {
                for (const Member& m : group.second) out.push_back(m.subscription);
            }
        }
        return out;
    }

private:
    std::map<std::string, std::map<std::string, std::vector<Member>>> m_nodes;
    std::map<std::size_t, std::vector<std::string>> m_held;
};

std::vector<const SubscriptionObject*> raw(const SubscriptionList& list) {
    std::vector<const SubscriptionObject*> out;
    for (const auto& s : list) out.push_back(s.get());
    return out;
}

class SubscriptionTreeChurnTest : public ::testing::Test {
protected:
    SubscriptionTreeChurnTest() {
        for (std::size_t i = 0; i < CLIENTS; ++i) clients.push_back(connections.connect());
    }

    /// A number from a fixed sequence below `bound`.
    std::size_t next(std::size_t bound) {
        m_state = m_state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::size_t>(m_state >> 33) % bound;
    }

    void subscribe(std::size_t client, const std::string& event) {
        WebSocketRequestObject request = subscribeFrame(event);
        SubscriptionObjectPtr s = SubscriptionObject::Create(clients[client].proxy, request);
        ever.push_back(s);
        const SubscriptionObjectPtr joined = model.add(client, s);
        ASSERT_TRUE(tree.add(clients[client].proxy, request, s)) << event;
        if (!joined.isNull()) {
            EXPECT_EQ(&s->getUrlPath(), &joined->getUrlPath()) << event;
        } else {
            // Its own parsed request, shared with no subscription ever made,
            // including those gone.
            for (const auto& other : ever) {
                if (other.get() != s.get()) {
                    EXPECT_NE(&s->getUrlPath(), &other->getUrlPath()) << event;
                }
            }
        }
    }

    void unsubscribe(std::size_t client, const std::string& event) {
        const Poco::URI uri(event);
        SubscriptionList expected = model.remove(client, uri.getPath(), [&](const SubscriptionObject& s) {
            return s.getUri().getPath() == uri.getPath() && s.getUri().getFragment() == uri.getFragment();
        });
        SubscriptionList removed;
        EXPECT_EQ(tree.remove(clients[client].proxy, subscribeFrame(event), removed), !expected.empty()) << event;
        EXPECT_EQ(raw(removed), raw(expected)) << event;
    }

    void removeOne(const SubscriptionObjectPtr& s) {
        const SubscriptionObject* target = s.get();
        std::size_t client = 0;
        while (!(clients[client].proxy == s->getConnection())) ++client;
        SubscriptionList expected = model.remove(client, s->getUri().getPath(),
                                                 [&](const SubscriptionObject& m) { return &m == target; });
        EXPECT_EQ(tree.removeOne(s), !expected.empty());
    }

    void close(std::size_t client) {
        SubscriptionList expected = model.close(client);
        SubscriptionList removed;
        EXPECT_EQ(tree.remove(clients[client].proxy, removed), !expected.empty());
        EXPECT_EQ(raw(removed), raw(expected));
    }

    Groups found(const std::string& changed) const {
        std::vector<SubscriptionList> groups;
        tree.searchSubscriptions(HttpRequest::POST, RequestBase(UrlPath(changed)), groups);
        Groups out;
        for (const auto& group : groups) out.push_back(raw(group));
        return out;
    }

    void expectAsModel() {
        EXPECT_EQ(found(ELEMENT1), model.found(RESOURCE, ELEMENT1));
        EXPECT_EQ(found(ELEMENT2), model.found(RESOURCE, ELEMENT2));
        EXPECT_EQ(found(RESOURCE), model.found("/S", RESOURCE));
        std::size_t total = 0;
        for (std::size_t c = 0; c < CLIENTS; ++c) {
            EXPECT_EQ(tree.getSubscriptionCountPerWebsocket(clients[c].proxy), model.count(c));
            total += model.count(c);
            SubscriptionList elements;
            tree.getElementSubscriptionsPerWebsocket(UrlPath(RESOURCE), clients[c].proxy, elements);
            EXPECT_EQ(raw(elements), model.elementsOf(c));
        }
        EXPECT_EQ(tree.getSubscriptionCount(), total);
    }

    testing_support::ScopedCapture capture;
    Connections connections;
    std::vector<Client> clients;
    SubscriptionTree tree;
    Model model;
    std::vector<SubscriptionObjectPtr> ever;

private:
    std::uint64_t m_state = 52;
};

TEST_F(SubscriptionTreeChurnTest, MixedChangesKeepOrderSharingAndCounts) {
    for (int step = 0; step < 1500 && !HasFailure(); ++step) {
        const std::size_t client = next(CLIENTS);
        const std::size_t kind = next(10);
        if (kind < 5) {
            subscribe(client, EVENTS[next(EVENTS.size())]);
        } else if (kind < 8) {
            unsubscribe(client, UNSUBSCRIBED[next(UNSUBSCRIBED.size())]);
        } else if (kind < 9) {
            // Mostly a member, now and then one already gone.
            const std::vector<SubscriptionObjectPtr> members = model.members();
            if (!members.empty() && next(4) != 0) {
                removeOne(members[next(members.size())]);
            } else if (!ever.empty()) {
                removeOne(ever[next(ever.size())]);
            }
        } else {
            close(client);
        }
        expectAsModel();
    }
    for (std::size_t c = 0; c < CLIENTS; ++c) close(c);
    EXPECT_TRUE(model.empty());
    EXPECT_EQ(tree.nodeCount(), 0u);
    EXPECT_EQ(tree.getSubscriptionCount(), 0u);
}

}  // namespace
