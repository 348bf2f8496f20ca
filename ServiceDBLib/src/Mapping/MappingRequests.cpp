// POST and DELETE requests of the mapping data cache: checked against the
// service description and handed to the application's data handler.

#include <Poco/Exception.h>
#include <Poco/Net/HTTPRequest.h>

#include "DataAccess/ElementAccess.h"
#include "JSONDataCache/DBData/DBLog.h"
#include "JSONDataCache/DBDataToJSONTransformator.h"
#include "Mapping/MappingServiceJSONDataCache.h"
#include "Nubo/Command/QueryFilterJSON.h"
#include "Nubo/Command/ResponseObject.h"
#include "Nubo/Service/VersionCheck.h"
#include "Nubo/Util/JSONTools.h"

namespace Nubo {
namespace Mapping {

using Command::HttpRequest;
using Command::HttpResponse;
using Command::UrlPath;
using DBData::XObject;
using Service::DataAccess::ElementAccess;
using Status = Poco::Net::HTTPResponse::HTTPStatus;

namespace {

const Status OK = Poco::Net::HTTPResponse::HTTP_OK;
const Status CREATED = Poco::Net::HTTPResponse::HTTP_CREATED;
const Status ACCEPTED = Poco::Net::HTTPResponse::HTTP_ACCEPTED;
const Status BAD_REQUEST = Poco::Net::HTTPResponse::HTTP_BAD_REQUEST;
const Status FORBIDDEN = Poco::Net::HTTPResponse::HTTP_FORBIDDEN;
const Status NOT_FOUND = Poco::Net::HTTPResponse::HTTP_NOT_FOUND;
const Status INTERNAL = Poco::Net::HTTPResponse::HTTP_INTERNAL_SERVER_ERROR;

const std::string MISSING_HANDLER = "DataHandler is missing";

// The body written when a POST or DELETE succeeds; each caller decides by status range which
// answers get it.
void setSuccess(HttpResponse& response) {
    response.setDataFromText(MappingServiceJSONDataCache::SUCCESS_BODY, HttpResponse::CONTENT_TYPE_JSON);
}

/// The refusal of a POST by the endpoints: 400 for a missing required
/// attribute, 403 otherwise.
Status refusePost(bool missingRequired, bool forbidden, HttpResponse* response) {
    // A missing required attribute outweighs a forbidden one: with both flags set the answer is
    // 400 with the missing-attribute message; with neither set it is 403 with the general message.
    Status status = FORBIDDEN;
    std::string message = "POST is not allowed on this resource";
    if (missingRequired) {
        status = BAD_REQUEST;
        message = "POST is invalid (missing attribute)";
    } else if (forbidden) {
        message = "POST is not allowed (forbidden attribute)";
    }
    // Callers that need only the status, such as the batch update, pass null and no body is
    // written.
    if (response != nullptr) {
        Poco::JSON::Object::Ptr refusal = new Poco::JSON::Object;
        refusal->set(Command::StatusObject::FIELD_STATUS, Command::StatusObject::STATUS_ERROR);
        refusal->set(Command::StatusObject::FIELD_MESSAGE, message);
        refusal->set(Command::StatusObject::FIELD_ERROR_CODE, static_cast<Poco::UInt32>(status));
        response->setDataFromObject(refusal);
    }
    return status;
}

void refuseDelete(HttpResponse& response, const std::string& message) {
    response.setDataFromObject(Command::ResponseObject(BAD_REQUEST, message));
}

// The local port the request came in on, compared with the port the service is configured for.
unsigned short serverPort(const HttpRequest& request) { return request.getHttpRequest().serverAddress().port(); }

/// How bad an answer of one item of a batch is: success below failure, and
/// among failures the higher status.
int severity(Status status) {
    if (status == OK) return 0;
    if (HttpResponse::isSuccess(status)) return 1;
    return 2 + static_cast<int>(status);
}

}  // namespace

// Replaces the whole response, not only its body, with a 500 error.
Status MappingServiceJSONDataCache::refuseWithoutHandler(HttpResponse& response) const {
    DB_LOG_ERROR(MISSING_HANDLER);
    response = HttpResponse::createError(INTERNAL, MISSING_HANDLER);
    return INTERNAL;
}

Status MappingServiceJSONDataCache::updatePOSTCache(const HttpRequest& request, HttpResponse& response) {
    const std::string& method = request.getHttpRequest().getMethod();
    // Reaching this with another method is a dispatch error, answered 500 with no body.
    if (method != Poco::Net::HTTPRequest::HTTP_POST) {
        DB_LOG_ERROR("Invalid processing routine for request of type " + method);
        return INTERNAL;
    }
    // Every branch below needs the data handler, so it is checked before the path is looked at.
    if (m_handler == nullptr) return refuseWithoutHandler(response);
    const UrlPath& path = request.getUrlPath();
    const UrlPath::Characteristic characteristic = path.getCharacteristic();
    if (characteristic == UrlPath::INVALID) return BAD_REQUEST;
    if (characteristic == UrlPath::ROOT) {
        DB_LOG_ERROR("POST on / denied");
        return FORBIDDEN;
    }
    if (characteristic == UrlPath::SERVICE) {
        DB_LOG_ERROR("POST on /" + path.getService() + " denied");
        return FORBIDDEN;
    }
    // Only a resource or a single element of it may be posted to; any other path shape is 400.
    if (characteristic != UrlPath::RESOURCE && characteristic != UrlPath::ELEMENT) {
        DB_LOG_WARNING("Failed to process POST");
        return BAD_REQUEST;
    }
    const std::string uriText = request.getUri().toString();
    DB_LOG_DEBUG("POST on " + uriText);
    // Resolves the service description for the path; an unknown service or resource is 404 before
    // the body is read.
    const ::Nubo::JSONDataCache::InitialCacheData resolved =
        queryCacheInitial(characteristic, path.getService(), path.getResource());
    if (resolved.characteristic == ::Nubo::JSONDataCache::INVALID || resolved.service.isNull()) return NOT_FOUND;
    // A service asked on a port other than its own is answered as if it did not exist.
    if (resolved.service->getPort() != serverPort(request)) {
        DB_LOG_ERROR("POST on " + uriText + " using the wrong port " + std::to_string(serverPort(request)));
        return NOT_FOUND;
    }
    // A version the service does not offer is answered 200 with a plain-text message, not with an
    // error status.
    if (!Service::VersionCheck::acceptedVersionMatches(request.getHttpRequest(), resolved.service->getVersions())) {
        response.setDataFromText(Service::VersionCheck::msgVersionNotImplemented, "text/plain");
        return OK;
    }
    Poco::SharedPtr<Poco::JSON::Object> body;
    bool parsed = false;
    // Without a body `parsed` stays false and the request is 400.
    if (request.hasMessage()) {
        try {
            parsed = Util::JSONTools::parseJSONString(request.getMessage(), body);
        } catch (const Poco::Exception&) {
            // Valid JSON that is no object is a client's mistake as well.
            parsed = false;
        }
    }
    if (!parsed || body.isNull()) {
        DB_LOG_ERROR("POST body invalid");
        // A rejected body goes to the debug log only; an accepted one is logged at trace level
        // below.
        DB_LOG_DEBUG("POST body:\t" + request.getMessage());
        return BAD_REQUEST;
    }
    DB_LOG_TRACE("POST body:\t" + request.getMessage());
    const std::string& service = path.getService();
    const std::string& resource = path.getResource();
    if (characteristic == UrlPath::ELEMENT) {
        // A POST on an element updates that one stored object, loaded by UUID at expansion level
        // 0; an unknown UUID is answered 403, not 404.
        Poco::SharedPtr<XObject> object = new XObject(nullptr);
        if (!selectXObjectByUUID(service, resource, path.getElement(), *object, 0)) {
            DB_LOG_ERROR("No attribute values found.");
            return FORBIDDEN;
        }
        // The service's mapper cache is cleared before the stored object changes.
        m_handler->clearMapperCache(service);
        XObjectList objects{object};
        const Status status = updatePOSTCacheBatch(service, resource, body, objects);
        // Both 200 and 202 from the batch count as success; failures return their status with the
        // body untouched.
        if (status <= 399) setSuccess(response);
        return status;
    }
    // Without query parameters the POST creates a new object; with them it updates every object
    // the query selects.
    if (path.getQueryParameters().empty()) {
        if (resolved.resource.isNull()) {
            DB_LOG_ERROR("Resource information could not be loaded");
            return INTERNAL;
        }
        return postOnResource(request, response, service, resource, body);
    }
    return postOnSelection(request, response, service, resource, body);
}

Status MappingServiceJSONDataCache::postOnResource(const HttpRequest&, HttpResponse& response,
                                                   const std::string& service, const std::string& resource,
                                                   const Poco::SharedPtr<Poco::JSON::Object>& body) {
    bool missingRequired = false;
    bool forbidden = false;
    const Poco::SharedPtr<DBData::Resource> found = selectResource(service, resource);
    // The body is checked against the resource's endpoints first, so a refused POST creates
    // nothing.
    if (!DBData::Endpoint::checkPostAllowed(found->getEndpoints(), *body, missingRequired, forbidden)) {
        DB_LOG_WARNING("updatePOSTCache on resource: access denied by endpoints");
        return refusePost(missingRequired, forbidden, &response);
    }
    m_handler->clearMapperCache(service);
    // The object is inserted empty first so that it has a UUID; only ErrorOnUpdate stops here,
    // before any value is written.
    XObject object(nullptr);
    if (insertXObject(service, resource, object) == OperationResult::ErrorOnUpdate) return INTERNAL;
    // Values are written from the body in the user-to-database context.
    const OperationResult::Enum result =
        processJSONValues(DataLayer::JSONProcessingContext::InputUserToDB, service, resource, object, body.get());
    // Three results count as created: 201, the success body, and a Location built from the new
    // UUID.
    if (result == OperationResult::ObjectUpdated || result == OperationResult::ObjectCreated ||
        result == OperationResult::ObjectProcessed) {
        setSuccess(response);
        response.m_location = getLocation(service, resource, object.getUUID());
        return CREATED;
    }
    // Any other result removes the half-filled object; ObjectUnchanged, logged as unexpected, is
    // 500, every other result 400.
    Status status = BAD_REQUEST;
    if (result == OperationResult::ObjectUnchanged) {
        DB_LOG_WARNING("Unexpected result form processJSONValues : " + std::to_string(static_cast<int>(result)));
        status = INTERNAL;
    }
    DB_LOG_ERROR("Failed to initialise newly created XObject. Incomplete XObject will be removed.");
    deleteXObject(object.getUUID());
    return status;
}

Status MappingServiceJSONDataCache::postOnSelection(const HttpRequest& request, HttpResponse& response,
                                                    const std::string& service, const std::string& resource,
                                                    const Poco::SharedPtr<Poco::JSON::Object>& body) {
    XObjectList selected;
    // An empty selection is 404, the same as a failed one.
    if (!selectXObjectsByRequest(request, selected) || selected.empty()) {
        DB_LOG_WARNING("Failed to select elements of resource \"/" + service + "/" + resource);
        return NOT_FOUND;
    }
    // The selection is turned into its JSON form at expansion level 0 because the query filter
    // works on JSON, not on stored objects.
    Poco::JSON::Array::Ptr array = new Poco::JSON::Array;
    try {
        if (!::Nubo::JSONDataCache::DBDataToJSONTransformator::transformXObjectsToJSONArray(selected, *array, 0)) {
            DB_LOG_ERROR("Failed to transform xobject collection to json array");
            return INTERNAL;
        }
    } catch (const Poco::Exception& e) {
        DB_LOG_ERROR("Caught exception while transforming xobjects to json: " + e.displayText());
        return INTERNAL;
    }
    Poco::JSON::Array filtered;
    Command::QueryFilterJSON::filterJSONArrayByQuery(*array, request, filtered);
    XObjectList objects;
    std::vector<Poco::SharedPtr<Poco::JSON::Object>> backups;
    // Keeps, in selection order, each object whose JSON form passed the filter, matched on the key
    // member against the UUID.
    for (const auto& object : selected) {
        for (std::size_t i = 0; i < filtered.size(); ++i) {
            const Poco::JSON::Object::Ptr element = filtered.getObject(static_cast<unsigned int>(i));
            if (element.isNull() || !element->has(Nubo::Data::XObjectBase::KEY_ID) ||
                element->get(Nubo::Data::XObjectBase::KEY_ID).convert<std::string>() != object->getUUID()) {
                continue;
            }
            objects.push_back(object);
            Poco::SharedPtr<Poco::JSON::Object> backup = new Poco::JSON::Object;
            // The backup holds, for each member the body names, the value the filtered JSON form
            // had, or an empty value when it had none; a body naming "a" and "b" over an object
            // with only "a" set to 5 backs up a=5 and b empty.
            for (const std::string& name : body->getNames()) {
                backup->set(name, element->has(name) ? element->get(name) : Poco::Dynamic::Var());
            }
            // `backups` runs parallel to `objects`: the backup at index i belongs to the object at
            // index i.
            backups.push_back(backup);
        }
    }
    m_handler->clearMapperCache(service);
    // The batch update may clear or shorten `objects`, so afterwards the list names only the
    // objects the attempt may have changed.
    const Status status = updatePOSTCacheBatch(service, resource, body, objects);
    if (status < 400) {
        setSuccess(response);
        return status;
    }
    m_handler->clearMapperCache(service);
    // Each touched object is restored by posting its backup through the same batch update; the
    // bound on both sizes follows the shortened `objects`.
    for (std::size_t i = 0; i < objects.size() && i < backups.size(); ++i) {
        // A fresh copy: the failed attempt changed the values of this one.
        Poco::SharedPtr<XObject> fresh = new XObject(nullptr);
        // An object that can no longer be loaded is not reverted.
        if (!selectXObjectByUUID(service, resource, objects[i]->getUUID(), *fresh, 0)) continue;
        XObjectList one{fresh};
        // A failed revert is only logged; the answer stays the status of the original attempt.
        if (updatePOSTCacheBatch(service, resource, backups[i], one) > 399) {
            DB_LOG_ERROR("Failed to apply backup to revert previous change for XObject " + objects[i]->getUUID());
        }
    }
    return status;
}

Status MappingServiceJSONDataCache::updatePOSTCacheBatch(const std::string& service, const std::string& resource,
                                                         const Poco::SharedPtr<Poco::JSON::Object>& body,
                                                         XObjectList& objects) {
    // An empty batch, such as a selection the filter removed entirely, is 400.
    if (objects.empty()) return BAD_REQUEST;
    if (m_handler == nullptr) {
        DB_LOG_ERROR(MISSING_HANDLER);
        // The list is cleared on every early failure, so the caller reverts nothing.
        objects.clear();
        return INTERNAL;
    }
    // Phase one checks and prepares every object; ACCEPTED here only means no object has failed
    // yet, and the loop stops at the first failure.
    Status status = ACCEPTED;
    // One processing record per object, filled in phase one and used again in phase two.
    std::vector<DataLayer::JSONProcessingData> data(objects.size());
    for (std::size_t i = 0; i < objects.size() && status == ACCEPTED; ++i) {
        DBData::Endpoint::List endpoints;
        // The endpoints and the body are the same for every object, so these checks give the same
        // answer each time.
        if (!getElementEndpoints(service, resource, endpoints)) {
            DB_LOG_ERROR("No endpoints found.");
            status = FORBIDDEN;
            break;
        }
        bool missingRequired = false;
        bool forbidden = false;
        if (!DBData::Endpoint::checkPostAllowed(endpoints, *body, missingRequired, forbidden)) {
            DB_LOG_WARNING("updatePOSTCache on resource: access denied by endpoints");
            // Only the status of the refusal is kept; no body is written.
            status = refusePost(missingRequired, forbidden, nullptr);
            break;
        }
        data[i].json = body.get();
        data[i].extractionMap = nullptr;
        // Phase one writes the body in the mapper-cache context only.
        const OperationResult::Enum result = processJSONValues(DataLayer::JSONProcessingContext::InputMapperCache,
                                                               service, resource, *objects[i], data[i]);
        if (result == OperationResult::ErrorOnUpdate || result == OperationResult::ServiceErrorOnUpdate) {
            status = BAD_REQUEST;
        }
    }
    // When phase one fails, clearing `objects` tells the caller there is nothing to revert.
    if (status != ACCEPTED) {
        objects.clear();
        return status;
    }
    // Phase two hands each object to the handler; ObjectProcessed gives 202, and 202 sticks:
    // results Updated, Processed, Unchanged give 200, then 202, and stay 202.
    status = BAD_REQUEST;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const OperationResult::Enum result = processAttributeValuesInputUserToMapper(
            DataLayer::JSONProcessingContext::InputUserToMapper, service, resource, *objects[i], data[i]);
        if (result == OperationResult::ObjectUpdated || result == OperationResult::ObjectUnchanged) {
            if (status != ACCEPTED) status = OK;
        } else if (result == OperationResult::ObjectProcessed) {
            status = ACCEPTED;
        } else {
            status = BAD_REQUEST;
            // The first other result gives 400 and cuts `objects` to the ones up to and including
            // it, the objects a revert must cover.
            objects.resize(i + 1);
            break;
        }
    }
    return status;
}

Status MappingServiceJSONDataCache::updateDELETECache(const HttpRequest& request, HttpResponse& response) {
    const UrlPath& path = request.getUrlPath();
    const UrlPath::Characteristic characteristic = path.getCharacteristic();
    // Unlike POST, the root is refused before the handler is checked, and the version is checked
    // before the port.
    if (characteristic == UrlPath::INVALID) return BAD_REQUEST;
    if (characteristic == UrlPath::ROOT) {
        DB_LOG_ERROR("DELETE on / denied");
        return FORBIDDEN;
    }
    if (m_handler == nullptr) return refuseWithoutHandler(response);
    if (characteristic == UrlPath::SERVICE) {
        DB_LOG_ERROR("DELETE on /" + path.getService() + " denied");
        return FORBIDDEN;
    }
    if (characteristic != UrlPath::RESOURCE && characteristic != UrlPath::ELEMENT) {
        DB_LOG_WARNING("Failed to process DELETE");
        return BAD_REQUEST;
    }
    const ::Nubo::JSONDataCache::InitialCacheData resolved =
        queryCacheInitial(characteristic, path.getService(), path.getResource());
    if (resolved.characteristic == ::Nubo::JSONDataCache::INVALID || resolved.service.isNull()) return NOT_FOUND;
    if (!Service::VersionCheck::acceptedVersionMatches(request.getHttpRequest(), resolved.service->getVersions())) {
        response.setDataFromText(Service::VersionCheck::msgVersionNotImplemented, "text/plain");
        return OK;
    }
    const std::string uriText = request.getUri().toString();
    // A wrong port is 404, as for POST; a resource-level DELETE logs its URI first, as it does on
    // the right port below.
    if (resolved.service->getPort() != serverPort(request)) {
        if (characteristic == UrlPath::RESOURCE) DB_LOG_DEBUG("DELETE on " + uriText);
        DB_LOG_ERROR("DELETE on " + uriText + " using the wrong port " + std::to_string(serverPort(request)));
        return NOT_FOUND;
    }
    if (characteristic == UrlPath::RESOURCE) {
        DB_LOG_DEBUG("DELETE on " + uriText);
        return deleteOnResource(request, response, path.getService(), path.getResource());
    }
    // An element DELETE takes its attribute list from the query, never from a body; a body is 400.
    if (request.hasMessage()) {
        DB_LOG_ERROR("DELETE contains message body.");
        return BAD_REQUEST;
    }
    DB_LOG_DEBUG("DELETE on " + uriText);
    // The mapper cache is cleared before the element description is checked, so even the 500 below
    // leaves it cleared.
    m_handler->clearMapperCache(path.getService());
    if (resolved.element.isNull()) {
        DB_LOG_ERROR("Element information could not be loaded");
        return INTERNAL;
    }
    return deleteOnElement(request, response, path.getService(), path.getResource(), path.getElement());
}

Status MappingServiceJSONDataCache::deleteOnResource(const HttpRequest& request, HttpResponse& response,
                                                     const std::string& service, const std::string& resource) {
    // A resource-level DELETE never removes everything: without search criteria it is 400.
    if (!request.hasSearchCriteria()) {
        DB_LOG_ERROR("DELETE on resource level requires list of ids of elements to be deleted");
        refuseDelete(response, "no element id specified");
        return BAD_REQUEST;
    }
    std::vector<Poco::SharedPtr<Command::AttributeValueSearch>> searches;
    Command::RequestBase::extractCriteria<Command::AttributeValueSearch>(searches, request.getSearchCriteria());
    // The only accepted query is exactly one search criterion, on the key attribute, with at least
    // one value, and no render or free-text criteria; each value is one UUID to delete.
    const bool idList = !request.hasRenderCriteria() && !request.hasFreetextCriteria() &&
                        request.getSearchCriteria().size() == 1 && searches.size() == 1 && !searches.front().isNull() &&
                        searches.front()->getAttributeName() == Nubo::Data::XObjectBase::KEY_ID &&
                        !searches.front()->getSearchValues().empty();
    if (!idList) {
        DB_LOG_ERROR("DELETE denied - invalid query parameter");
        refuseDelete(response, "invalid query parameter");
        return BAD_REQUEST;
    }
    DBData::Endpoint::List endpoints;
    if (!getElementEndpoints(service, resource, endpoints)) {
        DB_LOG_ERROR("No endpoints found.");
        return FORBIDDEN;
    }
    // An empty list of names asks whether whole objects may be deleted.
    if (!DBData::Endpoint::checkDeleteAllowed(endpoints, {})) {
        DB_LOG_WARNING("Batch-DELETE: access denied by endpoints");
        return FORBIDDEN;
    }
    // The batch answers its worst item: a later success never hides an
    // earlier failure.
    bool first = true;
    // Items answering 200, 202 and 404 give 404; 200 and 202 give 202. Every UUID is tried even
    // after one fails.
    Status combined = OK;
    for (const std::string& uuid : searches.front()->getSearchValues()) {
        const Status status = updateDELETECacheInternal(service, resource, uuid, {});
        if (first || severity(status) > severity(combined)) combined = status;
        first = false;
    }
    // Only a batch with no failed item gets the success body.
    if (combined <= 299) setSuccess(response);
    return combined;
}

Status MappingServiceJSONDataCache::deleteOnElement(const HttpRequest& request, HttpResponse& response,
                                                    const std::string& service, const std::string& resource,
                                                    const std::string& uuid) {
    Poco::SharedPtr<XObject> object = new XObject(nullptr);
    // A missing object is answered 200, unlike the 404 each item of a batch gets from
    // updateDELETECacheInternal.
    if (!selectXObjectByUUID(service, resource, uuid, *object, 0)) {
        DB_LOG_WARNING("XObject " + uuid + " could not be found,regardless HTTP response is OK");
        return OK;
    }
    std::vector<std::string> names;
    // With a fields list only the named attributes are cleared; without one the whole object is
    // deleted.
    if (request.hasFieldsCriteria()) {
        std::vector<Poco::SharedPtr<Command::FilterParameter>> lists;
        Command::RequestBase::extractCriteria<Command::FilterParameter>(lists, request.getRenderCriteria());
        // Exactly one field list must be given.
        if (lists.size() != 1 || lists.front().isNull()) {
            DB_LOG_ERROR("DELETE denied - invalid query parameter");
            refuseDelete(response, "invalid query parameter");
            return BAD_REQUEST;
        }
        for (const auto& field : lists.front()->getFields()) {
            // Default attributes cannot be cleared; the request is 400 without a body.
            if (DBData::Attribute::isDefaultAttribute(field.getName())) {
                DB_LOG_ERROR("Can not delete default attribute " + field.getName() + ".");
                return BAD_REQUEST;
            }
            names.push_back(field.getName());
        }
    }
    const Poco::SharedPtr<DBData::Element> element = selectElement(service, resource);
    // The names, or none for the whole object, are checked against the element's endpoints.
    if (!DBData::Endpoint::checkDeleteAllowed(element->getEndpoints(), names)) {
        DB_LOG_WARNING("DELETE on element: access denied by endpoints");
        return FORBIDDEN;
    }
    const Status status = updateDELETECacheInternal(service, resource, uuid, names);
    if (status <= 299) setSuccess(response);
    return status;
}

Status MappingServiceJSONDataCache::updateDELETECacheInternal(const std::string& service,
                                                              const std::string& resource, const std::string& uuid,
                                                              const std::vector<std::string>& attributeNames) {
    Poco::SharedPtr<XObject> object = new XObject(nullptr);
    // The object is loaded again here, so both the batch path and the element path act on the
    // stored state.
    if (!selectXObjectByUUID(service, resource, uuid, *object, 0)) {
        DB_LOG_ERROR("XObject " + uuid + " could not be found.");
        return NOT_FOUND;
    }
    if (m_handler == nullptr) {
        DB_LOG_ERROR(MISSING_HANDLER);
        return INTERNAL;
    }
    // With no names the handler decides: ObjectProcessed leaves deletion to the handler and
    // answers 202; ObjectUpdated deletes the object from the cache here and reports success to the
    // handler; any other result is 400.
    if (attributeNames.empty()) {
        DB_LOG_DEBUG("XObject " + uuid + " will be deleted.");
        const ElementAccess access(object, service, resource, this);
        switch (m_handler->handleDeleteXObjectRequested(service, resource, access)) {
        case OperationResult::ObjectProcessed: return ACCEPTED;
        case OperationResult::ObjectUpdated:
            if (!deleteXObject(uuid)) {
                DB_LOG_ERROR("Failed to delete xobject " + uuid + ".");
                return INTERNAL;
            }
            SERVICEDB_LOG(6, "Deleted xobject " + uuid + ".");
            m_handler->handleDeleteXObjectSuccessful(service, resource, access);
            return OK;
        default: DB_LOG_DEBUG("Delete interrupted by datahandler."); return BAD_REQUEST;
        }
    }
    DB_LOG_DEBUG(std::to_string(attributeNames.size()) + " attributes will be deleted.");
    const ElementAccess access(object, service, resource, this);
    // For attributes, any result other than ObjectProcessed or ObjectUpdated is 500, not 400 as
    // for whole objects.
    switch (m_handler->handleDeleteAttributesRequested(service, resource, access, attributeNames)) {
    case OperationResult::ObjectProcessed: return ACCEPTED;
    case OperationResult::ObjectUpdated: break;
    default: return INTERNAL;
    }
    // Names with no value or an empty one are skipped; each other value is cleared and written
    // back by its id through the array or the scalar routine, and the first failed write answers
    // 500 while the attributes cleared before it stay cleared.
    for (const std::string& name : attributeNames) {
        Poco::SharedPtr<DBData::AttributeValue> value = object->getValue(name);
        if (value.isNull() || value->getValue().isEmpty()) continue;
        value->clear();
        const bool written = value->isArray() ? updateCacheArrayAttributeValueById(*value, true)
                                              : updateCacheAttributeValueById(*value, true);
        if (!written) {
            DB_LOG_ERROR("Failed to delete xobject attribute " + uuid + "(" + name + ").");
            return INTERNAL;
        }
        DB_LOG_DEBUG("Deleted xobject attribute " + uuid + "(" + name + ").");
    }
    // The handler is told of the change only after every named attribute was written.
    const ElementAccess changed(object, service, resource, this);
    m_handler->handleDeleteAttributesSuccessful(service, resource, changed, attributeNames);
    return OK;
}

}  // namespace Mapping
}  // namespace Nubo
