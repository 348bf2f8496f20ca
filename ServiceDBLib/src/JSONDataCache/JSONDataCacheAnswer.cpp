// Answers to read requests on the root, services, resources and elements,
// written once for HTTP answers and WebSocket frames.

#include <Poco/Exception.h>

#include "JSONDataCache/DBData/DBLog.h"
#include "JSONDataCache/DBDataToJSONTransformator.h"
#include "JSONDataCache/JSONDataCache.h"
#include "Nubo/Command/HttpResponse.h"
#include "Nubo/Command/QueryFilterJSON.h"
#include "Nubo/Command/RequestBase.h"
#include "Nubo/Command/WebSocketResponseObject.h"
#include "Nubo/Timestamp.h"
#include "Nubo/Util/JSONTools.h"

namespace Nubo {
namespace JSONDataCache {

using Command::HttpResponse;
using Command::Paging;
using Command::QueryFilterJSON;
using Command::RequestBase;
using Command::UrlPath;
using Command::WebSocketResponseObject;
using DBData::XObject;
using Status = Poco::Net::HTTPResponse::HTTPStatus;

namespace {

// Answers read requests for the root, a service, a resource or one element, with templates over
// the response type instantiated for HttpResponse and WebSocketResponseObject. queryCache resolves
// the URL path with queryCacheInitial. Reserved keywords get a text or spec answer over HTTP and
// are refused on WebSocket, and all other paths go through getResponseData to a builder for their
// level. Builders turn stored data into JSON with DBDataToJSONTransformator, filter and page it
// with QueryFilterJSON, and write through the constructArrayResponse and setErrorMessagesToJson
// overloads chosen by response type. Each returns the HTTP status, and some failures return it
// without an error body.
const std::string CONTENT_TYPE_TEXT = "text/plain";

const Status OK = Poco::Net::HTTPResponse::HTTP_OK;
const Status BAD_REQUEST = Poco::Net::HTTPResponse::HTTP_BAD_REQUEST;
const Status NOT_FOUND = Poco::Net::HTTPResponse::HTTP_NOT_FOUND;
const Status INTERNAL = Poco::Net::HTTPResponse::HTTP_INTERNAL_SERVER_ERROR;

// Used for notes that are not failures, such as an empty selection or a refused free-text search.
void logInfo(const std::string& text) { SERVICEDB_LOG(6, text); }

/// The answer to a paging verdict other than acceptable, or OK.
template <class T>
Status pagingOutcome(Paging::EventId event, T& response) {
    // Only the two offset verdicts become errors; every other verdict lets the caller go on
    // writing data.
    switch (event) {
    case Paging::OFFSET_BELOW_MINUS_ONE:
        JSONDataCache::setErrorMessagesToJson("offset is invalid with bad request", BAD_REQUEST, response);
        return BAD_REQUEST;
    case Paging::OFFSET_OUT_OF_RANGE:
        JSONDataCache::setErrorMessagesToJson("the given offset could not find any element", NOT_FOUND, response);
        return NOT_FOUND;
    default:
        return OK;
    }
}

/// The answer to an object list that could not be written or filtered.
template <class T>
Status failedResourceAnswer(const Poco::Exception& e, T& response) {
    // Writes an error body as well as logging, unlike the service and element paths, which return
    // INTERNAL without a body.
    DB_LOG_ERROR(std::string("Failed to transform Resource query to Response: ") + e.what());
    JSONDataCache::setErrorMessagesToJson("exception thrown", INTERNAL, response);
    return INTERNAL;
}

/// Replaces `array` by its filtered form; the paging verdict.
Paging::EventId filterInPlace(Poco::JSON::Array::Ptr& array, const RequestBase& request,
                              Poco::JSON::Object::Ptr& paging) {
    // The filter writes into a fresh array and may set paging. The caller's pointer is then moved
    // to that array, so the unfiltered one is dropped.
    Poco::JSON::Array::Ptr filtered = new Poco::JSON::Array;
    const Paging::EventId event = QueryFilterJSON::filterJSONArrayByQuery(*array, request, *filtered, paging);
    array = filtered;
    return event;
}

}  // namespace

Status JSONDataCache::queryCache(const RequestBase& request, HttpResponse& response, unsigned short port) {
    const UrlPath& path = request.getUrlPath();
    const InitialCacheData resolved = queryCacheInitial(path.getCharacteristic(), path.getService(), path.getResource());
    // An unresolvable path is NOT_FOUND, with no body written.
    if (resolved.characteristic == INVALID) return NOT_FOUND;
    const UrlPath::Characteristic characteristic = static_cast<UrlPath::Characteristic>(resolved.characteristic);
    // Anything but a reserved keyword is a data request and is answered by getResponseData.
    if (!UrlPath::isReservedKeyword(characteristic)) return getResponseData(request, port, resolved, response);
    switch (characteristic) {
    case UrlPath::ROOT_ID:
        // Reserved keywords answer with the bare id as plain text or the stored spec as JSON,
        // outside the status envelope used for data.
        response.setDataFromText(getDatabaseUUID().toString(), CONTENT_TYPE_TEXT);
        return OK;
    case UrlPath::SERVICE_ID:
        response.setDataFromText(resolved.service->getUUID(), CONTENT_TYPE_TEXT);
        return OK;
    case UrlPath::SERVICE_SPEC:
        response.setDataFromText(resolved.service->getSpec(), HttpResponse::CONTENT_TYPE_JSON);
        return OK;
    case UrlPath::RESOURCE_ID:
        response.setDataFromText(resolved.resource->getUUID(), CONTENT_TYPE_TEXT);
        return OK;
    case UrlPath::RESOURCE_SPEC:
        response.setDataFromText(resolved.resource->getSpec(), HttpResponse::CONTENT_TYPE_JSON);
        return OK;
    default:
        // A reserved keyword without a case here is logged and answered as INTERNAL.
        DB_LOG_WARNING("Unknown reserved keyword type: " + std::to_string(resolved.characteristic));
        return INTERNAL;
    }
}

Status JSONDataCache::queryCache(const RequestBase& request, WebSocketResponseObject& response, unsigned short port) {
    const UrlPath& path = request.getUrlPath();
    const InitialCacheData resolved = queryCacheInitial(path.getCharacteristic(), path.getService(), path.getResource());
    if (resolved.characteristic == INVALID) return NOT_FOUND;
    // Reserved keywords cannot be subscribed to, so they are refused with INTERNAL and no error
    // frame.
    if (UrlPath::isReservedKeyword(static_cast<UrlPath::Characteristic>(resolved.characteristic))) {
        DB_LOG_WARNING("Subscriptions to reserved keywords not allowed. (" + std::to_string(resolved.characteristic) +
                       ")");
        return INTERNAL;
    }
    return getResponseData(request, port, resolved, response);
}

// The root is answered for any port. Other levels need a resolved service on the asking port, so a
// service bound to another port reads as NOT_FOUND. Characteristics other than service, resource
// and element are logged and answered as INTERNAL.
template <class T>
Status JSONDataCache::getResponseData(const RequestBase& request, unsigned short port,
                                      const InitialCacheData& resolved, T& response) {
    if (resolved.characteristic == ROOT) return queryCacheRoot(request, response, port);
    if (resolved.service.isNull() || resolved.service->getPort() != port) return NOT_FOUND;
    switch (resolved.characteristic) {
    case SERVICE: return queryCacheService(request, *resolved.service, response);
    case RESOURCE: return queryCacheResource(request, response);
    case ELEMENT: return queryCacheElement(request, response);
    default:
        DB_LOG_WARNING("Cannot get cache data for characteristic: " + std::to_string(resolved.characteristic));
        return INTERNAL;
    }
}

namespace {

/// The service list of the root for one port (0: all ports), filtered by
/// the request; null when there is none.
template <class T>
Status answerRoot(const JSONDataCache& db, const RequestBase& request, unsigned short port, T& response,
                  Poco::JSON::Object::Ptr& answer) {
    // A failed selection is NOT_FOUND, while an empty one gives an OK answer with an empty data
    // array.
    std::vector<Poco::SharedPtr<DBData::Service>> services;
    if (!db.selectServices(services)) {
        DB_LOG_WARNING("queryCache services not found");
        return NOT_FOUND;
    }
    // Port 0 keeps every service. Any other port keeps only the services on it, and null entries
    // are dropped along the way.
    if (port != 0) {
        std::vector<Poco::SharedPtr<DBData::Service>> kept;
        for (const auto& service : services) {
            if (!service.isNull() && service->getPort() == port) kept.push_back(service);
        }
        services.swap(kept);
    }
    answer = new Poco::JSON::Object;
    // Base "" gives uris such as "/weather/". The whole answer object, status included, is later
    // handed to the response.
    if (!DBDataToJSONTransformator::transformServicesToJSONObject(services, answer, "")) return NOT_FOUND;
    const Poco::JSON::Array* data = nullptr;
    if (Util::JSONTools::testJsonArray(answer->get(Command::ResponseObject::FIELD_DATA), &data) && data != nullptr) {
        Poco::JSON::Array::Ptr filtered = new Poco::JSON::Array;
        // This call passes no paging object and ignores any result, so the root answer never
        // carries paging or an offset error.
        QueryFilterJSON::filterJSONArrayByQuery(*data, request, *filtered);
        answer->set(Command::ResponseObject::FIELD_DATA, filtered);
    }
    (void)response;
    return OK;
}

}  // namespace

Status JSONDataCache::queryCacheRoot(const RequestBase& request, WebSocketResponseObject& response,
                                     unsigned short port) {
    Poco::JSON::Object::Ptr answer;
    const Status status = answerRoot(*this, request, port, response, answer);
    // Over WebSocket the whole answer object, including its status field, becomes the frame data.
    if (status == OK) response.Command::ResponseObject::setData(answer);
    return status;
}

Status JSONDataCache::queryCacheRoot(const RequestBase& request, HttpResponse& response, unsigned short port) {
    Poco::JSON::Object::Ptr answer;
    const Status status = answerRoot(*this, request, port, response, answer);
    // Over HTTP the answer object is the body as it stands, with no further envelope.
    if (status == OK) response.setDataFromObject(answer);
    return status;
}

// A path without a trailing slash asks for the service description, and one with it asks for the
// resource list: "/weather" yields the description and an empty data array, "/weather/" the
// resources. Transformation errors are logged and answered as INTERNAL without a body. A search is
// refused only after the data was built and filtered.
template <class T>
Status JSONDataCache::queryCacheService(const RequestBase& request, const DBData::Service& service, T& response) {
    Poco::JSON::Object::Ptr answer = new Poco::JSON::Object;
    Poco::JSON::Array::Ptr data;
    Poco::JSON::Object::Ptr paging;
    Paging::EventId event = Paging::OFFSET_ACCEPTABLE;
    try {
        const std::string& path = request.getUri().getPath();
        const bool description = path.empty() || path.back() != '/';
        if (!DBDataToJSONTransformator::transformToServiceQueryAnswer(service, answer, description, "")) {
            throw Poco::Exception("invalid format of resources-data.");
        }
        // getArray gives null when FIELD_DATA is missing or is not an array, and that case is
        // treated like a failed transformation.
        data = answer->getArray(Command::ResponseObject::FIELD_DATA);
        if (data.isNull()) throw Poco::NullPointerException("no data array");
        // Only a non-empty list is filtered. An empty one, as for every description request,
        // answers paging criteria with NOT_FOUND.
        if (data->size() > 0) {
            event = filterInPlace(data, request, paging);
        } else if (request.hasPagingCriteria()) {
            setErrorMessagesToJson("Search is not applicable on Service", NOT_FOUND, response);
            return NOT_FOUND;
        }
    } catch (const Poco::Exception& e) {
        DB_LOG_ERROR(std::string("Failed to transform Service query to Response: ") + e.what());
        return INTERNAL;
    }
    // Search criteria are rejected for services even after a successful filter, so this 400 takes
    // precedence over any paging verdict.
    if (request.hasSearchCriteria()) {
        logInfo("queryCacheService:: FreeTextSearch of service, BAD_REQUEST returned");
        setErrorMessagesToJson("Search is not applicable on Service", BAD_REQUEST, response);
        return BAD_REQUEST;
    }
    const Status outcome = pagingOutcome(event, response);
    if (outcome != OK) return outcome;
    // Over HTTP the answer becomes the envelope, keeping its timestamp and any FIELD_SERVICE
    // entry. The WebSocket overload ignores it and sends only data and paging.
    constructArrayResponse(answer, data, paging, response, request);
    return OK;
}

// When selectPage returns false, the whole resource is answered by queryCacheResourceWhole
// instead. Otherwise selectPage fills page, paging and the verdict. Every object of the page must
// transform, else the answer is INTERNAL with an error body, and renderPage then writes the
// collected objects into data.
template <class T>
Status JSONDataCache::queryCacheResource(const RequestBase& request, T& response) {
    std::vector<Poco::SharedPtr<XObject>> page;
    Poco::JSON::Object::Ptr paging;
    Paging::EventId event = Paging::OFFSET_ACCEPTABLE;
    if (!selectPage(request, page, paging, event)) return queryCacheResourceWhole(request, response);
    Poco::JSON::Array::Ptr data = new Poco::JSON::Array;
    try {
        // The request's expansion level is the depth handed to the transformator, so it bounds how
        // far references are expanded.
        const int level = getExpansionLevel(request);
        QueryFilterJSON::ObjectList objects;
        for (const auto& object : page) {
            Poco::JSON::Object::Ptr entry = new Poco::JSON::Object;
            // Unlike transformXObjectsToJSONArray, a null entry here is an error, not a skip.
            if (object.isNull() || !DBDataToJSONTransformator::transformXObjectToJSONObject(*object, *entry, level)) {
                throw Poco::Exception("invalid format of elements-data.");
            }
            objects.push_back(entry);
        }
        QueryFilterJSON::renderPage(objects, request, *data);
    } catch (const Poco::Exception& e) {
        return failedResourceAnswer(e, response);
    }
    // The verdict from selectPage is acted on only after the page was written, so an offset error
    // still costs the transformation.
    const Status outcome = pagingOutcome(event, response);
    if (outcome != OK) return outcome;
    constructArrayResponse(nullptr, data, paging, response, request);
    return OK;
}

// Reads every matching object of the resource, then filters and pages the JSON in memory.
template <class T>
Status JSONDataCache::queryCacheResourceWhole(const RequestBase& request, T& response) {
    const UrlPath& path = request.getUrlPath();
    std::vector<Poco::SharedPtr<XObject>> objects;
    // A failed selection is only logged. The answer goes on with whatever objects were collected,
    // possibly none.
    if (!selectXObjectsByRequest(request, objects)) {
        logInfo("Selection of Elements for Resource \"/" + path.getService() + "/" + path.getResource() +
                "/\" returned " + std::to_string(objects.size()) + " results.");
    }
    const std::string target = request.getUri().getPathAndQuery();
    // The offset is checked as text in the raw path and query: any text containing "$offset=0"
    // counts as offset zero, and any other "$offset" counts as nonzero.
    const bool offsetGiven = target.find("$offset") != std::string::npos;
    const bool offsetZero = target.find("$offset=0") != std::string::npos;
    Poco::JSON::Array::Ptr data = new Poco::JSON::Array;
    Poco::JSON::Object::Ptr paging;
    Paging::EventId event = Paging::OFFSET_ACCEPTABLE;
    try {
        if (!DBDataToJSONTransformator::transformXObjectsToJSONArray(objects, *data, getExpansionLevel(request))) {
            throw Poco::Exception("invalid format of elements-data.");
        }
        // An empty resource with paging criteria is NOT_FOUND for a nonzero offset. With no offset
        // or a zero offset it is still filtered, so paging data is produced for the empty list. An
        // empty list without paging criteria skips the filter and carries no paging.
        if (data->size() == 0 && request.hasPagingCriteria()) {
            if (offsetGiven && !offsetZero) {
                setErrorMessagesToJson("the given offset could not find any element for empty resource", NOT_FOUND,
                                       response);
                return NOT_FOUND;
            }
            event = filterInPlace(data, request, paging);
        } else if (data->size() > 0) {
            event = filterInPlace(data, request, paging);
        }
    } catch (const Poco::Exception& e) {
        return failedResourceAnswer(e, response);
    }
    const Status outcome = pagingOutcome(event, response);
    if (outcome != OK) return outcome;
    constructArrayResponse(nullptr, data, paging, response, request);
    return OK;
}

// A failed element lookup is NOT_FOUND with only a log entry. Search and sortby are refused as
// BAD_REQUEST before any JSON is built.
template <class T>
Status JSONDataCache::queryCacheElement(const RequestBase& request, T& response) {
    const UrlPath& path = request.getUrlPath();
    const int level = getExpansionLevel(request);
    // An empty XObject is allocated for selectXObjectByUUID to fill at the request's expansion
    // level.
    Poco::SharedPtr<XObject> object = new XObject(nullptr);
    if (!selectXObjectByUUID(path.getService(), path.getResource(), path.getElement(), *object, level)) {
        DB_LOG_WARNING("Selection of Element \"/" + path.getService() + "/" + path.getResource() + "/" +
                       path.getElement() + "/\" failed.");
        return NOT_FOUND;
    }
    if (request.hasSearchCriteria()) {
        setErrorMessagesToJson("Search is not applicable on Element", BAD_REQUEST, response);
        return BAD_REQUEST;
    }
    if (request.hasSortbyCriteria()) {
        setErrorMessagesToJson("Sortby is not applicable on Element", BAD_REQUEST, response);
        return BAD_REQUEST;
    }
    Poco::JSON::Array::Ptr data = new Poco::JSON::Array;
    try {
        // The element is written as a one-entry array, so the same array filter as the list
        // answers can run over it. Filtering may leave it empty.
        if (!DBDataToJSONTransformator::transformXObjectsToJSONArray({object}, *data, level)) {
            throw Poco::Exception("invalid format of element-data.");
        }
        Poco::JSON::Array::Ptr filtered = new Poco::JSON::Array;
        QueryFilterJSON::filterJSONArrayByQuery(*data, request, *filtered);
        data = filtered;
    } catch (const Poco::Exception& e) {
        DB_LOG_ERROR(std::string("Failed to transform Element query to Response: ") + e.what());
        return INTERNAL;
    }
    // No paging object is ever sent for an element.
    constructArrayResponse(nullptr, data, nullptr, response, request);
    return OK;
}

void JSONDataCache::constructArrayResponse(const Poco::SharedPtr<Poco::JSON::Object>& base,
                                           const Poco::SharedPtr<Poco::JSON::Array>& data,
                                           const Poco::SharedPtr<Poco::JSON::Object>& paging, HttpResponse& response,
                                           const RequestBase&) {
    // A given base is changed in place: paging, OK status and data are set on it, and data
    // replaces any array the base already held.
    Poco::JSON::Object::Ptr envelope = base.isNull() ? Poco::JSON::Object::Ptr(new Poco::JSON::Object) : base;
    if (!paging.isNull()) envelope->set(Command::ResponseObject::FIELD_PAGING, paging);
    envelope->set(Command::StatusObject::FIELD_STATUS, Command::StatusObject::STATUS_OK);
    envelope->set(Command::ResponseObject::FIELD_DATA, data);
    response.setDataFromObject(envelope);
}

void JSONDataCache::constructArrayResponse(const Poco::SharedPtr<Poco::JSON::Object>&,
                                           const Poco::SharedPtr<Poco::JSON::Array>& data,
                                           const Poco::SharedPtr<Poco::JSON::Object>& paging,
                                           WebSocketResponseObject& response, const RequestBase&) {
    // The WebSocket form has no envelope: base is ignored, paging is set only when present, and
    // data becomes the frame data.
    if (!paging.isNull()) response.setPaging(paging);
    response.Command::ResponseObject::setData(data);
}

void JSONDataCache::constructObjectResponse(const Poco::SharedPtr<Poco::JSON::Object>& data, HttpResponse& response) {
    // HTTP object answers wrap data in an envelope with OK status; the WebSocket overload below
    // sends data directly.
    Poco::JSON::Object::Ptr envelope = new Poco::JSON::Object;
    envelope->set(Command::StatusObject::FIELD_STATUS, Command::StatusObject::STATUS_OK);
    envelope->set(Command::ResponseObject::FIELD_DATA, data);
    response.setDataFromObject(envelope);
}

void JSONDataCache::constructObjectResponse(const Poco::SharedPtr<Poco::JSON::Object>& data,
                                            WebSocketResponseObject& response) {
    response.Command::ResponseObject::setData(data);
}

// The HTTP error body carries ERROR status, a millisecond timestamp, the code and the message. The
// transport status is whatever the caller returns.
void JSONDataCache::setErrorMessagesToJson(const std::string& message, int code, HttpResponse& response) {
    Poco::JSON::Object::Ptr envelope = new Poco::JSON::Object;
    envelope->set(Command::StatusObject::FIELD_STATUS, Command::StatusObject::STATUS_ERROR);
    envelope->set(Command::ResponseObject::FIELD_TIMESTAMP,
                  static_cast<Poco::Int64>(Timestamp::createTimestamp().asMilliseconds()));
    envelope->set(Command::StatusObject::FIELD_ERROR_CODE, code);
    envelope->set(Command::StatusObject::FIELD_MESSAGE, message);
    response.setDataFromObject(envelope);
}

void JSONDataCache::setErrorMessagesToJson(const std::string& message, int code,
                                           WebSocketResponseObject& response) {
    // The code is cast back to an HTTP status for the WebSocket error frame.
    response.setError(static_cast<Status>(code), message);
}

// The templates are defined in this file, so the forms used elsewhere are instantiated here for
// both response types. queryCacheService is instantiated through getResponseData, which calls it.
template Status JSONDataCache::getResponseData<HttpResponse>(const RequestBase&, unsigned short,
                                                             const InitialCacheData&, HttpResponse&);
template Status JSONDataCache::getResponseData<WebSocketResponseObject>(const RequestBase&, unsigned short,
                                                                        const InitialCacheData&,
                                                                        WebSocketResponseObject&);
template Status JSONDataCache::queryCacheResource<HttpResponse>(const RequestBase&, HttpResponse&);
template Status JSONDataCache::queryCacheResource<WebSocketResponseObject>(const RequestBase&,
                                                                           WebSocketResponseObject&);
template Status JSONDataCache::queryCacheResourceWhole<HttpResponse>(const RequestBase&, HttpResponse&);
template Status JSONDataCache::queryCacheResourceWhole<WebSocketResponseObject>(const RequestBase&,
                                                                                WebSocketResponseObject&);
template Status JSONDataCache::queryCacheElement<HttpResponse>(const RequestBase&, HttpResponse&);
template Status JSONDataCache::queryCacheElement<WebSocketResponseObject>(const RequestBase&,
                                                                          WebSocketResponseObject&);

}  // namespace JSONDataCache
}  // namespace Nubo
