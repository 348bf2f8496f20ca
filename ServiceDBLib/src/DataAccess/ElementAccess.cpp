/*
 * Wraps a database XObject as an element whose attributes are turned into Nubo attributes only
 * when they are read. Each constructor checks the object and the cache, passes the service and
 * resource (or the URI) to `initialize`, and puts "id" and "uri" into `m_attributes` at once.
 * Reading one attribute converts just that value; `getAttributes` and both `toJSON` methods
 * convert every remaining non-empty value. Before JSON output, object references that still hold
 * only their short form are replaced by objects loaded from the cache. `m_attributes` is filled
 * from const methods, so reads change it.
 */
#include "DataAccess/ElementAccess.h"

#include <Poco/Bugcheck.h>
#include <Poco/Exception.h>

#include "JSONDataCache/DBData/DBLog.h"
#include "JSONDataCache/DBData/NuboDataConverter.h"
#include "JSONDataCache/JSONDataCache.h"
#include "Nubo/Data/AttributeValue.h"
#include "Nubo/Data/AttributeValueObject.h"

namespace Nubo {
namespace Service {
namespace DataAccess {

using Nubo::Data::AttributeValueBase;

namespace {

// A null object yields -1, so the base and the container can be built in the initializer list
// before `requireParts` throws in the constructor body.
long idOf(const Poco::SharedPtr<DBData::XObject>& object) { return object.isNull() ? -1 : object->getDBID(); }

// Each constructor calls this first, so every later method may rely on a non-null object and
// cache.
void requireParts(const Poco::SharedPtr<DBData::XObject>& object, const JSONDataCache::JSONDataCache* cache) {
    if (object.isNull()) throw Poco::NullPointerException("Invalid XObject pointer");
    if (cache == nullptr) throw Poco::NullPointerException("Invalid JSONDataCache pointer");
}

}  // namespace

ElementAccess::ElementAccess(const Poco::SharedPtr<DBData::XObject>& object, const std::string& service,
                             const std::string& resource, JSONDataCache::JSONDataCache* cache)
    : ElementBase(idOf(object)), m_object(object), m_cache(cache), m_attributes(idOf(object)) {
    requireParts(object, cache);
    initialize(service, resource);
    // The identity is "/service/resource/uuid": service "a", resource "b" and UUID "u" give
    // "/a/b/u".
    setIdentity(Poco::URI("/" + service + "/" + resource + "/" + object->getUUID()));
}

ElementAccess::ElementAccess(const Poco::SharedPtr<DBData::XObject>& object, const Poco::URI& uri,
                             JSONDataCache::JSONDataCache* cache)
    : ElementBase(idOf(object)), m_object(object), m_cache(cache), m_attributes(idOf(object)) {
    requireParts(object, cache);
    initialize(uri, nullptr);
    setIdentity(uri);
}

ElementAccess::ElementAccess(const Poco::SharedPtr<DBData::XObject>& object, JSONDataCache::JSONDataCache* cache)
    : ElementBase(idOf(object)), m_object(object), m_cache(cache), m_attributes(idOf(object)) {
    requireParts(object, cache);
    // The URI comes from the object's own "uri" value; a missing or empty value throws, and
    // nothing further is set.
    const Poco::SharedPtr<DBData::AttributeValue> stored = object->getValue(Nubo::Data::XObjectBase::KEY_URI);
    if (stored.isNull() || stored->getValue().isEmpty()) {
        throw Poco::NullPointerException("Missing 'uri' attribute in XObject pointer");
    }
    const Poco::URI uri(stored->getValue().extract<std::string>());
    initialize(uri, nullptr);
    setIdentity(uri);
}

// "id" and "uri" are stored at construction, so `getId` and `getUri` read the container directly
// and need no conversion.
void ElementAccess::setIdentity(const Poco::URI& uri) {
    m_attributes.setValue(KEY_ID, Nubo::Data::AttributeValueUUID(m_object->getId().get()));
    m_attributes.setValue(KEY_URI, Nubo::Data::AttributeValueURI(uri));
}

// Converts one stored value and adds it to the container; a conversion that yields nothing, or an
// insert the container refuses, raises a bugcheck.
void ElementAccess::addConverted(const DBData::AttributeValue& value) const {
    Poco::SharedPtr<Nubo::Data::AttributeBase> converted(
        DBData::NuboDataConverter::createAttribute(m_object->getDBID(), value).release());
    if (converted.isNull()) poco_bugcheck_msg("attribute conversion yielded nothing");
    if (!m_attributes.setAttribute(std::move(converted))) poco_bugcheck_msg("attribute refused by the container");
}

void ElementAccess::initialiseAttributes() const {
    if (m_object.isNull()) throw Poco::NullPointerException("Invalid XObject pointer");
    // When the container already holds as many entries as the object has values, the pass is
    // treated as done and nothing is converted.
    if (m_object->getAttributeValues().size() == m_attributes.size()) return;
    for (const auto& value : m_object->getAttributeValues()) {
        if (value.isNull()) poco_bugcheck_msg("empty attribute value");
        // Empty values are never converted, and names already in the container (such as "id",
        // "uri" or ones read singly) keep their present attribute.
        if (value->getValue().isEmpty() || m_attributes.contains(value->getName())) continue;
        addConverted(*value);
    }
}

// Converts only the named value; a missing or empty value leaves the container unchanged, so the
// following lookup yields null.
void ElementAccess::initialiseAttribute(const std::string& name) const {
    if (m_attributes.contains(name)) return;
    const Poco::SharedPtr<DBData::AttributeValue> value = m_object->getValue(name);
    if (value.isNull() || value->getValue().isEmpty()) return;
    addConverted(*value);
}

Nubo::Data::AttributeContainer::AttributeMap ElementAccess::getAttributes() const {
    initialiseAttributes();
    return m_attributes.getAttributes();
}

Poco::SharedPtr<Nubo::Data::AttributeBase> ElementAccess::getAttribute(const std::string& name) const {
    initialiseAttribute(name);
    return m_attributes.getAttribute(name);
}

bool ElementAccess::hasValue(const std::string& name) const {
    // The container is checked first, which avoids the object lookup for attributes already
    // converted.
    return m_attributes.contains(name) || !getAttribute(name).isNull();
}

const AttributeValueBase* ElementAccess::getValue(const std::string& name) const {
    const Poco::SharedPtr<Nubo::Data::AttributeBase> attribute = getAttribute(name);
    return attribute.isNull() ? nullptr : attribute->getValueBase();
}

// Empty when "name" is missing or its value is not stringable.
std::string ElementAccess::getName() const {
    const auto* text = dynamic_cast<const Nubo::Data::AttributeValueStringableBase*>(getValue(KEY_NAME));
    return text == nullptr ? std::string() : text->toString();
}

Poco::UUID ElementAccess::getId() const {
    return m_attributes.getValue<Nubo::Data::AttributeValueUUID>(KEY_ID).getValue();
}

Poco::URI ElementAccess::getUri() const {
    return m_attributes.getValue<Nubo::Data::AttributeValueURI>(KEY_URI).getValue();
}

// Arrays are walked item by item, recursively; values that are neither arrays nor object
// references are left as they are.
void ElementAccess::checkAndResolveObjRef(AttributeValueBase* value) const {
    if (value == nullptr) return;
    if (value->isArray()) {
        auto* array = dynamic_cast<Nubo::Data::AttributeValueArrayBase*>(value);
        if (array == nullptr) poco_bugcheck_msg("array value of another class");
        for (AttributeValueBase* item : array->getValueArray()) checkAndResolveObjRef(item);
        return;
    }
    if (!value->isXObjReference()) return;
    auto* reference = dynamic_cast<Nubo::Data::AttributeValueXObject*>(value);
    if (reference == nullptr) poco_bugcheck_msg("reference value of another class");
    const Nubo::Data::GenericXObject& held = reference->getObject();
    // A reference as first converted holds only "id", "name" and "uri".
    if (held.size() > 3) return;
    DBData::XObject loaded(nullptr);
    bool found = false;
    // A held database id other than -1 is looked up by id; otherwise the UUID string is used. Both
    // loads ask for depth 2.
    if (held.id() != -1) {
        found = m_cache->selectXObjectByID(held.id(), loaded, 2);
    } else {
        Poco::SharedPtr<DBData::XObject> byUuid = m_cache->selectXObject(held.getId().toString(), 2);
        if (!byUuid.isNull()) {
            loaded.swap(*byUuid);
            found = true;
        }
    }
    // The reference keeps its short form, so the JSON shows only id, name and uri.
    if (!found) {
        DB_LOG_ERROR("Failed to resolve XObject references. JSONDataCache::selectXObjectByID was unsuccessful.");
        return;
    }
    reference->assignObject(DBData::NuboDataConverter::createXObjectGeneric(loaded));
}

// The const_cast lets resolution replace the object held inside a value the container hands out as
// const.
Poco::JSON::Object::Ptr ElementAccess::toJSON(int level) const {
    initialiseAttributes();
    for (const auto& named : m_attributes.getAttributes()) {
        if (named.second.isNull()) continue;
        checkAndResolveObjRef(const_cast<AttributeValueBase*>(named.second->getValueBase()));
    }
    return m_attributes.toJSON(level);
}

// Only the requested fields are resolved; names the container does not hold are skipped.
Poco::JSON::Object::Ptr ElementAccess::toJSON(const std::vector<std::string>& fields) const {
    initialiseAttributes();
    for (const std::string& name : fields) {
        const Poco::SharedPtr<Nubo::Data::AttributeBase> attribute = m_attributes.getAttribute(name);
        if (!attribute.isNull()) checkAndResolveObjRef(const_cast<AttributeValueBase*>(attribute->getValueBase()));
    }
    return m_attributes.toJSON(fields);
}

}  // namespace DataAccess
}  // namespace Service
}  // namespace Nubo
