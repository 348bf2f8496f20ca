#pragma once
// The type of a resource's objects: its attributes, one value index per
// attribute, its endpoints and the identities of its objects.

#include <map>
#include <string>
#include <vector>

#include <Poco/SharedPtr.h>
#include <Poco/UUID.h>

#include "JSONDataCache/DBData/Attribute.h"
#include "JSONDataCache/DBData/DBTableEntry.h"
#include "JSONDataCache/DBData/Endpoint.h"
#include "JSONDataCache/DBData/IAttributeIndex.h"
#include "JSONDataCache/DBData/UUID.h"

namespace Nubo {
namespace DBData {

class AttributeValue;
class Resource;
class XObject;

class Element : public aDBTableEntry {
public:
    using AttributeMap = std::map<std::string, Poco::SharedPtr<Attribute>>;
    using IndexMap = std::map<std::string, Poco::SharedPtr<IAttributeIndex>>;

    explicit Element(Resource& parent) : m_resource(parent) {}

    Resource& getResource() const { return m_resource; }
    const std::string& getName() const { return m_name; }
    void setName(const std::string& name) { m_name = name; }
    void setName(const char* name) { m_name = name; }
    const Endpoint::List& getEndpoints() const { return m_endpoints; }
    void setEndpoints(const Endpoint::List& endpoints) { m_endpoints = endpoints; }
    void setEndpoints(Endpoint::List&& endpoints) { m_endpoints = std::move(endpoints); }
    const AttributeMap& getAttributes() const { return m_attributes; }
    /// Replaces the attributes and gives each a new, empty index;
    /// `Poco::BugcheckException` for an empty entry.
    void setAttributes(AttributeMap&& attributes);
    void setAttributes(const AttributeMap& attributes);
    const IndexMap& getIndexes() const { return m_indexes; }

    bool hasXObject(const long& id) const { return m_idToUuid.count(id) != 0; }
    const std::map<long, Poco::UUID>& getXObjectIds() const { return m_idToUuid; }
    /// The object's id, or -1 when the UUID is unknown.
    long getXObjectId(const Poco::UUID& uuid) const;
    long getXObjectId(const UUID& uuid) const { return getXObjectId(uuid.get()); }
    /// Throws `Poco::SyntaxException` for a text that is no UUID.
    long getXObjectId(const std::string& text) const { return getXObjectId(UUID(text)); }
    /// Ids of all objects in the order of their UUIDs.
    std::vector<long> getAllXObjectIds() const;
    /// Registers the object's identity; false (and nothing changed) for an
    /// object without id or with an id or UUID already registered.
    bool addXObject(const XObject& object);
    void removeXObject(const long& id);

    /// Hands a value's new value to its attribute's index; false when the
    /// element has no index of that name.
    bool updateIndex(const AttributeValue& value, const Poco::Dynamic::Var& newValue);
    bool removeFromIndex(const AttributeValue& value);

private:
    std::string m_name;
    Resource& m_resource;
    std::map<Poco::UUID, long> m_uuidToId;
    std::map<long, Poco::UUID> m_idToUuid;
    AttributeMap m_attributes;
    IndexMap m_indexes;
    Endpoint::List m_endpoints;
};

}  // namespace DBData
}  // namespace Nubo
