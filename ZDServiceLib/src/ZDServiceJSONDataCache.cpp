/*
 * Carries object writes and UUID look-ups from other threads to the worker behind `m_sync`, and
 * runs the matching cache operations when called directly. Each IPC method wraps its arguments in
 * a message with a fresh wait object and passes it to `handOver`. That call blocks the caller
 * until the worker has a result, and falls back to false or -1 when the message was refused, the
 * wait failed or an exception was thrown. The direct methods insert an object, or reload the
 * stored object by its UUID before applying JSON values to it. `m_handOverTesting` lets tests
 * change the collection wait and add a step before the result is read.
 */
#include "ZDService/ZDServiceJSONDataCache.h"

#include <Poco/AutoPtr.h>

#include "Nubo/Util/WorkerCall.h"
#include "ZDLog.h"
#include "ZDService/ZDServiceIPCMessages.h"

namespace Nubo {
namespace ZDService {

using Mapping::OperationResult::Enum;

namespace {

/// The refusal warning of the three writes; the look-up has its own.
const char* const WRITE_REFUSED = " Could not enqueue mesasge!";
const char* const LOOKUP_REFUSED = " Could not enqueue message!";

/// Queues the message, waits until the worker is done with it and returns
/// its result; `initial` when the queue refused it or the wait failed. The
/// sender holds its own reference, so the result can be read however late
/// the sender wakes.
template <class T>
T handOver(Util::MessageSync& sync, ZDDataWaitMessageBase<T>* created, T initial, const std::string& operation,
           const char* refusal, const ZDServiceJSONDataCache::HandOverTesting& testing) {
    // Starting from `initial` means a refused message, a failed wait and a caught exception all
    // return the same fallback value.
    T result = initial;
    // The AutoPtr adopts the freshly created message, so this function's reference is released on
    // every return path, including after an exception.
    Poco::AutoPtr<ZDDataWaitMessageBase<T>> message(created);
    // Set while the message is still private to this thread, before the worker can see it.
    message->setCollectionWait(testing.collectionWait);
    try {
        if (Util::sendAndWait(sync, message, Util::MESSAGE_PRIO_DEFAULT, operation, refusal)) {
            // Runs after the wake-up and before the result is read, so a test can delay the
            // collection past the worker's wait.
            if (testing.beforeCollection) testing.beforeCollection();
            message->getResult(result);
        }
    } catch (...) {
        // The exception is logged and swallowed, and the caller gets `initial`, for example false
        // from `createXObjectByIPC`.
        ZD_LOG(3, operation + " Exception while waiting for message!");
    }
    return result;
}

// Each call gets its own wait object, so no two pending messages share one and one sender cannot
// be woken by another's result.
Poco::SharedPtr<Poco::SynchronizedObject> newWaitObject() { return new Poco::SynchronizedObject; }

}  // namespace

ZDServiceJSONDataCache::ZDServiceJSONDataCache(std::map<std::string, Poco::SharedPtr<DBData::Service>>& services,
                                               Mapping::IServiceDataHandler* handler, Util::MessageSync& sync)
    : MappingServiceJSONDataCache(services, handler), m_sync(sync) {}

ZDServiceJSONDataCache::~ZDServiceJSONDataCache() = default;

bool ZDServiceJSONDataCache::createXObjectByIPC(const std::string& service, const std::string& resource,
                                                Poco::SharedPtr<Poco::JSON::Object> json) {
    // A false result covers a real failure on the worker as well as a refused or failed hand-over.
    return handOver<bool>(m_sync, new CreateXObjectByIPCMessage(this, service, resource, json, newWaitObject()),
                          false, "createXObjectByIPC", WRITE_REFUSED, m_handOverTesting);
}

bool ZDServiceJSONDataCache::updateXObjectByIPC(const std::string& service, const std::string& resource,
                                                Poco::SharedPtr<Poco::JSON::Object> json) {
    return handOver<bool>(m_sync, new UpdateXObjectByIPCMessage(this, service, resource, json, newWaitObject()),
                          false, "updateXObjectByIPC", WRITE_REFUSED, m_handOverTesting);
}

bool ZDServiceJSONDataCache::deleteXObjectByIPC(const std::string& service, const std::string& resource,
                                                const std::string& uuid) {
    return handOver<bool>(m_sync, new DeleteXObjectByIPCMessage(this, service, resource, uuid, newWaitObject()),
                          false, "deleteXObjectByIPC", WRITE_REFUSED, m_handOverTesting);
}

long ZDServiceJSONDataCache::getDBIdByUuid(const std::string& service, const std::string& resource,
                                           const std::string& element, const std::string& uuid) {
    // -1 comes back both when no id is found and when the hand-over fails; the caller cannot tell
    // these apart.
    return handOver<long>(m_sync,
                          new GetDBIdByUuidMessage(this, service, resource, element, uuid, newWaitObject()), -1L,
                          "getDBIdByUuid", LOOKUP_REFUSED, m_handOverTesting);
}

Enum ZDServiceJSONDataCache::createXObject(const std::string& service, const std::string& resource,
                                           DBData::XObject& object) {
    // A successful insert reports ObjectCreated; a failed one is logged with service and resource
    // and reported as ErrorOnUpdate.
    if (JSONDataCache::JSONDataCache::insertXObject(service, resource, object)) {
        return Mapping::OperationResult::ObjectCreated;
    }
    ZD_LOG(3, "Failed to insert XObject for resource " + service + "/" + resource);
    return Mapping::OperationResult::ErrorOnUpdate;
}

bool ZDServiceJSONDataCache::selectStored(const std::string& service, const std::string& resource,
                                          DBData::XObject& object, const char* kind) {
    // The UUID is copied before `object` is handed to the select to be filled, so the log names
    // the UUID that was asked for.
    const std::string uuid = object.getUUID();
    if (selectXObjectByUUID(service, resource, uuid, object, 0)) return true;
    ZD_LOG(3, std::string("Failed to update (") + kind + ") XObject " + service + "/" + resource + "/" + uuid);
    return false;
}

Enum ZDServiceJSONDataCache::updateXObject(ProcessingContext context, const std::string& service,
                                           const std::string& resource, DBData::XObject& object,
                                           Poco::SharedPtr<Poco::JSON::Object> values) {
    // The stored state is loaded into `object` first, so the values are applied on top of it; a
    // missing object gives ErrorOnUpdate and the values are never processed.
    if (!selectStored(service, resource, object, "internal")) return Mapping::OperationResult::ErrorOnUpdate;
    return processJSONValues(context, service, resource, object, values.get());
}

Enum ZDServiceJSONDataCache::updateXObjectWithPOSTRequestProcessingData(ProcessingContext context,
                                                                        const std::string& service,
                                                                        const std::string& resource,
                                                                        DBData::XObject& object,
                                                                        DataLayer::JSONProcessingData& data) {
    // Same order as `updateXObject`, with the request's processing data in place of a plain JSON
    // object and "external" in the log.
    if (!selectStored(service, resource, object, "external")) return Mapping::OperationResult::ErrorOnUpdate;
    return processJSONValues(context, service, resource, object, data);
}

}  // namespace ZDService
}  // namespace Nubo
