// Construction of the service database and its lookups in the schema tree.

#include <Poco/Exception.h>

#include "JSONDataCache/DBData/DBLog.h"
#include "JSONDataCache/JSONDataCache.h"
#include "SelectionMemo.h"

namespace Nubo {
namespace JSONDataCache {

using DBData::Element;
using DBData::Resource;
using DBData::Service;

// Each construction generates a new database UUID through a throwaway XObjectBase, so two
// instances never share one from this code.
JSONDataCache::JSONDataCache(ServiceMap& services) : m_services(services), m_selections(new SelectionMemo) {
    DBData::XObjectBase identity;
    identity.generateId();
    m_databaseUuid = identity.getId().get();
}

JSONDataCache::~JSONDataCache() = default;

// A null pointer stands for an unknown service, and the other lookups build on this.
Poco::SharedPtr<Service> JSONDataCache::selectService(const std::string& service) const {
    const auto found = m_services.find(service);
    return found == m_services.end() ? Poco::SharedPtr<Service>() : found->second;
}

// The Service is assigned into `out` only when found; otherwise `out` is untouched.
bool JSONDataCache::selectService(const std::string& service, Service& out) const {
    const Poco::SharedPtr<Service> found = selectService(service);
    if (found.isNull()) return false;
    out = *found;
    return true;
}

// Appends without clearing `out`. The result is false only when `out` is still empty afterwards.
bool JSONDataCache::selectServices(std::vector<Poco::SharedPtr<Service>>& out) const {
    for (const auto& entry : m_services) out.push_back(entry.second);
    return !out.empty();
}

Poco::SharedPtr<Resource> JSONDataCache::selectResource(const std::string& service,
                                                        const std::string& resource) const {
    const Poco::SharedPtr<Service> found = selectService(service);
    return found.isNull() ? Poco::SharedPtr<Resource>() : found->getResource(resource);
}

bool JSONDataCache::selectResource(const std::string& service, const std::string& resource, Resource& out) const {
    const Poco::SharedPtr<Resource> found = selectResource(service, resource);
    if (found.isNull()) return false;
    out = *found;
    return true;
}

// Appends to `out` like selectServices. An unknown service and a service without resources both
// give false.
bool JSONDataCache::selectResources(const std::string& service, std::vector<Poco::SharedPtr<Resource>>& out) const {
    const Poco::SharedPtr<Service> found = selectService(service);
    if (found.isNull()) return false;
    for (const auto& entry : found->getResources()) out.push_back(entry.second);
    return !out.empty();
}

// Service, resource and element are looked up in turn. A missing link at any step gives a null
// element.
Poco::SharedPtr<Element> JSONDataCache::selectElement(const std::string& service, const std::string& resource) const {
    const Poco::SharedPtr<Resource> found = selectResource(service, resource);
    return found.isNull() ? Poco::SharedPtr<Element>() : found->getElement();
}

// An unknown resource gives an empty name, which callers cannot tell apart from an empty element
// name.
std::string JSONDataCache::selectResourceElementName(const std::string& service, const std::string& resource) const {
    const Poco::SharedPtr<Element> element = selectElement(service, resource);
    return element.isNull() ? std::string() : element->getName();
}

// `ids` is overwritten. False covers both a missing element and an element with no objects.
bool JSONDataCache::selectXObjectIDsOfResource(const std::string& service, const std::string& resource,
                                               std::vector<long>& ids) const {
    const Poco::SharedPtr<Element> element = selectElement(service, resource);
    if (element.isNull()) return false;
    ids = element->getAllXObjectIds();
    return !ids.empty();
}

// `status` is set to false only when the element is missing and is otherwise left as the caller
// set it, so the caller must initialise it.
bool JSONDataCache::selectXObjectIDsOfResourceWithStatus(const std::string& service, const std::string& resource,
                                                         std::vector<long>& ids, bool& status) const {
    if (selectElement(service, resource).isNull()) status = false;
    return selectXObjectIDsOfResource(service, resource, ids);
}

InitialCacheData JSONDataCache::queryCacheInitial(unsigned int characteristic, const std::string& service,
                                                  const std::string& resource) const {
    InitialCacheData result;
    result.characteristic = characteristic;
    // Root levels need no lookup and keep null service, resource and element.
    if (characteristic == ROOT || characteristic == ROOT_ID) return result;
    result.service = selectService(service);
    if (result.service.isNull()) {
        DB_LOG_WARNING("Selection of Service \"/" + service + "\" failed.");
        result.characteristic = INVALID;
        return result;
    }
    // Service levels stop after the service; resource levels also need the resource and its
    // element. Any other characteristic becomes INVALID.
    switch (characteristic) {
    case SERVICE:
    case SERVICE_ID:
    case SERVICE_SPEC: return result;
    case RESOURCE:
    case RESOURCE_ID:
    case RESOURCE_SPEC:
    case ELEMENT:
        result.resource = result.service->getResource(resource);
        // A resource without an element counts as a failed selection.
        if (result.resource.isNull() || result.resource->getElement().isNull()) {
            DB_LOG_WARNING("Selection of Resource \"/" + service + "/" + resource + "/\" failed.");
            result.characteristic = INVALID;
            return result;
        }
        result.element = result.resource->getElement();
        return result;
    default:
        DB_LOG_WARNING("queryCacheInitial unsupported characteristic: " + std::to_string(characteristic));
        result.characteristic = INVALID;
        return result;
    }
}

bool JSONDataCache::existsObjectWithId(long id) const {
    if (m_objects.exists(id)) {
        DB_LOG_TRACE("XObject ID " + std::to_string(id) + " found in XObject Cache");
        return true;
    }
    DB_LOG_DEBUG("XObject ID " + std::to_string(id) + " NOT found in XObject Cache");
    return false;
}

bool JSONDataCache::updateServiceUUID(const std::string& service, const std::string& uuid) {
    // The guard lives until the function returns, so it spans every exit, including the early
    // false returns.
    const KeptAnswers::Change change(*m_kept);
    const auto found = m_services.find(service);
    if (found == m_services.end()) return false;
    try {
        // A null service raises NullPointerException so that it shares the catch, the log line and
        // the false result with any Poco exception from parsing or setting the UUID.
        if (found->second.isNull()) throw Poco::NullPointerException();
        const DBData::UUID parsed(uuid);
        found->second->setUUID(parsed);
        return true;
    } catch (const Poco::Exception& e) {
        DB_LOG_ERROR("Failed to updateServiceUUID " + uuid + ": " + e.displayText());
        return false;
    }
}

}  // namespace JSONDataCache
}  // namespace Nubo
