// JSON output of services, resources and objects.

#include "JSONDataCache/DBDataToJSONTransformator.h"

#include <set>

#include <Poco/Exception.h>

#include "Nubo/Command/ResponseObject.h"
#include "Nubo/Timestamp.h"
#include "Nubo/Util/JSONTools.h"

namespace Nubo {

// Turns services, their resources and stored objects into Poco JSON trees for query answers. The
// two service methods fill a caller-supplied answer object with an OK status and a data array. The
// object methods build one JSON object per XObject, and handleAttributeValue converts each
// attribute value, recursing into arrays and object references. The depth argument falls by one at
// each reference, and once it is below zero only attributes named id, uri or name are written, so
// reference chains end in short stubs. An id that disagrees with the object's UUID raises an
// exception instead of being written.
bool isXObjAttribute(const std::string& name) {
    static const std::set<std::string> names{"id", "uri", "name"};
    return names.count(name) != 0;
}

namespace JSONDataCache {

using DBData::AttributeType;
using DBData::Service;
using DBData::XObject;
using Poco::Dynamic::Var;

namespace {

// Joins the base and the service name with slashes: base "" and service "weather" give
// "/weather/". Resource links append the resource name and another slash.
std::string serviceUri(const std::string& base, const Service& service) { return base + "/" + service.getName() + "/"; }

// Both service writers call this first, so a null target surfaces as a Poco::NullPointerException
// instead of a null dereference.
void requireAnswer(const Poco::SharedPtr<Poco::JSON::Object>& answer) {
    if (answer.isNull()) throw Poco::NullPointerException("answer object");
}

}  // namespace

bool DBDataToJSONTransformator::transformServicesToJSONObject(const std::vector<Poco::SharedPtr<Service>>& services,
                                                              const Poco::SharedPtr<Poco::JSON::Object>& target,
                                                              const std::string& base) {
    requireAnswer(target);
    Poco::SharedPtr<Poco::JSON::Object> answer = target;
    // The status is set before any entry is built, and the method returns true whenever it does
    // not throw. Null services are left out of the list without a placeholder.
    answer->set(Command::StatusObject::FIELD_STATUS, Command::StatusObject::STATUS_OK);
    Poco::JSON::Array::Ptr list = new Poco::JSON::Array;
    for (const auto& service : services) {
        if (service.isNull()) continue;
        Poco::JSON::Object::Ptr entry = new Poco::JSON::Object;
        entry->set("name", service->getName());
        entry->set("id", service->getUUID());
        entry->set("uri", serviceUri(base, *service));
        entry->set("description", service->getDescription());
        entry->set("port", service->getPort());
        Util::addAsJsonArray(entry.get(), "serviceCategories", service->getServiceCategories());
        Util::addAsJsonArray(entry.get(), "versions", service->getVersions());
        list->add(entry);
    }
    // FIELD_DATA is set even when no service is listed, giving an empty array.
    answer->set(Command::ResponseObject::FIELD_DATA, list);
    return true;
}

bool DBDataToJSONTransformator::transformToServiceQueryAnswer(const Service& service,
                                                              const Poco::SharedPtr<Poco::JSON::Object>& target,
                                                              bool description, const std::string& base) {
    requireAnswer(target);
    Poco::SharedPtr<Poco::JSON::Object> answer = target;
    answer->set(Command::StatusObject::FIELD_STATUS, Command::StatusObject::STATUS_OK);
    // Unlike the service list, this answer carries a timestamp in milliseconds.
    answer->set(Command::ResponseObject::FIELD_TIMESTAMP,
                static_cast<Poco::Int64>(Timestamp::createTimestamp().asMilliseconds()));
    Poco::JSON::Array::Ptr data = new Poco::JSON::Array;
    // With description set, the service itself goes under FIELD_SERVICE, privileges included, and
    // the data array stays empty. Otherwise data lists the resources under the names they are
    // mapped to, each with a uri such as "/weather/forecast/" for base "".
    if (description) {
        Poco::JSON::Object::Ptr entry = new Poco::JSON::Object;
        entry->set("id", service.getUUID());
        entry->set("name", service.getName());
        entry->set("uri", serviceUri(base, service));
        entry->set("description", service.getDescription());
        entry->set("port", service.getPort());
        Util::addAsJsonArray(entry.get(), "serviceCategories", service.getServiceCategories());
        Util::addAsJsonArray(entry.get(), "privileges", service.getPrivileges());
        Util::addAsJsonArray(entry.get(), "versions", service.getVersions());
        answer->set(Command::ResponseObject::FIELD_SERVICE, entry);
    } else {
        for (const auto& named : service.getResources()) {
            // Resources mapped to a null pointer are skipped.
            if (named.second.isNull()) continue;
            Poco::JSON::Object::Ptr entry = new Poco::JSON::Object;
            entry->set("name", named.first);
            entry->set("id", named.second->getUUID());
            entry->set("uri", serviceUri(base, service) + named.first + "/");
            entry->set("description", named.second->getDescription());
            data->add(entry);
        }
    }
    // Data is written in both branches, so readers can always fetch FIELD_DATA as an array.
    answer->set(Command::ResponseObject::FIELD_DATA, data);
    return true;
}

bool DBDataToJSONTransformator::transformXObjectsToJSONArray(const std::vector<Poco::SharedPtr<XObject>>& objects,
                                                             Poco::JSON::Array& array, int depth) {
    // Null entries are skipped. The first object that cannot be written clears the whole array,
    // including anything it held before the call, and makes the method return false.
    for (const auto& object : objects) {
        if (object.isNull()) continue;
        Poco::JSON::Object::Ptr entry = new Poco::JSON::Object;
        if (!transformXObjectToJSONObject(*object, *entry, depth)) {
            array.clear();
            return false;
        }
        array.add(entry);
    }
    return true;
}

bool DBDataToJSONTransformator::transformXObjectToJSONObject(const XObject& object, Poco::JSON::Object& target,
                                                             int depth) {
    // An object without attribute values is refused before target is touched. Otherwise target is
    // cleared, so no member from an earlier use survives.
    if (object.getAttributeValues().empty()) return false;
    target.clear();
    for (const auto& value : object.getAttributeValues()) {
        // Null values, values without an attribute and values that handleAttributeValue rejects
        // are all left out, so a member is present only when its value could be converted.
        if (value.isNull() || value->getAttribute().isNull()) continue;
        Var output;
        if (handleAttributeValue(value->getType(), value->getName(), value->isArray(), value->getValue(), depth,
                                 output)) {
            target.set(value->getName(), output);
        }
    }
    // A stored id must be non-empty and equal to the object's UUID text, else an exception is
    // thrown. With no stored id, the UUID is written under "id", so every object written here has
    // one.
    if (target.has("id")) {
        const Var id = target.get("id");
        if (id.isEmpty()) throw Poco::InvalidAccessException("empty id");
        if (id.convert<std::string>() != object.getUUID()) {
            throw Poco::BugcheckException("Corrupt XObject in Database. UUID mismatch!");
        }
        return true;
    }
    target.set("id", object.getUUID());
    return true;
}

bool DBDataToJSONTransformator::handleAttributeValue(AttributeType type, const std::string& name, bool isArray,
                                                     const Var& stored, int depth, Var& output) {
    // Output is emptied first, so a false return leaves no stale value. An array whose items were
    // all rejected still returns true, with an empty output.
    output.empty();
    if (stored.isEmpty()) return false;
    // Below depth zero only id, uri and name survive. With depth 0, a reference is written at
    // depth -1, so the referenced object shows just those members, and its own references are
    // dropped unless they carry one of those names.
    if (depth < 0 && !isXObjAttribute(name)) return false;
    if (isArray) {
        // extract needs the stored Var to hold exactly a ValueListPtr. Each item goes back through
        // this method as a scalar at the same depth, and rejected items are left out.
        const DBData::ValueListPtr list = stored.extract<DBData::ValueListPtr>();
        if (list.isNull()) return false;
        Poco::JSON::Array::Ptr items = new Poco::JSON::Array;
        for (const Var& item : *list) {
            Var converted;
            if (handleAttributeValue(type, name, false, item, depth, converted)) items->add(converted);
        }
        if (items->size() > 0) output = items;
        return true;
    }
    // Values that are not object references are passed through unchanged.
    if (type != DBData::ObjectRef) {
        output = stored;
        return true;
    }
    // A reference is written as the full JSON of the referenced object at one level less. A null
    // reference, or one that cannot be written, drops the member.
    const Poco::SharedPtr<XObject> reference = stored.extract<Poco::SharedPtr<XObject>>();
    if (reference.isNull()) return false;
    Poco::JSON::Object::Ptr referenced = new Poco::JSON::Object;
    if (!transformXObjectToJSONObject(*reference, *referenced, depth - 1)) return false;
    output = referenced;
    return true;
}

}  // namespace JSONDataCache
}  // namespace Nubo
