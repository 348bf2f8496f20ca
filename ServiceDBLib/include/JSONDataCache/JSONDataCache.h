#pragma once
// The in-memory service database: the schema tree of the served services,
// every object of their resources, and the attribute indexes kept in step
// with the stored values.
//
// Object references
// -----------------
// A stored object reference (attribute type ObjectRef, alone or as element
// of an array) is the canonical lower-case UUID text of the object it
// names, whatever form it arrived in (element path text, `Poco::URI`, JSON
// object with "uri", database object). The index of a reference attribute
// therefore finds objects by that text. Every read path of the database
// accepts this form beside the expanded ones:
//  - comparing values (`Nubo::compare`) orders references by the UUID of
//    the object they name, so a stored UUID text equals an element path of
//    the same object;
//  - the conversion to typed data objects (`NuboDataConverter`) turns a
//    stored UUID text into a reference object that carries that UUID (id -1,
//    no name, no URI);
//  - expanding a reference to its object is a lookup of that UUID in the
//    object cache (`getObjectCache().get(text)`).

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <Poco/Dynamic/Var.h>
#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/SharedPtr.h>
#include <Poco/UUID.h>

#include "JSONDataCache/DBData/Service.h"
#include "JSONDataCache/DBData/XObjectCache.h"
#include "KeptAnswers.h"
#include "Nubo/Command/Query/Paging.h"

namespace Nubo {
namespace Command {
class HttpResponse;
class RequestBase;
class WebSocketResponseObject;
}  // namespace Command

namespace JSONDataCache {

class SelectionMemo;

/// The deepest expansion a request may ask for; deeper levels are cut to it.
const int MAX_EXPANSION_LEVEL = 3;

/// Kinds of URL paths, numbered as the request model numbers them.
enum Characteristic : unsigned int {
    INVALID = 0,
    ROOT = 1,
    ROOT_ID = 2,
    SERVICE = 3,
    SERVICE_ID = 4,
    SERVICE_SPEC = 5,
    SERVICE_ACCESSRIGHTS = 6,
    RESOURCE = 7,
    RESOURCE_ID = 8,
    RESOURCE_SPEC = 9,
    ELEMENT = 0xFFFFFFF,
};

/// What a URL path resolves to; characteristic INVALID when it failed.
struct InitialCacheData {
    unsigned int characteristic = INVALID;
    Poco::SharedPtr<DBData::Service> service;
    Poco::SharedPtr<DBData::Resource> resource;
    Poco::SharedPtr<DBData::Element> element;
};

/// All operations run on the library's single worker thread; only the
/// object cache and the indexes lock themselves.
class JSONDataCache {
public:
    using ServiceMap = std::map<std::string, Poco::SharedPtr<DBData::Service>>;

    /// Keeps a reference to `services`, which must outlive the database.
    explicit JSONDataCache(ServiceMap& services);
    virtual ~JSONDataCache();
    JSONDataCache(const JSONDataCache&) = delete;
    JSONDataCache& operator=(const JSONDataCache&) = delete;

    /// The random UUID of this database, fixed for its life.
    const Poco::UUID& getDatabaseUUID() const { return m_databaseUuid; }
    DBData::XObjectCache& getObjectCache() { return m_objects; }
    const DBData::XObjectCache& getObjectCache() const { return m_objects; }
    /// The answers kept from this database. Each write operation below counts
    /// as a change of it; whoever changes the database otherwise does so in
    /// a worker message that is no read, or notes the change itself.
    const std::shared_ptr<KeptAnswers>& keptAnswers() const { return m_kept; }

    Poco::SharedPtr<DBData::Service> selectService(const std::string& service) const;
    /// Copies the service into `out`; false and `out` untouched when unknown.
    bool selectService(const std::string& service, DBData::Service& out) const;
    /// Appends every service in name order; true when `out` is not empty.
    bool selectServices(std::vector<Poco::SharedPtr<DBData::Service>>& out) const;
    Poco::SharedPtr<DBData::Resource> selectResource(const std::string& service, const std::string& resource) const;
    bool selectResource(const std::string& service, const std::string& resource, DBData::Resource& out) const;
    /// Appends the service's resources; false and `out` untouched when the
    /// service is unknown.
    bool selectResources(const std::string& service, std::vector<Poco::SharedPtr<DBData::Resource>>& out) const;
    Poco::SharedPtr<DBData::Element> selectElement(const std::string& service, const std::string& resource) const;
    std::string selectResourceElementName(const std::string& service, const std::string& resource) const;
    /// Replaces `ids` by the element's object ids in UUID order; false and
    /// `ids` untouched when there is no element.
    bool selectXObjectIDsOfResource(const std::string& service, const std::string& resource,
                                    std::vector<long>& ids) const;
    /// As above; `status` becomes false when the element is unknown.
    bool selectXObjectIDsOfResourceWithStatus(const std::string& service, const std::string& resource,
                                              std::vector<long>& ids, bool& status) const;
    /// Resolves the service (and resource and element) a path of that kind
    /// names.
    InitialCacheData queryCacheInitial(unsigned int characteristic, const std::string& service,
                                       const std::string& resource) const;
    bool existsObjectWithId(long id) const;
    /// Gives the service the identifier the registry assigned.
    virtual bool updateServiceUUID(const std::string& service, const std::string& uuid);

    /// Creates an object of the resource's element with a new id, the given
    /// UUID (or a random one when it is empty) and one value per attribute;
    /// on success `object` is the new object.
    bool insertXObject(const std::string& service, const std::string& resource, DBData::XObject& object);
    /// As above from a UUID text (random when it is none); on success `uuid`
    /// and `dbId` receive the object's identity.
    bool insertXObject(const std::string& service, const std::string& resource, std::string& uuid, long& dbId);
    bool insertXObject(const std::string& service, const std::string& resource, std::string& uuid);
    /// Writes one value (by object id and value id) into the stored object
    /// and its index; an empty value removes it when `allowRemove`.
    bool updateCacheAttributeValueById(DBData::AttributeValue& value, bool allowRemove);
    /// The same for an array value; null items are dropped, and the list of
    /// `value` is left holding the converted items.
    bool updateCacheArrayAttributeValueById(const DBData::AttributeValue& value, bool allowRemove);
    /// Removes the object, its index entries and its identity.
    bool deleteXObject(const std::string& uuid);
    /// Removes the service and every object of its resources.
    bool deleteAllServicesWithName(const std::string& service);

    // Query selection. Selected objects are copies; their object references
    // are expanded to the level asked for (below 0: default attributes only).

    /// 1 when $expand names properties, else the request's level, cut to
    /// `MAX_EXPANSION_LEVEL`.
    static int getExpansionLevel(const Command::RequestBase& request);
    /// The objects of a resource path that the request's free text and
    /// attribute searches select, in id order; false (and `out` untouched)
    /// for a path of another kind or an unknown resource.
    bool selectXObjectsByRequest(const Command::RequestBase& request,
                                 std::vector<Poco::SharedPtr<DBData::XObject>>& out);
    /// Ids of the objects whose attributes hold exactly these values.
    using ValueCriteria = std::vector<std::pair<std::string, Poco::Dynamic::Var>>;
    bool selectXObjectIDsWithAttributesOfValues(const std::string& service, const std::string& resource,
                                                std::vector<long>& ids, const ValueCriteria& criteria);
    bool selectXObjectsFromElement(const DBData::Element& element, std::vector<Poco::SharedPtr<DBData::XObject>>& out,
                                   int level);
    Poco::SharedPtr<DBData::XObject> selectXObject(long dbId, int level);
    Poco::SharedPtr<DBData::XObject> selectXObject(const std::string& uuid, int level);
    Poco::SharedPtr<DBData::XObject> selectXObject(const std::string& service, const std::string& resource,
                                                   const std::string& uuid, int level);
    bool selectXObjectByID(long dbId, DBData::XObject& out, int level, bool unused = false);
    bool selectXObjectByUUID(const std::string& service, const std::string& resource, const std::string& uuid,
                             DBData::XObject& out, int level);
    /// Expands one copy in place: values cleared below level 0, references
    /// replaced by their objects one level down (an object already on the
    /// path of the expansion only by its default attributes), dangling
    /// references removed from the store.
    void selectValues(DBData::XObject& object, int level);

    // Query answers. Each returns the HTTP status and fills the response;
    // `port` is the port the request arrived on (0: every port).

    virtual Poco::Net::HTTPResponse::HTTPStatus queryCache(const Command::RequestBase& request,
                                                           Command::HttpResponse& response, unsigned short port);
    virtual Poco::Net::HTTPResponse::HTTPStatus queryCache(const Command::RequestBase& request,
                                                           Command::WebSocketResponseObject& response,
                                                           unsigned short port);
    virtual Poco::Net::HTTPResponse::HTTPStatus queryCacheRoot(const Command::RequestBase& request,
                                                               Command::WebSocketResponseObject& response,
                                                               unsigned short port);
    virtual Poco::Net::HTTPResponse::HTTPStatus queryCacheRoot(const Command::RequestBase& request,
                                                               Command::HttpResponse& response, unsigned short port);
    template <class T>
    Poco::Net::HTTPResponse::HTTPStatus getResponseData(const Command::RequestBase& request, unsigned short port,
                                                        const InitialCacheData& resolved, T& response);
    /// The objects of a resource, answered from its page alone
    /// (`selectPage`); when the page cannot be told apart from the whole, as
    /// `queryCacheResourceWhole`, with the same answer.
    template <class T>
    Poco::Net::HTTPResponse::HTTPStatus queryCacheResource(const Command::RequestBase& request, T& response);
    /// The objects of a resource, answered from every selected object: each
    /// is copied, expanded and written as JSON before the query filter
    /// searches, sorts and pages them.
    template <class T>
    Poco::Net::HTTPResponse::HTTPStatus queryCacheResourceWhole(const Command::RequestBase& request, T& response);
    /// For a resource request: the expanded copies of the objects on the
    /// page that the request's search, order and paging give, in page order,
    /// with the "paging" object (null when nothing is paged) and the offset
    /// verdict. Only the page's objects are copied and expanded. The
    /// selection, the order and the paging are computed from the stored
    /// values of the selected objects: the members the search and the sort
    /// read, each as the JSON form of the object has it (a reference or an
    /// array is built for that member alone). False, with nothing selected,
    /// when the page cannot be told apart from the whole: nothing selected
    /// (the whole answer has its own rules then), an id the object cache does
    /// not hold, an object without values (which makes the whole answer
    /// fail), or an object whose values are not where its element's
    /// attributes put them or whose stored "id" is not its UUID text.
    bool selectPage(const Command::RequestBase& request, std::vector<Poco::SharedPtr<DBData::XObject>>& page,
                    Poco::SharedPtr<Poco::JSON::Object>& paging, Command::Paging::EventId& event);
    template <class T>
    Poco::Net::HTTPResponse::HTTPStatus queryCacheElement(const Command::RequestBase& request, T& response);

    static void constructArrayResponse(const Poco::SharedPtr<Poco::JSON::Object>& base,
                                       const Poco::SharedPtr<Poco::JSON::Array>& data,
                                       const Poco::SharedPtr<Poco::JSON::Object>& paging,
                                       Command::HttpResponse& response, const Command::RequestBase& request);
    static void constructArrayResponse(const Poco::SharedPtr<Poco::JSON::Object>& base,
                                       const Poco::SharedPtr<Poco::JSON::Array>& data,
                                       const Poco::SharedPtr<Poco::JSON::Object>& paging,
                                       Command::WebSocketResponseObject& response,
                                       const Command::RequestBase& request);
    static void constructObjectResponse(const Poco::SharedPtr<Poco::JSON::Object>& data,
                                        Command::HttpResponse& response);
    static void constructObjectResponse(const Poco::SharedPtr<Poco::JSON::Object>& data,
                                        Command::WebSocketResponseObject& response);
    static void setErrorMessagesToJson(const std::string& message, int code, Command::HttpResponse& response);
    static void setErrorMessagesToJson(const std::string& message, int code,
                                       Command::WebSocketResponseObject& response);

private:
    /// `selectValues` with the UUIDs of the objects being expanded above.
    void expandValues(DBData::XObject& object, int level, std::vector<std::string>& path);
    /// One value of `expandValues`.
    void expandValue(const DBData::XObject& object, DBData::AttributeValue& value, int level,
                     std::vector<std::string>& path);
    /// The ids of the objects that the request's free text and attribute
    /// searches find in the element's indexes, ascending; false (and `ids`
    /// untouched) when the request has neither, so that every object of the
    /// element is selected.
    bool searchIndexes(const Command::RequestBase& request, const DBData::Element& element,
                       std::vector<long>& ids) const;

    /// The member that a reference or an array value gives the JSON form of
    /// `object` expanded to `level` (0 or more), built for that member alone:
    /// its references expanded as the object's own expansion does it
    /// (dangling ones removed from the store). Null when the JSON form has
    /// no such member; otherwise `scratch`, which holds it.
    const Poco::Dynamic::Var* memberOf(const DBData::XObject& object, const DBData::AttributeValue& value, int level,
                                       Poco::Dynamic::Var& scratch);
    /// The objects of the element that the request's search selects, in the
    /// order of its sort, as `queryCacheResourceWhole` has them before
    /// paging; false as `selectPage`.
    bool selectOrdered(const Command::RequestBase& request, const DBData::Element& element, int level,
                       std::vector<Poco::SharedPtr<DBData::XObject>>& ordered);

    Poco::SharedPtr<DBData::XObject> selectExpanded(const std::string& uuid, int level,
                                                    std::vector<std::string>& path);
    template <class T>
    Poco::Net::HTTPResponse::HTTPStatus queryCacheService(const Command::RequestBase& request,
                                                          const DBData::Service& service, T& response);

    /// The stored object a value belongs to and the stored value it names;
    /// false when the value cannot be written there.
    bool findStored(const DBData::AttributeValue& value, Poco::SharedPtr<DBData::XObject>& object,
                    Poco::SharedPtr<DBData::AttributeValue>& stored) const;
    /// Writes `form` (or removes the value when `form` is empty) in the
    /// cache and the index.
    bool writeStored(const DBData::XObject& object, const DBData::AttributeValue& stored,
                     const Poco::Dynamic::Var& form);

    DBData::XObjectCache m_objects;
    ServiceMap& m_services;
    Poco::UUID m_databaseUuid;
    std::shared_ptr<KeptAnswers> m_kept = std::make_shared<KeptAnswers>();
    /// What `selectOrdered` gave recent requests, while the object cache is
    /// unchanged.
    std::unique_ptr<SelectionMemo> m_selections;
};

}  // namespace JSONDataCache
}  // namespace Nubo
