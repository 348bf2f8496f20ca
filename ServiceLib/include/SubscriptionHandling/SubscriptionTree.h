#pragma once
// Every live subscription of a service, stored by URL path level (root,
// service, resource, element) and indexed by connection.

#include <map>
#include <string>
#include <vector>

#include <Poco/Mutex.h>
#include <Poco/SharedPtr.h>

#include "Nubo/Command/HttpRequest.h"
#include "Nubo/Command/RequestBase.h"
#include "Nubo/Command/UrlPath.h"
#include "SubscriptionHandling/GroupedSubscriptionList.h"

namespace Nubo {
namespace Service {

/// One node per path level; children keyed by the next path segment.
class SubscriptionTreeNode {
public:
    using Ptr = Poco::SharedPtr<SubscriptionTreeNode>;
    using Characteristic = Nubo::Command::UrlPath::Characteristic;

    SubscriptionTreeNode(Characteristic characteristic, std::vector<std::string> segments);

    bool addChild(const Nubo::Net::WebSocketProxy& connection, const Nubo::Command::WebSocketRequestObject& request,
                  const SubscriptionObjectPtr& subscription, Ptr& lastNode);
    /// Removes the connection's subscriptions at the path's node (only
    /// `only` when it is given); children left empty are erased.
    bool removeChild(const Nubo::Net::WebSocketProxy& connection, const Nubo::Command::UrlPath& path, Ptr& lastNode,
                     SubscriptionList& removed, const SubscriptionObject* only = nullptr);
    bool removeByWebsocket(const Nubo::Net::WebSocketProxy& connection, SubscriptionList& removed);
    bool searchSubscriptions(const SubscriptionTreeNode* parent, Nubo::Command::HttpRequest::RequestType type,
                             const Nubo::Command::RequestBase& request, std::vector<SubscriptionList>& groups) const;
    static Characteristic getNextTreeLevel(Characteristic current, const Nubo::Command::UrlPath& path,
                                           Characteristic& next, std::string& segment);
    /// Erases the empty nodes along `segments` below this node, deepest first.
    void pruneAlong(const std::vector<std::string>& segments, std::size_t depth = 0);

    bool isEmpty() const;
    void clear();
    bool hasSubscriptionsForWebsocket(const Nubo::Net::WebSocketProxy& connection) const;
    std::map<std::string, Ptr> getChildNodeList() const { return m_children; }
    SubscriptionList getNodeSubscriptionsPerWebsocket(const Nubo::Net::WebSocketProxy& connection) const;
    /// With `rawQuery`, only the subscriptions whose request has that raw
    /// query.
    bool searchElementSubscriptionsPerWebsocketPerResource(const Nubo::Command::UrlPath& resource,
                                                           const Nubo::Net::WebSocketProxy& connection,
                                                           SubscriptionList& result,
                                                           const std::string* rawQuery = nullptr) const;
    Characteristic characteristic() const { return m_characteristic; }
    /// The path segments from the root to this node.
    const std::vector<std::string>& segments() const { return m_segments; }

private:
    std::map<std::string, Ptr> m_children;
    Characteristic m_characteristic;
    std::vector<std::string> m_segments;
    GroupedSubscriptionList m_list;
};

/// Answers which subscriptions a change of a path may concern, how many
/// subscriptions the service and one connection hold, and which element
/// subscriptions a connection holds under a resource.
///
/// Threading: the tree's recursive mutex guards nodes and the connection map
/// and is taken before any list's mutex. Results are copies of shared
/// pointers, used after the locks are released.
class SubscriptionTree {
public:
    struct WebsocketSubscriptionMapEntry {
        std::vector<SubscriptionTreeNode::Ptr> nodes;
        int count = 0;
    };

    SubscriptionTree();
    ~SubscriptionTree();

    bool add(const Nubo::Net::WebSocketProxy& connection, const Nubo::Command::WebSocketRequestObject& request,
             SubscriptionObjectPtr& subscription);
    bool remove(const Nubo::Net::WebSocketProxy& connection, const Nubo::Command::WebSocketRequestObject& request,
                SubscriptionList& removed);
    bool remove(const Nubo::Net::WebSocketProxy& connection, SubscriptionList& removed);
    bool remove(const Nubo::Net::WebSocketProxy& connection, const Nubo::Command::UrlPath& path,
                SubscriptionList& removed);
    /// Removes exactly this subscription (and no other of its connection).
    bool removeOne(const SubscriptionObjectPtr& subscription);
    bool searchSubscriptions(Nubo::Command::HttpRequest::RequestType type, const Nubo::Command::RequestBase& request,
                             std::vector<SubscriptionList>& groups) const;
    bool getElementSubscriptionsPerWebsocket(const Nubo::Command::UrlPath& resource,
                                             const Nubo::Net::WebSocketProxy& connection, SubscriptionList& result) const;
    /// The same, only those whose request has this raw query
    /// (`Poco::URI::getRawQuery`, empty for none).
    bool getElementSubscriptionsPerWebsocket(const Nubo::Command::UrlPath& resource,
                                             const Nubo::Net::WebSocketProxy& connection, const std::string& rawQuery,
                                             SubscriptionList& result) const;
    unsigned int getSubscriptionCount() const;
    unsigned int getSubscriptionCountPerWebsocket(const Nubo::Net::WebSocketProxy& connection) const;
    /// Nodes below the root (for tests and statistics).
    std::size_t nodeCount() const;
    void clear();

private:
    bool removeAt(const Nubo::Net::WebSocketProxy& connection, const Nubo::Command::UrlPath& path,
                  SubscriptionList& removed, const SubscriptionObject* only);
    int addToWebsocketMap(const Nubo::Net::WebSocketProxy& connection, const SubscriptionTreeNode::Ptr& node);
    void removeFromWebsocketMap(const Nubo::Net::WebSocketProxy& connection, const SubscriptionTreeNode::Ptr& node,
                                std::size_t removedCount);

    SubscriptionTreeNode::Ptr m_root;
    mutable Poco::Mutex m_mutex;
    std::map<Nubo::Net::WebSocketProxy, WebsocketSubscriptionMapEntry> m_connections;
};

}  // namespace Service
}  // namespace Nubo
