// The mapping data cache: reads, and the processing contexts of client and
// application writes.

#include "Mapping/MappingServiceJSONDataCache.h"

#include <Poco/Exception.h>

#include "DataAccess/ElementAccess.h"
#include "JSONDataCache/DBData/DBLog.h"
#include "JSONDataCache/DBData/NuboDataConverter.h"

namespace Nubo {
namespace Mapping {

using DataLayer::JSONExtractionMap_t;
using DataLayer::JSONProcessingData;
using DBData::XObject;
using Service::DataAccess::ElementAccess;
using Status = Poco::Net::HTTPResponse::HTTPStatus;

namespace {

// Builds the "service.resource.uuid" label used only in the warning logs below; for example
// service "car", resource "doors" and uuid "u1" give "car.doors.u1".
std::string objectText(const std::string& service, const std::string& resource, const XObject& object) {
    return service + "." + resource + "." + object.getUUID();
}

/// A copy of the object for the data handler's view.
Poco::SharedPtr<XObject> copyOf(const XObject& object) {
    // Constructs a detached XObject (nullptr argument) and fills it by copyFrom with true, so the
    // handler receives its own instance rather than the object the caller passed, which the
    // processing methods below keep using afterwards.
    Poco::SharedPtr<XObject> copy = new XObject(nullptr);
    copy->copyFrom(object, true);
    return copy;
}

}  // namespace

const std::string MappingServiceJSONDataCache::SUCCESS_BODY = "{ \"status\" : \"ok\" }";

MappingServiceJSONDataCache::MappingServiceJSONDataCache(ServiceMap& services, IServiceDataHandler* handler)
    : JSONDataCache::JSONDataCache(services), m_handler(handler) {
    // A missing handler is only logged and construction still succeeds; each processing path that
    // needs the handler checks for null later and returns ErrorOnUpdate.
    if (m_handler == nullptr) SERVICEDB_LOG(1, "DataHandler is missing");
}

MappingServiceJSONDataCache::~MappingServiceJSONDataCache() = default;

// Only RESOURCE paths get an endpoint check here. The resource must exist, have at least one
// endpoint, and its endpoints must allow GET, or the answer is 404 or 403. INVALID paths get 400,
// and every other characteristic goes straight to the base query.
Status MappingServiceJSONDataCache::queryCache(const Command::HttpRequest& request, Command::HttpResponse& response) {
    const Command::UrlPath& path = request.getUrlPath();
    switch (path.getCharacteristic()) {
    case Command::UrlPath::INVALID:
        DB_LOG_ERROR("URL path invalid.");
        return Poco::Net::HTTPResponse::HTTP_BAD_REQUEST;
    case Command::UrlPath::RESOURCE: {
        DBData::Endpoint::List endpoints;
        // getResourceEndpoints returns false both for an unknown resource and for one with an
        // empty endpoint list, so a resource without endpoints also answers 404.
        if (!getResourceEndpoints(path.getService(), path.getResource(), endpoints)) {
            return Poco::Net::HTTPResponse::HTTP_NOT_FOUND;
        }
        if (!DBData::Endpoint::checkGetAllowed(endpoints)) {
            DB_LOG_WARNING("queryCache access denied by endpoints");
            return Poco::Net::HTTPResponse::HTTP_FORBIDDEN;
        }
        break;
    }
    default: break;
    }
    // Reached by RESOURCE paths that passed the checks and by every characteristic other than
    // INVALID and RESOURCE; the request's local server port is handed on as the third argument.
    return JSONDataCache::JSONDataCache::queryCache(request, response, request.getHttpRequest().serverAddress().port());
}

// Copies the endpoints of the selected resource into out. It returns false when the resource is
// unknown (logged) or when its endpoint list is empty (not logged); in the empty case out has
// still been overwritten with the empty list.
bool MappingServiceJSONDataCache::getResourceEndpoints(const std::string& service, const std::string& resource,
                                                       DBData::Endpoint::List& out) const {
    const Poco::SharedPtr<DBData::Resource> found = selectResource(service, resource);
    if (found.isNull()) {
        DB_LOG_ERROR("Resource " + service + "/" + resource + " not found");
        return false;
    }
    out = found->getEndpoints();
    return !out.empty();
}

bool MappingServiceJSONDataCache::getElementEndpoints(const std::string& service, const std::string& resource,
                                                      DBData::Endpoint::List& out) const {
    // selectElement receives only service and resource, so no element id takes part in this
    // lookup.
    const Poco::SharedPtr<DBData::Element> found = selectElement(service, resource);
    if (found.isNull()) {
        DB_LOG_ERROR("Element info for resource " + service + "." + resource + " not found");
        return false;
    }
    out = found->getEndpoints();
    return !out.empty();
}

bool MappingServiceJSONDataCache::queryCacheEndpoints(const std::string& service, const std::string& resource,
                                                      DBData::Endpoint::List& out,
                                                      const std::string& elementId) const {
    // An empty elementId selects the resource endpoints; any non-empty id selects the element
    // endpoints of the same resource, and the id's value plays no further part.
    return elementId.empty() ? getResourceEndpoints(service, resource, out)
                             : getElementEndpoints(service, resource, out);
}

OperationResult::Enum MappingServiceJSONDataCache::selectXObjectWithConstraints(const std::string& service,
                                                                                const std::string& resource,
                                                                                long dbId, XObject& out) {
    // The object is loaded by database id alone; service and resource serve only the error log.
    // Success is reported as ObjectUpdated, failure as ErrorOnUpdate.
    if (selectXObjectByID(dbId, out, 0)) return OperationResult::ObjectUpdated;
    DB_LOG_ERROR("select XObject failed to select element " + service + ", " + resource);
    return OperationResult::ErrorOnUpdate;
}

OperationResult::Enum MappingServiceJSONDataCache::selectXObjectWithoutConstraints(const std::string& service,
                                                                                   const std::string& resource,
                                                                                   long dbId, XObject& out) {
    // Same lookup and same result codes as the constrained variant.
    return selectXObjectWithConstraints(service, resource, dbId, out);
}

OperationResult::Enum MappingServiceJSONDataCache::selectXObject(long dbId, XObject& out) {
    // Unlike selectXObjectWithConstraints, a successful load is reported here as ObjectUnchanged.
    if (selectXObjectByID(dbId, out, 0)) return OperationResult::ObjectUnchanged;
    DB_LOG_ERROR("select XObject failed to select element by DBID" + std::to_string(dbId));
    return OperationResult::ErrorOnUpdate;
}

bool MappingServiceJSONDataCache::getXObjectsWithAttributesOfValues(const std::string& service,
                                                                    const std::string& resource, XObjectList& out,
                                                                    const ValueCriteria& values) {
    std::vector<long> ids;
    // Empty criteria select every object id of the resource; otherwise only the ids whose
    // attributes match the given values are selected.
    const bool selected = values.empty() ? selectXObjectIDsOfResource(service, resource, ids)
                                         : selectXObjectIDsWithAttributesOfValues(service, resource, ids, values);
    if (!selected) {
        DB_LOG_DEBUG("Failed to find xobjects with of given values.");
        return false;
    }
    // Objects are appended to whatever out already holds. If an id fails to load, false is
    // returned and out keeps the objects appended before that id.
    out.reserve(out.size() + ids.size());
    for (long id : ids) {
        Poco::SharedPtr<XObject> object = new XObject(nullptr);
        if (!selectXObjectByID(id, *object, 0)) {
            DB_LOG_ERROR("Failed to find xobjects of given values and id " + std::to_string(id) + ".");
            return false;
        }
        out.push_back(object);
    }
    return true;
}

// Returns a stage code rather than a bool: 0 when ids could not be selected, 1 when the selection
// gave no ids, 2 when an id failed to load (out keeps the earlier objects), 3 when every id
// loaded. Example: two ids where the second fails to load gives 2 with one object in out.
unsigned MappingServiceJSONDataCache::getXObjectsListWithStatus(const std::string& service,
                                                                const std::string& resource, XObjectList& out,
                                                                const ValueCriteria& values) {
    std::vector<long> ids;
    if (values.empty()) {
        bool exists = true;
        // Without criteria the selection only counts as failed when it returns false and also
        // reports the resource as not existing; a false result with exists still true carries on
        // with the ids gathered so far, which gives 1 if there are none.
        if (!selectXObjectIDsOfResourceWithStatus(service, resource, ids, exists) && !exists) {
            DB_LOG_ERROR("selectXObjectIDsOfResourceWithStatus:: No elements found for resource");
            return 0;
        }
    } else if (!selectXObjectIDsWithAttributesOfValues(service, resource, ids, values)) {
        DB_LOG_ERROR("selectXObjectIDsWithAttributesOfValues:: No elements found for resource");
        return 0;
    }
    if (ids.empty()) {
        DB_LOG_ERROR("getXObjectsListWithStatus:: No XobjetIds available for extracted elements.");
        return 1;
    }
    for (long id : ids) {
        Poco::SharedPtr<XObject> object = new XObject(nullptr);
        if (!selectXObjectByID(id, *object, 0)) {
            DB_LOG_DEBUG("Failed to find xobjects of given values and id " + std::to_string(id) + ".");
            return 2;
        }
        out.push_back(object);
    }
    return 3;
}

std::string MappingServiceJSONDataCache::getLocation(const std::string& service, const std::string& resource,
                                                     const std::string& uuid) {
    // For example service "car", resource "doors" and uuid "u1" give "/car/doors/u1".
    return "/" + service + "/" + resource + "/" + uuid;
}

Poco::SharedPtr<XObject> MappingServiceJSONDataCache::resolveObjectReferenceByDbId(const long& dbId) {
    // Passes -1 as the base lookup's second argument, unlike the 0 used by the id lookups
    // elsewhere in this file.
    return JSONDataCache::JSONDataCache::selectXObject(dbId, -1);
}

OperationResult::Enum MappingServiceJSONDataCache::processAttributeValues(ProcessingContext context,
                                                                          const std::string& service,
                                                                          const std::string& resource,
                                                                          XObject& object,
                                                                          Poco::SharedPtr<JSONExtractionMap_t> values) {
    // Wraps the bare extraction map in a JSONProcessingData with its other fields left at their
    // defaults, so both overloads go through the same context dispatch.
    JSONProcessingData data;
    data.extractionMap = values;
    return processAttributeValues(context, service, resource, object, data);
}

OperationResult::Enum MappingServiceJSONDataCache::processAttributeValues(ProcessingContext context,
                                                                          const std::string& service,
                                                                          const std::string& resource,
                                                                          XObject& object, JSONProcessingData& data) {
    // User-to-mapper lets the handler decide the update, user-to-DB writes the values and then
    // reports a creation to the handler, IPC only writes the values, and mapper-cache forwards the
    // converted attributes to the handler's mapper cache. Any other context value falls through to
    // ErrorOnUpdate.
    switch (context) {
    case DataLayer::JSONProcessingContext::InputUserToMapper:
        return processAttributeValuesInputUserToMapper(context, service, resource, object, data);
    case DataLayer::JSONProcessingContext::InputUserToDB:
        return processAttributeValuesInputUserToDB(context, service, resource, object, data);
    case DataLayer::JSONProcessingContext::InputIPC:
        return processAttributeValuesInputIPC(context, service, resource, object, data);
    case DataLayer::JSONProcessingContext::InputMapperCache: {
        if (m_handler == nullptr) {
            DB_LOG_WARNING("datahandler is NULL");
            return OperationResult::ErrorOnUpdate;
        }
        // The handler sees a copy of the object, and the converted attributes carry the object's
        // DB id. The handler's outcome is not checked: ObjectProcessed is returned whenever a
        // handler exists and the conversion does not throw.
        const ElementAccess access(copyOf(object), service, resource, this);
        const ProcessingData converted = convertProcessingData(data, object.getDBID());
        m_handler->addToMapperCache(service, access, converted.attributes);
        return OperationResult::ObjectProcessed;
    }
    }
    return OperationResult::ErrorOnUpdate;
}

OperationResult::Enum MappingServiceJSONDataCache::processAttributeValuesInputUserToMapper(
    ProcessingContext, const std::string& service, const std::string& resource, XObject& object,
    JSONProcessingData& data) {
    // Nothing is stored before the handler has decided; afterwards only object-reference values
    // are written, and only when the handler reports ObjectUpdated.
    if (m_handler == nullptr) {
        DB_LOG_WARNING("datahandler is NULL");
        return OperationResult::ErrorOnUpdate;
    }
    const ElementAccess access(copyOf(object), service, resource, this);
    ProcessingData converted = convertProcessingData(data, object.getDBID());
    const OperationResult::Enum result = m_handler->handleUpdateXObject(service, resource, access, converted);
    // When the handler leaves the converted attribute map present but empty, the original
    // extraction map is cleared as well. Example: the handler consumes every attribute and returns
    // ObjectUpdated, so storePostedObjectRefs then finds no references and returns true without
    // writing.
    if (!converted.attributes.isNull() && converted.attributes->empty()) {
        DB_LOG_TRACE("processAttributeValuesInputUserToMapper::tmpData is not Null");
        if (!data.extractionMap.isNull()) {
            DB_LOG_TRACE("processAttributeValuesInputUserToMapper::pExtractionMap cleared");
            data.extractionMap->clear();
        }
    }
    if (result == OperationResult::ErrorOnUpdate) {
        DB_LOG_WARNING("Update " + objectText(service, resource, object) + " via IPC failed.");
        return OperationResult::ErrorOnUpdate;
    }
    // Any other non-error result, such as ObjectUnchanged, is returned as it is without storing
    // anything.
    if (result == OperationResult::ObjectUpdated && !data.extractionMap.isNull() &&
        !storePostedObjectRefs(service, resource, object, data)) {
        DB_LOG_WARNING("Update " + objectText(service, resource, object) + " of poasted objects via IPC failed.");
        return OperationResult::ErrorOnUpdate;
    }
    return result;
}

OperationResult::Enum MappingServiceJSONDataCache::processAttributeValuesInputUserToDB(ProcessingContext,
                                                                                       const std::string& service,
                                                                                       const std::string& resource,
                                                                                       XObject& object,
                                                                                       JSONProcessingData& data) {
    // Only ErrorOnUpdate stops here, so ObjectUnchanged from a null or empty map still goes on to
    // the handler. The values are already written when a missing handler then yields
    // ErrorOnUpdate.
    if (writeValuesToDB(service, resource, object.getUUID(), data.extractionMap) == OperationResult::ErrorOnUpdate) {
        return OperationResult::ErrorOnUpdate;
    }
    if (m_handler == nullptr) {
        DB_LOG_WARNING("datahandler is NULL");
        return OperationResult::ErrorOnUpdate;
    }
    const ElementAccess access(copyOf(object), service, resource, this);
    ProcessingData converted = convertProcessingData(data, object.getDBID());
    const OperationResult::Enum result = m_handler->handleCreatedXObject(service, resource, access, converted);
    // Relies on the enum order: any result ordered before ObjectUpdated is logged as a failure,
    // but the result is returned unchanged either way.
    if (result < OperationResult::ObjectUpdated) {
        DB_LOG_WARNING("Update " + objectText(service, resource, object) + " via IPC failed.");
    }
    return result;
}

OperationResult::Enum MappingServiceJSONDataCache::processAttributeValuesInputIPC(ProcessingContext,
                                                                                  const std::string& service,
                                                                                  const std::string& resource,
                                                                                  XObject& object,
                                                                                  JSONProcessingData& data) {
    // No handler is involved: the result is ObjectUnchanged for a null or empty map, ObjectUpdated
    // when every value was written, or ErrorOnUpdate at the first failed write.
    return writeValuesToDB(service, resource, object.getUUID(), data.extractionMap);
}

// Copies the DB id and JSON. A null extraction map leaves attributes null; otherwise an attribute
// map with the same keys is built, skipping entries with empty values, so it may end up empty. A
// null entry or attribute throws NullPointerException, and a conversion that throws or yields
// nothing throws DataException.
ProcessingData MappingServiceJSONDataCache::convertProcessingData(const JSONProcessingData& data, const long& dbId) {
    ProcessingData result;
    result.dbId = dbId;
    result.json = data.json;
    if (data.extractionMap.isNull()) return result;
    result.attributes = new AttributeMap;
    for (const auto& entry : *data.extractionMap) {
        if (entry.second.isNull() || entry.second->getAttribute().isNull()) {
            throw Poco::NullPointerException("Can not convert invalid attribute value list");
        }
        if (entry.second->getValue().isEmpty()) {
            DB_LOG_DEBUG("MappingServiceJSONDataCache::convertProcessingData: ignore empty attribute value " +
                         entry.second->getName());
            continue;
        }
        std::unique_ptr<Nubo::Data::AttributeBase> converted;
        try {
            converted = DBData::NuboDataConverter::createAttribute(dbId, *entry.second);
        } catch (const Poco::Exception& e) {
            // The converter's exception text goes only into the log; the rethrown DataException
            // carries a fixed message.
            DB_LOG_ERROR("Failed to convert DBData attribute to Nubo::Data::Attribute - " + e.displayText());
            throw Poco::DataException("Failed to convert DBData attribute to Nubo::Data::Attribute");
        }
        if (!converted) throw Poco::DataException("Failed to convert DBData attribute to Nubo::Data::Attribute");
        (*result.attributes)[entry.first] = Poco::SharedPtr<Nubo::Data::AttributeBase>(converted.release());
    }
    return result;
}

OperationResult::Enum MappingServiceJSONDataCache::writeValuesToDB(const std::string& service,
                                                                   const std::string& resource,
                                                                   const std::string& uuid,
                                                                   Poco::SharedPtr<JSONExtractionMap_t> values) {
    // A null or empty map writes nothing and reports ObjectUnchanged.
    if (values.isNull() || values->empty()) return OperationResult::ObjectUnchanged;
    // Each entry is taken by value, but its second member is a shared pointer, so the attribute
    // value reached through it is the one held by the map.
    for (auto entry : *values) {
        if (entry.second.isNull() || entry.second->getAttribute().isNull()) {
            throw Poco::NullPointerException("invalid attribute value in the extraction map");
        }
        DBData::AttributeValue& value = *entry.second;
        // Used only in the error logs; for example "car.doors.u1.open" for an attribute named
        // "open".
        const std::string path = service + "." + resource + "." + uuid + "." + value.getName();
        // Array values and scalar values go through separate cache updates, both with true as
        // second argument. The first failure ends the loop, leaving the entries written before it
        // in place.
        if (value.isArray()) {
            if (!updateCacheArrayAttributeValueById(value, true)) {
                DB_LOG_ERROR("User update of array attribute value " + path + " failed.");
                return OperationResult::ErrorOnUpdate;
            }
        } else if (!updateCacheAttributeValueById(value, true)) {
            DB_LOG_ERROR("User update of attribute value " + path + " failed.");
            return OperationResult::ErrorOnUpdate;
        }
    }
    return OperationResult::ObjectUpdated;
}

bool MappingServiceJSONDataCache::storePostedObjectRefs(const std::string& service, const std::string& resource,
                                                        XObject& object, JSONProcessingData& data) {
    // A null map throws instead of returning false; the caller in this file checks for null before
    // calling.
    if (data.extractionMap.isNull()) throw Poco::NullPointerException("no extraction map");
    Poco::SharedPtr<JSONExtractionMap_t> references = new JSONExtractionMap_t;
    for (const auto& entry : *data.extractionMap) {
        if (entry.second.isNull() || entry.second->getAttribute().isNull()) {
            throw Poco::NullPointerException("invalid attribute value in the extraction map");
        }
        // Only values of type ObjectRef are kept, under their original keys.
        if (entry.second->getType() == DBData::ObjectRef) (*references)[entry.first] = entry.second;
    }
    // Having no references to store counts as success.
    if (references->empty()) return true;
    // ObjectUnchanged also counts as success; only ErrorOnUpdate fails.
    return writeValuesToDB(service, resource, object.getUUID(), references) != OperationResult::ErrorOnUpdate;
}

OperationResult::Enum MappingServiceJSONDataCache::updateCacheXObjectWithJSON(ProcessingContext context,
                                                                              const std::string& service,
                                                                              const std::string& resource,
                                                                              XObject& object,
                                                                              Poco::SharedPtr<Poco::JSON::Object> json) {
    const std::string uuid = object.getUUID();
    // The lookup refills object from the cache by its UUID; an unknown UUID gives ErrorOnUpdate
    // and the JSON is never processed.
    if (!selectXObjectByUUID(service, resource, uuid, object, 0)) {
        DB_LOG_ERROR("No attribute values found.");
        return OperationResult::ErrorOnUpdate;
    }
    return processJSONValues(context, service, resource, object, json.get());
}

OperationResult::Enum MappingServiceJSONDataCache::insertCacheXObjectWithJSON(ProcessingContext context,
                                                                              const std::string& service,
                                                                              const std::string& resource,
                                                                              XObject& object,
                                                                              const Poco::JSON::Object& json) {
    // The object is inserted before the JSON is processed; a failed insert returns before any JSON
    // is read.
    if (insertXObject(service, resource, object) == OperationResult::ErrorOnUpdate) return OperationResult::ErrorOnUpdate;
    const OperationResult::Enum result = processJSONValues(context, service, resource, object, &json);
    // Only a filling that went through makes a created object; a failure,
    // also one the application reports, removes it again.
    if (result != OperationResult::ErrorOnUpdate && result != OperationResult::ServiceErrorOnUpdate) {
        return OperationResult::ObjectCreated;
    }
    DB_LOG_ERROR("Failed to initialise newly created XObject " + object.getUUID() +
                 ". Incomplete xObject will be removed.");
    // Removes the partly filled object by UUID and passes the processing error, ErrorOnUpdate or
    // ServiceErrorOnUpdate, back to the caller.
    deleteXObject(object.getUUID());
    return result;
}

OperationResult::Enum MappingServiceJSONDataCache::insertXObject(const std::string& service,
                                                                 const std::string& resource, XObject& object) {
    // Turns the base class's boolean insert into ObjectCreated or ErrorOnUpdate.
    if (JSONDataCache::JSONDataCache::insertXObject(service, resource, object)) return OperationResult::ObjectCreated;
    DB_LOG_ERROR("updateAttributeValueFromXObject failed to insert element " + service + ", " + resource);
    return OperationResult::ErrorOnUpdate;
}

}  // namespace Mapping
}  // namespace Nubo
