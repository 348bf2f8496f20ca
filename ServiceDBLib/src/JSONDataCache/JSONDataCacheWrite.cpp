// Insertion, update and deletion of objects; every write keeps the object
// cache and the element's indexes in step.

#include <Poco/Bugcheck.h>
#include <Poco/Exception.h>

#include "JSONDataCache/DBData/DBLog.h"
#include "JSONDataCache/DBData/ObjectReference.h"
#include "JSONDataCache/JSONDataCache.h"
#include "Nubo/Data/XObjectBase.h"

namespace Nubo {
namespace JSONDataCache {

using DBData::AttributeValue;
using DBData::Element;
using DBData::XObject;
using Poco::Dynamic::Var;

namespace {

// Number of generated UUIDs tried before an insert gives up with an exception.
constexpr int UUID_DRAWS = 10;

// Name plus numeric type, used only to label log lines.
std::string describe(const AttributeValue& value) {
    return value.getName() + "," + std::to_string(static_cast<int>(value.getType()));
}

/// The stored form of one converted scalar: references become the UUID text
/// of the object they name.
Var storedForm(const AttributeValue& value, const Var& converted) {
    // Only references change form; every other type is stored as converted.
    if (value.getType() != DBData::ObjectRef) return converted;
    return DBData::storedReference(converted);
}

void warnInvalid(const AttributeValue& value) {
    DB_LOG_WARNING("attribute value " + std::to_string(value.getDBID()) + " has invalid value.");
}

}  // namespace

// The new object gets the next DB id and either a fresh UUID or the caller's, if that one is
// unused. Every attribute of the element gets a value, numbered from 1 in the element's attribute
// order, and is indexed at once. On success the caller's `object` becomes the new object by swap.
bool JSONDataCache::insertXObject(const std::string& service, const std::string& resource, XObject& object) {
    const KeptAnswers::Change change(*m_kept);
    Poco::SharedPtr<Element> element = selectElement(service, resource);
    if (element.isNull()) {
        DB_LOG_ERROR("Tried to insert XObject for unknown element type");
        return false;
    }
    XObject created(element);
    created.setDBID(m_objects.getNextId());
    if (object.getId().isEmpty()) {
        // The exists check comes before the draw count, so at most UUID_DRAWS UUIDs are tried and
        // the last one still gets its check.
        for (int draw = 1;; ++draw) {
            created.generateId();
            if (!m_objects.exists(created.getId().get())) break;
            if (draw == UUID_DRAWS) throw Poco::RuntimeException("UUID conflict - unable to insert new XObject instance");
        }
    } else if (m_objects.exists(object.getId().get())) {
        DB_LOG_ERROR("Failed to insert XObject with pre-defined UUID " + object.getUUID() + " as it is already in use!");
        return false;
    } else {
        // The canonical text: the "uri" and the stored references hold it.
        created.setUUID(DBData::UUID(object.getId().get()));
    }
    const std::string& uuid = created.getUUID();
    long position = 0;
    for (const auto& named : element->getAttributes()) {
        if (named.second.isNull()) poco_bugcheck();
        Var initial;
        // Only id, name and uri get initial values. Every other attribute starts as an empty Var
        // and is indexed as empty.
        if (named.first == Data::XObjectBase::KEY_ID) {
            initial = uuid;
        } else if (named.first == Data::XObjectBase::KEY_NAME) {
            initial = std::string();
        } else if (named.first == Data::XObjectBase::KEY_URI) {
            initial = "/" + service + "/" + resource + "/" + uuid;
        }
        Poco::SharedPtr<AttributeValue> value(new AttributeValue(created.getDBID(), named.second, ++position));
        value->setValue(initial, false);
        created.getAttributeValues().push_back(value);
        // Indexing happens before the object enters the cache, which is why a failed insert
        // removes these entries again.
        element->updateIndex(*value, initial);
    }
    object.swap(created);
    if (!m_objects.insertObject(object)) {
        DB_LOG_ERROR("Unable to insert new XObject (" + std::to_string(object.getDBID()) + ", " + object.getUUID() +
                     ") - UUID or DBID already known!");
        for (const auto& value : object.getAttributeValues()) element->removeFromIndex(*value);
        return false;
    }
    // The element records the object only once the cache holds it.
    element->addXObject(object);
    return true;
}

bool JSONDataCache::insertXObject(const std::string& service, const std::string& resource, std::string& uuid,
                                  long& dbId) {
    XObject object(nullptr);
    Poco::UUID given;
    // A text that does not parse, or parses to the nil UUID, is ignored and a new UUID is drawn
    // instead.
    if (given.tryParse(uuid) && !given.isNull()) object.setUUID(DBData::UUID(given));
    if (!insertXObject(service, resource, object)) return false;
    uuid = object.getUUID();
    dbId = object.getDBID();
    return true;
}

bool JSONDataCache::insertXObject(const std::string& service, const std::string& resource, std::string& uuid) {
    long dbId = -1;
    return insertXObject(service, resource, uuid, dbId);
}

// A missing owner object is a bugcheck, not a false result. The value is matched by DB id, name
// and type together.
bool JSONDataCache::findStored(const AttributeValue& value, Poco::SharedPtr<XObject>& object,
                               Poco::SharedPtr<AttributeValue>& stored) const {
    object = m_objects.get(value.getParent());
    if (object.isNull() || object->getElement().isNull()) poco_bugcheck();
    for (const auto& candidate : object->getAttributeValues()) {
        // Only a value of the same attribute may be written there: the index
        // is chosen by the name and keyed by the stored value.
        if (!candidate.isNull() && candidate->getDBID() == value.getDBID() &&
            candidate->getName() == value.getName() && candidate->getType() == value.getType()) {
            stored = candidate;
            return true;
        }
    }
    return false;
}

// The index is updated only when the cache write succeeded, because && stops at the first false.
bool JSONDataCache::writeStored(const XObject& object, const AttributeValue& stored, const Var& form) {
    Poco::SharedPtr<Element> element = object.getElement();
    if (form.isEmpty()) {
        // A removed value is indexed as empty, like one never set.
        return m_objects.removeValue(object.getDBID(), stored.getDBID()) && element->updateIndex(stored, form);
    }
    return m_objects.updateValue(object.getDBID(), stored.getDBID(), form) && element->updateIndex(stored, form);
}

// Arrays go to the array path. A scalar is checked and converted before anything is looked up. An
// empty value means removal, which is done only with `allowRemove`.
bool JSONDataCache::updateCacheAttributeValueById(AttributeValue& value, bool allowRemove) {
    const KeptAnswers::Change change(*m_kept);
    if (value.isArray()) return updateCacheArrayAttributeValueById(value, allowRemove);
    if (value.getDBID() == -1) {
        DB_LOG_ERROR("updateCacheAttributeValueById missing ID");
        return false;
    }
    Var form;
    if (!value.getValue().isEmpty()) {
        if (!value.convertAndCheckValue(value.getValue())) {
            warnInvalid(value);
            return false;
        }
        try {
            form = storedForm(value, value.getValue());
        } catch (const Poco::Exception&) {
            warnInvalid(value);
            return false;
        }
    }
    Poco::SharedPtr<XObject> object;
    Poco::SharedPtr<AttributeValue> stored;
    const bool found = findStored(value, object, stored);
    bool done = false;
    // An owner that exists but holds no matching value gives false with a warning.
    if (!found) {
        done = false;
    } else if (!form.isEmpty() || allowRemove) {
        done = writeStored(*object, *stored, form);
    } else {
        DB_LOG_ERROR("Removal of attribute value (" + describe(value) + ") - XObj: " + object->getUUID() +
                     ") is not allowed");
    }
    if (done) {
        DB_LOG_DEBUG("Attribute update successful (" + describe(value) + " - XObj: " + object->getUUID() + ")");
    } else {
        DB_LOG_WARNING("Attribute update failed (" + describe(value) + " - XObj: " + object->getUUID() + ")");
    }
    return done;
}

// A null item is skipped, but any item failing conversion aborts before anything is written.
// References are stored as their UUID texts, while the caller's list is rewritten to hold the
// converted items.
bool JSONDataCache::updateCacheArrayAttributeValueById(const AttributeValue& value, bool allowRemove) {
    const KeptAnswers::Change change(*m_kept);
    if (!value.isArray()) {
        poco_bugcheck_msg("JSONDataCache::updateCacheArrayAttributeValueById: tried to update non-array attribute");
    }
    if (value.getDBID() == -1) {
        DB_LOG_ERROR("updateCacheArrayAttributeValueById missing ID");
        return false;
    }
    Poco::SharedPtr<XObject> object;
    Poco::SharedPtr<AttributeValue> stored;
    // The lookup runs before the array is read, so a missing owner bugchecks even when the array
    // itself is invalid.
    const bool found = findStored(value, object, stored);

    DBData::ValueListPtr items;
    if (!value.getValue().isEmpty()) {
        try {
            items = value.getValue().extract<DBData::ValueListPtr>();
        } catch (const Poco::Exception& e) {
            DB_LOG_ERROR("Failed to retrieve array: " + e.displayText());
            return false;
        }
    }
    const bool references = value.getType() == DBData::ObjectRef;
    DBData::ValueList retained;
    DBData::ValueList forms;
    if (!items.isNull()) {
        retained.reserve(items->size());
        for (const Var& item : *items) {
            if (item.isEmpty()) {
                DB_LOG_WARNING("Array must not contain null values!");
                continue;
            }
            Var converted = item;
            if (!value.convertAndCheckValue(converted)) {
                warnInvalid(value);
                return false;
            }
            if (references) {
                try {
                    forms.push_back(storedForm(value, converted));
                } catch (const Poco::Exception&) {
                    warnInvalid(value);
                    return false;
                }
            }
            retained.push_back(converted);
        }
        *items = retained;
    }
    // The count logged is that of the retained items, after null items were dropped.
    const std::string counted = describe(value) + " (" + std::to_string(retained.size()) + ")";
    bool done = false;
    if (!found) {
        done = false;
    } else if (retained.empty() && !allowRemove) {
        DB_LOG_ERROR("Removal of attribute value (" + describe(value) + ") - XObj: " + object->getUUID() +
                     ") is not allowed");
    } else if (retained.empty()) {
        done = writeStored(*object, *stored, Var());
    } else {
        // References are written as UUID texts; other types as the converted items.
        done = writeStored(*object, *stored, DBData::ValueListPtr(new DBData::ValueList(references ? forms : retained)));
    }
    if (done) {
        DB_LOG_DEBUG("Array attribute update successful (" + counted + " - XObj: " + object->getUUID() + ")");
    } else {
        DB_LOG_WARNING("Array attribute update failed (" + counted + " - XObj: " + object->getUUID() + ")");
    }
    return done;
}

// Index entries are removed first, and a failure there is only logged. Then the object leaves the
// cache and the element. Once the object is found, the result is always true.
bool JSONDataCache::deleteXObject(const std::string& uuid) {
    const KeptAnswers::Change change(*m_kept);
    const Poco::SharedPtr<XObject> object = m_objects.get(uuid);
    if (object.isNull()) {
        DB_LOG_WARNING("Failed to delete XObject " + uuid + ". XObject not found");
        return false;
    }
    Poco::SharedPtr<Element> element = object->getElement();
    if (element.isNull()) poco_bugcheck();
    DB_LOG_DEBUG("Deleting XObject - " + uuid + " (" + std::to_string(object->getDBID()) + ")");
    for (const auto& value : object->getAttributeValues()) {
        if (value.isNull()) continue;
        if (!element->removeFromIndex(*value)) {
            DB_LOG_WARNING("Failed to remove attribute value from index (" + value->getName() + " - " +
                           std::to_string(object->getDBID()) + " / " + uuid + ")");
        }
    }
    m_objects.removeObject(object->getId().get());
    element->removeXObject(object->getDBID());
    return true;
}

// An unknown service still gives true, since the service is treated as already gone. The objects
// of each resource are removed from the cache by id. The elements' indexes are left as they are,
// and the service is then erased from the map.
bool JSONDataCache::deleteAllServicesWithName(const std::string& service) {
    const KeptAnswers::Change change(*m_kept);
    const auto found = m_services.find(service);
    if (found == m_services.end() || found->second.isNull()) {
        DB_LOG_WARNING("Service " + service + " was deleted from DB but could not be found in service cache.");
        return true;
    }
    for (const auto& entry : found->second->getResources()) {
        if (entry.second.isNull() || entry.second->getElement().isNull()) continue;
        for (long id : entry.second->getElement()->getAllXObjectIds()) m_objects.removeObject(id);
    }
    m_services.erase(found);
    return true;
}

}  // namespace JSONDataCache
}  // namespace Nubo
