#pragma once
// One object of the service database seen through the request model's
// object interface, converted lazily.

#include <string>
#include <vector>

#include <Poco/SharedPtr.h>
#include <Poco/URI.h>

#include "JSONDataCache/DBData/XObject.h"
#include "Nubo/Data/AttributeContainer.h"
#include "Nubo/Data/ElementBase.h"

namespace Nubo {
namespace JSONDataCache {
class JSONDataCache;
}

namespace Service {
namespace DataAccess {

/// Holds "id" and "uri" from the start; every other attribute is converted
/// the first time it is asked for, and object references are loaded from
/// the database only when the access is written as JSON. Worker thread
/// only; the `const` operations fill the conversion cache.
class ElementAccess : public Nubo::Data::ElementBase {
public:
    /// `Poco::NullPointerException` for an empty object or a null cache.
    ElementAccess(const Poco::SharedPtr<DBData::XObject>& object, const std::string& service,
                  const std::string& resource, JSONDataCache::JSONDataCache* cache);
    /// Service and resource from the URI's path (service, resource, UUID).
    ElementAccess(const Poco::SharedPtr<DBData::XObject>& object, const Poco::URI& uri,
                  JSONDataCache::JSONDataCache* cache);
    /// The URI from the object's own "uri" value.
    ElementAccess(const Poco::SharedPtr<DBData::XObject>& object, JSONDataCache::JSONDataCache* cache);

    const Poco::SharedPtr<DBData::XObject>& getBase() const { return m_object; }

    Nubo::Data::AttributeContainer::AttributeMap getAttributes() const override;
    Poco::SharedPtr<Nubo::Data::AttributeBase> getAttribute(const std::string& name) const override;
    bool hasValue(const std::string& name) const override;
    std::size_t size() const override { return m_attributes.size(); }
    const Nubo::Data::AttributeValueBase* getValue(const std::string& name) const override;
    std::string getName() const override;
    Poco::UUID getId() const override;
    Poco::URI getUri() const override;
    Poco::JSON::Object::Ptr toJSON(int level) const override;
    Poco::JSON::Object::Ptr toJSON(const std::vector<std::string>& fields) const override;

private:
    void setIdentity(const Poco::URI& uri);
    void initialiseAttributes() const;
    void initialiseAttribute(const std::string& name) const;
    void addConverted(const DBData::AttributeValue& value) const;
    void checkAndResolveObjRef(Nubo::Data::AttributeValueBase* value) const;

    Poco::SharedPtr<DBData::XObject> m_object;
    JSONDataCache::JSONDataCache* m_cache;
    mutable Nubo::Data::AttributeContainer m_attributes;
};

}  // namespace DataAccess
}  // namespace Service
}  // namespace Nubo
