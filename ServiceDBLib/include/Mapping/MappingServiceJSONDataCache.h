#pragma once
// The service database as a NuBo service's request handler sees it: reads,
// client writes handed to the application's data handler, the application's
// own writes, and the POST and DELETE requests.

#include <string>
#include <utility>
#include <vector>

#include <Poco/Dynamic/Var.h>
#include <Poco/JSON/Object.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/SharedPtr.h>

#include "DataLayer/JSONInputProcessor.h"
#include "JSONDataCache/DBData/Endpoint.h"
#include "JSONDataCache/JSONDataCache.h"
#include "Mapping/IServiceDataHandler.h"
#include "Mapping/OperationResult.h"
#include "Nubo/Command/HttpRequest.h"
#include "Nubo/Command/HttpResponse.h"

namespace Nubo {
namespace Mapping {

/// Every operation runs on the library's worker thread; the class has no
/// lock of its own. The data handler is not owned and may be null: reads
/// work, client writes are then answered 500 "DataHandler is missing".
class MappingServiceJSONDataCache : public JSONDataCache::JSONDataCache, public DataLayer::JSONInputProcessor {
public:
    using HTTPStatus = Poco::Net::HTTPResponse::HTTPStatus;
    using XObjectList = std::vector<Poco::SharedPtr<DBData::XObject>>;
    using ValueCriteria = std::vector<std::pair<std::string, Poco::Dynamic::Var>>;
    using ProcessingContext = DataLayer::JSONProcessingContext::Enum;

    /// The body of a successful POST or DELETE.
    static const std::string SUCCESS_BODY;

    MappingServiceJSONDataCache(ServiceMap& services, IServiceDataHandler* handler);
    ~MappingServiceJSONDataCache() override;

    using JSONDataCache::JSONDataCache::queryCache;
    using JSONDataCache::JSONDataCache::selectXObject;
    using JSONDataCache::JSONDataCache::insertXObject;

    // Reads.

    /// GET and HEAD: 400 for an invalid path, 404/403 from the resource's
    /// endpoints for a resource path, otherwise the store's answer for the
    /// port the request arrived on.
    virtual HTTPStatus queryCache(const Command::HttpRequest& request, Command::HttpResponse& response);
    bool getResourceEndpoints(const std::string& service, const std::string& resource,
                              DBData::Endpoint::List& out) const;
    bool getElementEndpoints(const std::string& service, const std::string& resource,
                             DBData::Endpoint::List& out) const;
    bool queryCacheEndpoints(const std::string& service, const std::string& resource, DBData::Endpoint::List& out,
                             const std::string& elementId) const;
    OperationResult::Enum selectXObjectWithConstraints(const std::string& service, const std::string& resource,
                                                       long dbId, DBData::XObject& out);
    OperationResult::Enum selectXObjectWithoutConstraints(const std::string& service, const std::string& resource,
                                                          long dbId, DBData::XObject& out);
    OperationResult::Enum selectXObject(long dbId, DBData::XObject& out);
    bool getXObjectsWithAttributesOfValues(const std::string& service, const std::string& resource, XObjectList& out,
                                           const ValueCriteria& values = ValueCriteria());
    /// 0 no such resource, 1 no objects, 2 a selection failed (`out` holds
    /// those before it), 3 all objects in `out`.
    unsigned getXObjectsListWithStatus(const std::string& service, const std::string& resource, XObjectList& out,
                                       const ValueCriteria& values = ValueCriteria());
    /// "/<service>/<resource>/<uuid>".
    static std::string getLocation(const std::string& service, const std::string& resource, const std::string& uuid);
    Poco::SharedPtr<DBData::XObject> resolveObjectReferenceByDbId(const long& dbId) override;

    // Writes (the processing contexts of the JSON input).

    OperationResult::Enum processAttributeValues(ProcessingContext context, const std::string& service,
                                                 const std::string& resource, DBData::XObject& object,
                                                 Poco::SharedPtr<DataLayer::JSONExtractionMap_t> values) override;
    OperationResult::Enum processAttributeValues(ProcessingContext context, const std::string& service,
                                                 const std::string& resource, DBData::XObject& object,
                                                 DataLayer::JSONProcessingData& data) override;
    OperationResult::Enum processAttributeValuesInputUserToMapper(ProcessingContext context,
                                                                  const std::string& service,
                                                                  const std::string& resource,
                                                                  DBData::XObject& object,
                                                                  DataLayer::JSONProcessingData& data);
    OperationResult::Enum processAttributeValuesInputUserToDB(ProcessingContext context, const std::string& service,
                                                              const std::string& resource, DBData::XObject& object,
                                                              DataLayer::JSONProcessingData& data);
    OperationResult::Enum processAttributeValuesInputIPC(ProcessingContext context, const std::string& service,
                                                         const std::string& resource, DBData::XObject& object,
                                                         DataLayer::JSONProcessingData& data);
    static ProcessingData convertProcessingData(const DataLayer::JSONProcessingData& data, const long& dbId);
    OperationResult::Enum writeValuesToDB(const std::string& service, const std::string& resource,
                                          const std::string& uuid,
                                          Poco::SharedPtr<DataLayer::JSONExtractionMap_t> values);
    bool storePostedObjectRefs(const std::string& service, const std::string& resource, DBData::XObject& object,
                               DataLayer::JSONProcessingData& data);
    OperationResult::Enum updateCacheXObjectWithJSON(ProcessingContext context, const std::string& service,
                                                     const std::string& resource, DBData::XObject& object,
                                                     Poco::SharedPtr<Poco::JSON::Object> json);
    /// Inserts the object and fills it from the JSON object; an object whose
    /// filling failed is removed again and 0 returned.
    OperationResult::Enum insertCacheXObjectWithJSON(ProcessingContext context, const std::string& service,
                                                     const std::string& resource, DBData::XObject& object,
                                                     const Poco::JSON::Object& json);
    OperationResult::Enum insertXObject(const std::string& service, const std::string& resource,
                                        DBData::XObject& object);

    // POST and DELETE requests.

    virtual HTTPStatus updatePOSTCache(const Command::HttpRequest& request, Command::HttpResponse& response);
    virtual HTTPStatus updateDELETECache(const Command::HttpRequest& request, Command::HttpResponse& response);
    /// Checks and then applies the body to every object of the list; on a
    /// failure of the apply phase the list ends with the failed object.
    HTTPStatus updatePOSTCacheBatch(const std::string& service, const std::string& resource,
                                    const Poco::SharedPtr<Poco::JSON::Object>& body, XObjectList& objects);
    HTTPStatus updateDELETECacheInternal(const std::string& service, const std::string& resource,
                                         const std::string& uuid, const std::vector<std::string>& attributeNames);

    IServiceDataHandler* getDataHandler() const { return m_handler; }

private:
    HTTPStatus postOnResource(const Command::HttpRequest& request, Command::HttpResponse& response,
                              const std::string& service, const std::string& resource,
                              const Poco::SharedPtr<Poco::JSON::Object>& body);
    HTTPStatus postOnSelection(const Command::HttpRequest& request, Command::HttpResponse& response,
                               const std::string& service, const std::string& resource,
                               const Poco::SharedPtr<Poco::JSON::Object>& body);
    HTTPStatus deleteOnResource(const Command::HttpRequest& request, Command::HttpResponse& response,
                                const std::string& service, const std::string& resource);
    HTTPStatus deleteOnElement(const Command::HttpRequest& request, Command::HttpResponse& response,
                               const std::string& service, const std::string& resource,
                               const std::string& uuid);
    /// Sets the 500 answer of a client write without data handler.
    HTTPStatus refuseWithoutHandler(Command::HttpResponse& response) const;

    IServiceDataHandler* m_handler;
};

}  // namespace Mapping
}  // namespace Nubo
