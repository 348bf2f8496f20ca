/*
 * Defines the nodes of the subscription tree. Each node holds its level, the path segments leading
 * to it, its children keyed by the next segment, and a list of subscriptions at its own level.
 * Adds and removals recurse from the root, one level per call through getNextTreeLevel (root,
 * service, resource, element), until a node's level matches the path's characteristic; a removal
 * erases the children it leaves empty on the way back. Searches collect grouped lists along a
 * path, or one connection's element subscriptions under a resource.
 */
#include "SubscriptionHandling/SubscriptionTree.h"

#include "ServiceLog.h"

namespace Nubo {
namespace Service {

using Nubo::Command::UrlPath;

SubscriptionTreeNode::SubscriptionTreeNode(Characteristic characteristic, std::vector<std::string> segments)
    : m_characteristic(characteristic), m_segments(std::move(segments)) {}

// The root yields the service segment, a service node the resource and a resource node the
// element. Any other level yields INVALID with an empty segment, and the next level is also
// returned.
SubscriptionTreeNode::Characteristic SubscriptionTreeNode::getNextTreeLevel(Characteristic current, const UrlPath& path,
                                                                            Characteristic& next, std::string& segment) {
    switch (current) {
        case UrlPath::ROOT:
            segment = path.getService();
            next = UrlPath::SERVICE;
            break;
        case UrlPath::SERVICE:
            segment = path.getResource();
            next = UrlPath::RESOURCE;
            break;
        case UrlPath::RESOURCE:
            segment = path.getElement();
            next = UrlPath::ELEMENT;
            break;
        default:
            segment.clear();
            next = UrlPath::INVALID;
            break;
    }
    return next;
}

bool SubscriptionTreeNode::addChild(const Nubo::Net::WebSocketProxy& connection,
                                    const Nubo::Command::WebSocketRequestObject& request,
                                    const SubscriptionObjectPtr& subscription, Ptr& lastNode) {
    const UrlPath& path = request.getUrlPath();
    if (path.getCharacteristic() == UrlPath::INVALID) {
        SERVICE_LOG(3, "invalid characteristic in url path");
        return false;
    }
    // The path ends at this level, so the subscription joins this node's list and the list's
    // result is returned.
    if (path.getCharacteristic() == m_characteristic) {
        SERVICE_LOG(8, "add subscription to tree");
        return m_list.addSubscription(subscription);
    }
    Characteristic next = UrlPath::INVALID;
    std::string segment;
    if (getNextTreeLevel(m_characteristic, path, next, segment) == UrlPath::INVALID) {
        SERVICE_LOG(3, std::string("cannot get next level in function: ") + "addChild");
        return false;
    }
    // A new child gets its parent's segments plus its own, for example [svc] plus "res" gives
    // [svc, res], which pruneAlong later follows. A child created here stays even if the add below
    // fails; SubscriptionTree::add prunes it.
    Ptr& child = m_children[segment];
    if (child.isNull()) {
        std::vector<std::string> segments = m_segments;
        segments.push_back(segment);
        child = new SubscriptionTreeNode(next, std::move(segments));
    }
    // lastNode follows each descent, so it ends at the deepest node reached.
    lastNode = child;
    return child->addChild(connection, request, subscription, lastNode);
}

bool SubscriptionTreeNode::removeChild(const Nubo::Net::WebSocketProxy& connection, const UrlPath& path, Ptr& lastNode,
                                       SubscriptionList& removed, const SubscriptionObject* only) {
    if (path.getCharacteristic() == m_characteristic) {
        // With only set, just that object is removed; otherwise the connection's subscriptions for
        // the path are removed.
        return only != nullptr ? m_list.removeOne(only, removed) : m_list.removeSubscription(connection, path, removed);
    }
    Characteristic next = UrlPath::INVALID;
    std::string segment;
    getNextTreeLevel(m_characteristic, path, next, segment);
    auto it = m_children.find(segment);
    // When there is no deeper level or no such child, false is returned and nothing changes.
    if (next == UrlPath::INVALID || it == m_children.end()) return false;
    Ptr child = it->second;
    lastNode = child;
    const bool result = child->removeChild(connection, path, lastNode, removed, only);
    // Children left empty are erased on the way back up.
    if (child->isEmpty()) m_children.erase(segment);
    return result;
}

bool SubscriptionTreeNode::removeByWebsocket(const Nubo::Net::WebSocketProxy& connection, SubscriptionList& removed) {
    return m_list.removeByWebsocket(connection, removed);
}

// Walks the given segments from depth down and erases, on the way back, each child left empty. For
// [svc, res], an empty res goes first, then svc if that leaves it empty.
void SubscriptionTreeNode::pruneAlong(const std::vector<std::string>& segments, std::size_t depth) {
    if (depth >= segments.size()) return;
    auto it = m_children.find(segments[depth]);
    if (it == m_children.end()) return;
    Ptr child = it->second;
    child->pruneAlong(segments, depth + 1);
    if (child->isEmpty()) m_children.erase(it);
}

// Collects at the node whose level equals the path's and at its parent, whose next level does. For
// a resource path svc/res, the svc node and the res node add their groups and the root does not.
// Every branch returns true.
bool SubscriptionTreeNode::searchSubscriptions(const SubscriptionTreeNode*, Nubo::Command::HttpRequest::RequestType type,
                                               const Nubo::Command::RequestBase& request,
                                               std::vector<SubscriptionList>& groups) const {
    const UrlPath& path = request.getUrlPath();
    Characteristic next = UrlPath::INVALID;
    std::string segment;
    getNextTreeLevel(m_characteristic, path, next, segment);
    if (m_characteristic == path.getCharacteristic() || next == path.getCharacteristic()) m_list.getGroupedList(groups);
    if (next == UrlPath::INVALID) return true;
    auto it = m_children.find(segment);
    if (it == m_children.end()) return true;
    return it->second->searchSubscriptions(this, type, request, groups);
}

// A node counts as empty only when it has neither children nor subscriptions.
bool SubscriptionTreeNode::isEmpty() const { return m_children.empty() && m_list.isEmpty(); }

void SubscriptionTreeNode::clear() {
    m_children.clear();
    m_list.clear();
}

bool SubscriptionTreeNode::hasSubscriptionsForWebsocket(const Nubo::Net::WebSocketProxy& connection) const {
    return m_list.existsSubscriptionForWebsocket(connection);
}

SubscriptionList SubscriptionTreeNode::getNodeSubscriptionsPerWebsocket(const Nubo::Net::WebSocketProxy& connection) const {
    return m_list.getSubscriptionsOf(connection);
}

// Only valid when called on the root with a resource path. result is cleared first, so it is empty
// on every false return. Otherwise it gathers the connection's subscriptions from each element
// under the resource, filtered by the raw query when one is given.
bool SubscriptionTreeNode::searchElementSubscriptionsPerWebsocketPerResource(const UrlPath& resource,
                                                                             const Nubo::Net::WebSocketProxy& connection,
                                                                             SubscriptionList& result,
                                                                             const std::string* rawQuery) const {
    static const std::string caller = "searchElementSubscriptionsPerWebsocketPerResource";
    result.clear();
    if (m_characteristic != UrlPath::ROOT) {
        SERVICE_LOG(3, "Wrong entry level to get element subscriptions per websocket per resource");
        return false;
    }
    if (resource.getCharacteristic() != UrlPath::RESOURCE) {
        SERVICE_LOG(3, "Wrong URL characteristic to get elem subscriptions per websocket per resource ");
        return false;
    }
    auto service = m_children.find(resource.getService());
    if (service == m_children.end()) {
        SERVICE_LOG(3, caller + " no service found");
        return false;
    }
    // Held as a copy of the service node's child map.
    const std::map<std::string, Ptr> resources = service->second->getChildNodeList();
    auto node = resources.find(resource.getResource());
    if (node == resources.end()) {
        SERVICE_LOG(3, caller + " no resource found");
        return false;
    }
    for (const auto& element : node->second->getChildNodeList()) {
        SubscriptionList found = rawQuery != nullptr ? element.second->m_list.getSubscriptionsOf(connection, *rawQuery)
                                                     : element.second->getNodeSubscriptionsPerWebsocket(connection);
        result.insert(result.end(), found.begin(), found.end());
    }
    return true;
}

}  // namespace Service
}  // namespace Nubo
