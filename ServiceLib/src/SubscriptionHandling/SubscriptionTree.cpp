/*
 * Keeps subscriptions in a tree keyed by service, resource and element segments. Alongside it sits
 * a map from each connection to the nodes where it has subscriptions and to how many it has. Every
 * public call takes the tree mutex and leaves the path walking to the root node; adds and removals
 * update the connection map afterwards. Empty nodes are pruned after a refused add and after a
 * connection-wide removal. The counts in the map give subscription totals without walking the
 * tree.
 */
#include "SubscriptionHandling/SubscriptionTree.h"

#include <algorithm>

#include "ServiceLog.h"

namespace Nubo {
namespace Service {

using Nubo::Command::UrlPath;

// The root has the ROOT level and no segments.
SubscriptionTree::SubscriptionTree() : m_root(new SubscriptionTreeNode(UrlPath::ROOT, {})) {}

SubscriptionTree::~SubscriptionTree() { SERVICE_LOG(8, "dtor Subscription tree"); }

bool SubscriptionTree::add(const Nubo::Net::WebSocketProxy& connection,
                           const Nubo::Command::WebSocketRequestObject& request, SubscriptionObjectPtr& subscription) {
    Poco::Mutex::ScopedLock lock(m_mutex);
    SubscriptionTreeNode::Ptr lastNode = m_root;
    // lastNode ends at the deepest node the walk reached, and stays the root for a root-level
    // path.
    const bool added = m_root->addChild(connection, request, subscription, lastNode);
    if (!added) {
        // A refused path (a keyword path, for one) leaves no empty nodes.
        if (!lastNode.isNull()) m_root->pruneAlong(lastNode->segments());
        return false;
    }
    if (lastNode.isNull()) {
        SERVICE_LOG(3, "Missing node pointer after adding subscription!");
    } else {
        // Lists the node for this connection once and counts one more subscription.
        addToWebsocketMap(connection, lastNode);
    }
    return true;
}

bool SubscriptionTree::remove(const Nubo::Net::WebSocketProxy& connection,
                              const Nubo::Command::WebSocketRequestObject& request, SubscriptionList& removed) {
    return removeAt(connection, request.getUrlPath(), removed, nullptr);
}

bool SubscriptionTree::remove(const Nubo::Net::WebSocketProxy& connection, const UrlPath& path,
                              SubscriptionList& removed) {
    return removeAt(connection, path, removed, nullptr);
}

// Removes only this exact object, found through its own connection and path; the list of removed
// subscriptions is discarded.
bool SubscriptionTree::removeOne(const SubscriptionObjectPtr& subscription) {
    if (subscription.isNull()) return false;
    SubscriptionList removed;
    return removeAt(subscription->getConnection(), subscription->getUrlPath(), removed, subscription.get());
}

bool SubscriptionTree::removeAt(const Nubo::Net::WebSocketProxy& connection, const UrlPath& path,
                                SubscriptionList& removed, const SubscriptionObject* only) {
    Poco::Mutex::ScopedLock lock(m_mutex);
    SubscriptionTreeNode::Ptr lastNode = m_root;
    // removed may already hold entries, so only the growth is passed on: 2 before and 5 after
    // gives 3.
    const std::size_t before = removed.size();
    const bool result = m_root->removeChild(connection, path, lastNode, removed, only);
    if (result) {
        if (lastNode.isNull()) {
            SERVICE_LOG(3, "Missing node pointer after removing subscription!");
        } else {
            removeFromWebsocketMap(connection, lastNode, removed.size() - before);
        }
    }
    return result;
}

// Returns false without touching the tree when the connection has no entry; otherwise every node
// listed for it is cleared of its subscriptions and the entry is erased.
bool SubscriptionTree::remove(const Nubo::Net::WebSocketProxy& connection, SubscriptionList& removed) {
    Poco::Mutex::ScopedLock lock(m_mutex);
    auto entry = m_connections.find(connection);
    if (entry == m_connections.end()) {
        SERVICE_LOG(7, "Websocket not found in websocket map!");
        return false;
    }
    bool result = false;
    for (SubscriptionTreeNode::Ptr node : entry->second.nodes) {
        result = node->removeByWebsocket(connection, removed);
        // Nodes the connection leaves empty go, so closed connections do not
        // leave the tree to grow.
        m_root->pruneAlong(node->segments());
    }
    m_connections.erase(entry);
    return result;
}

bool SubscriptionTree::searchSubscriptions(Nubo::Command::HttpRequest::RequestType type,
                                           const Nubo::Command::RequestBase& request,
                                           std::vector<SubscriptionList>& groups) const {
    Poco::Mutex::ScopedLock lock(m_mutex);
    // The root collects the grouped lists along the request's path.
    return m_root->searchSubscriptions(nullptr, type, request, groups);
}

bool SubscriptionTree::getElementSubscriptionsPerWebsocket(const UrlPath& resource,
                                                           const Nubo::Net::WebSocketProxy& connection,
                                                           SubscriptionList& result) const {
    Poco::Mutex::ScopedLock lock(m_mutex);
    return m_root->searchElementSubscriptionsPerWebsocketPerResource(resource, connection, result);
}

bool SubscriptionTree::getElementSubscriptionsPerWebsocket(const UrlPath& resource,
                                                           const Nubo::Net::WebSocketProxy& connection,
                                                           const std::string& rawQuery,
                                                           SubscriptionList& result) const {
    Poco::Mutex::ScopedLock lock(m_mutex);
    return m_root->searchElementSubscriptionsPerWebsocketPerResource(resource, connection, result, &rawQuery);
}

unsigned int SubscriptionTree::getSubscriptionCount() const {
    Poco::Mutex::ScopedLock lock(m_mutex);
    unsigned int total = 0;
    // Sums the per-connection counts that add and remove keep; the tree itself is not walked.
    for (const auto& entry : m_connections) total += static_cast<unsigned int>(entry.second.count);
    return total;
}

unsigned int SubscriptionTree::getSubscriptionCountPerWebsocket(const Nubo::Net::WebSocketProxy& connection) const {
    Poco::Mutex::ScopedLock lock(m_mutex);
    auto entry = m_connections.find(connection);
    return entry == m_connections.end() ? 0 : static_cast<unsigned int>(entry->second.count);
}

namespace {
// Counts every node below node, excluding node itself: a root with one service holding one
// resource gives 2.
std::size_t countBelow(const SubscriptionTreeNode& node) {
    std::size_t n = 0;
    for (const auto& child : node.getChildNodeList()) n += 1 + countBelow(*child.second);
    return n;
}
}  // namespace

std::size_t SubscriptionTree::nodeCount() const {
    Poco::Mutex::ScopedLock lock(m_mutex);
    return countBelow(*m_root);
}

void SubscriptionTree::clear() {
    Poco::Mutex::ScopedLock lock(m_mutex);
    m_root->clear();
}

int SubscriptionTree::addToWebsocketMap(const Nubo::Net::WebSocketProxy& connection,
                                        const SubscriptionTreeNode::Ptr& node) {
    // operator[] creates the entry on first use, and the count rises by one for each subscription
    // added.
    WebsocketSubscriptionMapEntry& entry = m_connections[connection];
    if (std::find(entry.nodes.begin(), entry.nodes.end(), node) == entry.nodes.end()) entry.nodes.push_back(node);
    return ++entry.count;
}

void SubscriptionTree::removeFromWebsocketMap(const Nubo::Net::WebSocketProxy& connection,
                                              const SubscriptionTreeNode::Ptr& node, std::size_t removedCount) {
    auto entry = m_connections.find(connection);
    if (entry == m_connections.end()) {
        SERVICE_LOG(3, "Websocket not found in websocket map!");
        return;
    }
    auto& nodes = entry->second.nodes;
    auto it = std::find(nodes.begin(), nodes.end(), node);
    if (it == nodes.end()) return;
    // The node stays named while the connection still holds subscriptions
    // there (a single subscription was removed).
    if (!node->hasSubscriptionsForWebsocket(connection)) nodes.erase(it);
    entry->second.count -= static_cast<int>(removedCount);
    // The entry goes once its count reaches zero or less.
    if (entry->second.count <= 0) m_connections.erase(entry);
}

}  // namespace Service
}  // namespace Nubo
