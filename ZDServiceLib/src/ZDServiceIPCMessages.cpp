/*
 * Holds the worker-side work of the inter-thread messages. The create and update messages turn the
 * shared JSON object into an `XObject`, write it through the cache, and on success tell the
 * registered subscription trigger. The delete message removes the object by UUID, and the id
 * lookup goes through the resource's element. Every failure path logs at error level and returns
 * the failure result the message was built with.
 */
#include "ZDService/ZDServiceIPCMessages.h"

#include <Poco/Dynamic/Var.h>

#include "ApplicationServices.h"
#include "JSONDataCache/DBData/UUID.h"
#include "JSONDataCache/DBData/XObject.h"
#include "Nubo/Command/HttpRequest.h"
#include "ZDLog.h"
#include "ZDService/SubscrTriggerZDService.h"
#include "ZDService/ZDServiceJSONDataCache.h"

namespace Nubo {
namespace ZDService {

using Command::HttpRequest;
using Mapping::OperationResult::Enum;

namespace {

// Tags the `updateXObject` writes of these messages as inter-thread input rather than a client
// request.
const auto IPC = DataLayer::JSONProcessingContext::InputIPC;

/// An object without element that carries the UUID of the JSON member "id"
/// when there is one. Throws when "id" is null or no UUID text; an empty
/// text is the empty UUID, for which an insert gives a new one.
DBData::XObject objectOf(const Poco::SharedPtr<Poco::JSON::Object>& json) {
    DBData::XObject object(nullptr);
    if (!json.isNull() && json->has("id")) {
        // A non-text "id" is first converted to text. If that text is no UUID, the exception
        // leaves `processDataWithReturn`, `runWork` logs it, and the sender gets false.
        object.setUUID(DBData::UUID(json->get("id").convert<std::string>()));
    }
    return object;
}

/// The trigger registered in the service locator; null when none is.
Poco::SharedPtr<SubscrTriggerZDService> trigger() {
    // The trigger is looked up at each notice, so one registered after the cache was built is
    // still found.
    return ApplicationServices::getService<SubscrTriggerZDService>();
}

}  // namespace

JSONObjectIPCMessage::JSONObjectIPCMessage(ZDServiceJSONDataCache* cache, const std::string& service,
                                           const std::string& resource, const Poco::SharedPtr<Poco::JSON::Object>& json,
                                           const Poco::SharedPtr<Poco::SynchronizedObject>& waitObject)
    : ZDDataWaitMessageBase<bool>(waitObject, false),
      m_cache(cache),
      m_service(service),
      m_resource(resource),
      m_json(json) {}

JSONObjectIPCMessage::~JSONObjectIPCMessage() = default;

bool CreateXObjectByIPCMessage::processDataWithReturn() {
    DBData::XObject object = objectOf(m_json);
    // The insert must come first, because `updateXObject` looks up the stored object by the UUID
    // the insert gave it.
    if (m_cache->createXObject(m_service, m_resource, object) != Mapping::OperationResult::ObjectCreated) {
        ZD_LOG(3, "createXObject failed to insert element for " + m_service + "/" + m_resource);
        return false;
    }
    // Only `ObjectUpdated` counts as success here, and `ObjectUnchanged` fails. When this step
    // fails, the object inserted above stays stored.
    if (m_cache->updateXObject(IPC, m_service, m_resource, object, m_json) != Mapping::OperationResult::ObjectUpdated) {
        ZD_LOG(3, "updateXObject failed to update element for " + m_service + "/" + m_resource);
        return false;
    }
    // The notice is sent only after both writes succeeded. When no trigger is registered, the
    // create still returns true.
    if (auto found = trigger()) found->changedResourceCollection(HttpRequest::POST, m_service, m_resource, m_json.get());
    return true;
}

bool UpdateXObjectByIPCMessage::processDataWithReturn() {
    DBData::XObject object = objectOf(m_json);
    const Enum result = m_cache->updateXObject(IPC, m_service, m_resource, object, m_json);
    switch (result) {
        case Mapping::OperationResult::ObjectUpdated:
            if (auto found = trigger()) {
                // The UUID in the notice comes from `object`, which `updateXObject` filled from
                // the stored object.
                found->changedElement(HttpRequest::POST, m_service, m_resource, object.getUUID(), m_json.get());
            }
            return true;
        case Mapping::OperationResult::ObjectUnchanged:
            // An update that changed nothing succeeds but sends no notice.
            return true;
        case Mapping::OperationResult::ErrorOnUpdate:
        case Mapping::OperationResult::ServiceErrorOnUpdate:
            ZD_LOG(3, "ErrorOnUpdate or ServiceErrorOnUpdate: UpdateXObject failed to update element for " +
                          m_service + "/" + m_resource);
            return false;
        default:
            // Any other result is logged without naming it and fails.
            ZD_LOG(3, "UpdateXObject failed to update element for " + m_service + "/" + m_resource);
            return false;
    }
}

DeleteXObjectByIPCMessage::DeleteXObjectByIPCMessage(ZDServiceJSONDataCache* cache, const std::string& service,
                                                     const std::string& resource, const std::string& uuid,
                                                     const Poco::SharedPtr<Poco::SynchronizedObject>& waitObject)
    : ZDDataWaitMessageBase<bool>(waitObject, false),
      m_cache(cache),
      m_service(service),
      m_resource(resource),
      m_uuid(uuid) {}

DeleteXObjectByIPCMessage::~DeleteXObjectByIPCMessage() = default;

bool DeleteXObjectByIPCMessage::processDataWithReturn() {
    // The delete uses only the UUID. Service and resource appear only in the log record and in the
    // notice.
    if (!m_cache->deleteXObject(m_uuid)) {
        ZD_LOG(3, "deleteXObject failed to delete element for " + m_service + "/" + m_resource);
        return false;
    }
    if (auto found = trigger()) {
        // The notice body holds only "id". It lives on this stack frame, so `changedElement` can
        // use it only during the call.
        Poco::JSON::Object gone;
        gone.set("id", m_uuid);
        found->changedElement(HttpRequest::DELETE, m_service, m_resource, m_uuid, &gone);
    }
    return true;
}

GetDBIdByUuidMessage::GetDBIdByUuidMessage(ZDServiceJSONDataCache* cache, const std::string& service,
                                           const std::string& resource, const std::string& element,
                                           const std::string& uuid,
                                           const Poco::SharedPtr<Poco::SynchronizedObject>& waitObject)
    : ZDDataWaitMessageBase<long>(waitObject, -1),
      m_cache(cache),
      m_service(service),
      m_resource(resource),
      m_element(element),
      m_uuid(uuid) {}

GetDBIdByUuidMessage::~GetDBIdByUuidMessage() = default;

long GetDBIdByUuidMessage::processDataWithReturn() {
    const Poco::SharedPtr<DBData::Element> element = m_cache->selectElement(m_service, m_resource);
    // The element name must match: asking for element "b" when the resource's element is "a" gives
    // -1.
    if (element.isNull() || element->getName() != m_element) {
        ZD_LOG(3, "Unable to select dbid for unknown element " + m_service + "." + m_resource + "." + m_element);
        return -1;
    }
    // The id comes back exactly as `getXObjectId` returns it.
    return element->getXObjectId(m_uuid);
}

}  // namespace ZDService
}  // namespace Nubo
