// Services, resources and elements of the schema tree.

#include <Poco/Bugcheck.h>
#include <Poco/Exception.h>

#include "JSONDataCache/DBData/AttributeIndex.h"
#include "JSONDataCache/DBData/DBLog.h"
#include "JSONDataCache/DBData/Service.h"
#include "JSONDataCache/DBData/XObject.h"

namespace Nubo {
namespace DBData {

// Returns a null pointer for an unknown name, so callers must test the result.
Poco::SharedPtr<Resource> Service::getResource(const std::string& name) const {
    const auto found = m_resources.find(name);
    return found == m_resources.end() ? Poco::SharedPtr<Resource>() : found->second;
}

void Service::addResource(const Poco::SharedPtr<Resource>& resource) {
    if (resource.isNull()) return;
    // A resource is accepted only by the service it names as its parent.
    if (&resource->getService() != this) poco_bugcheck_msg("Can not add resource with different parent");
    m_resources.emplace(resource->getName(), resource);
}

Service::TextList Service::copyTexts(const SharedTextList& list) {
    TextList texts;
    texts.reserve(list.size());
    for (const auto& text : list) {
        // A null entry throws, and no partial list is returned.
        if (text.isNull()) throw Poco::NullPointerException();
        texts.push_back(*text);
    }
    return texts;
}

// The element pointer is shared, not copied, so both resources refer to one Element afterwards.
Resource& Resource::operator=(const Resource& other) {
    m_element = other.m_element;
    SchemaTexts::operator=(other);
    m_endpoints = other.m_endpoints;
    return *this;
}

void Resource::setElement(const Poco::SharedPtr<Element>& element) {
    if (element.isNull()) return;
    // As with resources, an element is accepted only by the resource it names as parent. A null
    // element keeps the current one.
    if (&element->getResource() != this) poco_bugcheck_msg("Can not add element with different parent");
    m_element = element;
}

void Element::setAttributes(AttributeMap&& attributes) {
    m_attributes = std::move(attributes);
    // Indexes are rebuilt from scratch, so they match the new attribute set and the old ones are
    // dropped.
    m_indexes.clear();
    for (const auto& named : m_attributes) {
        if (named.second.isNull()) poco_bugcheck();
        Poco::SharedPtr<IAttributeIndex> index;
        // Array attributes get an index over lists of values; all others get one over single
        // values.
        if (named.second->isArray()) {
            index = new AttributeIndex<Index::ArrayValue>(*named.second);
        } else {
            index = new AttributeIndex<Index::SimpleValue>(*named.second);
        }
        if (!m_indexes.emplace(named.first, index).second) poco_bugcheck_msg("duplicate attribute name");
    }
}

// Copies the map, then reuses the moving overload.
void Element::setAttributes(const AttributeMap& attributes) { setAttributes(AttributeMap(attributes)); }

long Element::getXObjectId(const Poco::UUID& uuid) const {
    const auto found = m_uuidToId.find(uuid);
    // Returns -1 for an unknown UUID.
    return found == m_uuidToId.end() ? -1 : found->second;
}

std::vector<long> Element::getAllXObjectIds() const {
    std::vector<long> ids;
    ids.reserve(m_uuidToId.size());
    for (const auto& entry : m_uuidToId) ids.push_back(entry.second);
    return ids;
}

bool Element::addXObject(const XObject& object) {
    const long id = object.getDBID();
    // -1 is the invalid db id, the same value getXObjectId returns for an unknown UUID.
    if (id == -1) {
        DB_LOG_WARNING("Unable to add XObject with invalid dbid to element " + m_name);
        return false;
    }
    const Poco::UUID& uuid = object.getId().get();
    // The two maps mirror each other. Refusing a known id or UUID keeps the mapping one to one, so
    // removal by id can clear both maps.
    if (m_idToUuid.count(id) != 0 || m_uuidToId.count(uuid) != 0) {
        DB_LOG_WARNING("XObject with dbid " + std::to_string(id) + " and uuid " + uuid.toString() +
                       " is already registered for element " + m_name);
        return false;
    }
    m_uuidToId.emplace(uuid, id);
    m_idToUuid.emplace(id, uuid);
    return true;
}

void Element::removeXObject(const long& id) {
    const auto found = m_idToUuid.find(id);
    // Unknown ids are ignored.
    if (found == m_idToUuid.end()) return;
    // The UUID entry is erased first, while found still points at its key.
    m_uuidToId.erase(found->second);
    m_idToUuid.erase(found);
}

bool Element::updateIndex(const AttributeValue& value, const Poco::Dynamic::Var& newValue) {
    const auto found = m_indexes.find(value.getName());
    // False when the attribute has no index; a null index throws instead.
    if (found == m_indexes.end()) return false;
    if (found->second.isNull()) throw Poco::NullPointerException();
    return found->second->update(value, newValue);
}

bool Element::removeFromIndex(const AttributeValue& value) {
    const auto found = m_indexes.find(value.getName());
    if (found == m_indexes.end()) return false;
    if (found->second.isNull()) throw Poco::NullPointerException();
    return found->second->remove(value);
}

}  // namespace DBData
}  // namespace Nubo
