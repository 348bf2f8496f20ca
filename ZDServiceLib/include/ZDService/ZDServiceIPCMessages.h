#pragma once
// The messages with which an application thread has the worker create,
// update or delete an object of the service database, or look up an
// object's database id.

#include <string>

#include <Poco/JSON/Object.h>
#include <Poco/SharedPtr.h>
#include <Poco/SynchronizedObject.h>

#include "ZDService/ZDDataWaitMessageBase.h"

namespace Nubo {
namespace ZDService {

class ZDServiceJSONDataCache;

/// Each message keeps copies of the names and texts it is given and shares
/// the JSON object, so it never depends on the sender's stack frame: a sender
/// whose wait ends by an exception may leave its message queued. The cache is
/// not owned; it must outlive the worker's run of the message.

/// The part the create and update messages share: the resource and the
/// JSON object ("id": the object's UUID text, the other members its values).
class JSONObjectIPCMessage : public ZDDataWaitMessageBase<bool> {
public:
    JSONObjectIPCMessage(ZDServiceJSONDataCache* cache, const std::string& service, const std::string& resource,
                         const Poco::SharedPtr<Poco::JSON::Object>& json,
                         const Poco::SharedPtr<Poco::SynchronizedObject>& waitObject);

protected:
    ~JSONObjectIPCMessage() override;

    ZDServiceJSONDataCache* m_cache;
    std::string m_service;
    std::string m_resource;
    Poco::SharedPtr<Poco::JSON::Object> m_json;
};

/// Inserts the object the JSON object describes (a new UUID without "id")
/// and writes its values. False on any failure (the object then stays
/// inserted when only the value write failed).
class CreateXObjectByIPCMessage : public JSONObjectIPCMessage {
public:
    using JSONObjectIPCMessage::JSONObjectIPCMessage;
    bool processDataWithReturn() override;

protected:
    ~CreateXObjectByIPCMessage() override = default;
};

/// Writes the values of the JSON object into the stored object of its "id".
/// True when the object changed or nothing would change.
class UpdateXObjectByIPCMessage : public JSONObjectIPCMessage {
public:
    using JSONObjectIPCMessage::JSONObjectIPCMessage;
    bool processDataWithReturn() override;

protected:
    ~UpdateXObjectByIPCMessage() override = default;
};

/// Removes the stored object of that UUID; true when one was removed.
class DeleteXObjectByIPCMessage : public ZDDataWaitMessageBase<bool> {
public:
    DeleteXObjectByIPCMessage(ZDServiceJSONDataCache* cache, const std::string& service, const std::string& resource,
                              const std::string& uuid, const Poco::SharedPtr<Poco::SynchronizedObject>& waitObject);
    bool processDataWithReturn() override;

protected:
    ~DeleteXObjectByIPCMessage() override;

private:
    ZDServiceJSONDataCache* m_cache;
    std::string m_service;
    std::string m_resource;
    std::string m_uuid;
};

/// The database id of the element's object of that UUID; -1 when the
/// resource has no element of that name or the element no such object.
class GetDBIdByUuidMessage : public ZDDataWaitMessageBase<long> {
public:
    GetDBIdByUuidMessage(ZDServiceJSONDataCache* cache, const std::string& service, const std::string& resource,
                         const std::string& element, const std::string& uuid,
                         const Poco::SharedPtr<Poco::SynchronizedObject>& waitObject);
    long processDataWithReturn() override;

protected:
    ~GetDBIdByUuidMessage() override;

private:
    ZDServiceJSONDataCache* m_cache;
    std::string m_service;
    std::string m_resource;
    std::string m_element;
    std::string m_uuid;
};

}  // namespace ZDService
}  // namespace Nubo
