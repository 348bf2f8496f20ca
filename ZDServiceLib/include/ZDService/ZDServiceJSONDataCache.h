#pragma once
// The service database as the application sees it: the mapping data cache
// (queries, client writes handed to the data handler) plus the operations
// with which application threads write their own objects through the
// library's worker thread.

#include <functional>
#include <map>
#include <string>

#include <Poco/JSON/Object.h>
#include <Poco/SharedPtr.h>

#include "DataLayer/JSONInputProcessor.h"
#include "JSONDataCache/DBData/Service.h"
#include "JSONDataCache/DBData/XObject.h"
#include "Mapping/IServiceDataHandler.h"
#include "Mapping/MappingServiceJSONDataCache.h"
#include "Mapping/OperationResult.h"
#include "Nubo/Util/MessageSync.h"
#include "ZDService/ZDDataWaitMessageBase.h"

namespace Nubo {
namespace ZDService {

/// Every read and write of the database runs on the worker of the
/// `MessageSync` (not owned; it must outlive the cache). The inter-thread
/// operations (`...ByIPC`, `getDBIdByUuid`) hand their work to that worker
/// at priority 20 and block, without a time limit, until it is done; they
/// must never be called on the worker itself. The worker always wakes them:
/// after the work, when the work threw (failure result) and when the worker
/// drops the message at shutdown (failure result); a stop of the hand-over
/// wakes them at once when the worker has not taken their message yet
/// (failure result). After each successful
/// write the registered `SubscrTriggerZDService` (service locator) is told.
class ZDServiceJSONDataCache : public Mapping::MappingServiceJSONDataCache {
public:
    /// The services map is kept by reference and may be filled later.
    ZDServiceJSONDataCache(std::map<std::string, Poco::SharedPtr<DBData::Service>>& services,
                           Mapping::IServiceDataHandler* handler, Util::MessageSync& sync);
    ~ZDServiceJSONDataCache() override;

    // Worker side.

    /// The value write of a client's POST into the stored object of the
    /// object's UUID; `ErrorOnUpdate` when none is stored.
    virtual Mapping::OperationResult::Enum updateXObjectWithPOSTRequestProcessingData(
        ProcessingContext context, const std::string& service, const std::string& resource,
        DBData::XObject& object, DataLayer::JSONProcessingData& data);

    // Inter-thread operations: any thread but the worker.

    /// True when the object (UUID from the JSON member "id", else a new one)
    /// was inserted and its values written.
    virtual bool createXObjectByIPC(const std::string& service, const std::string& resource,
                                    Poco::SharedPtr<Poco::JSON::Object> json);
    /// True when the stored object of the "id" was updated or unchanged.
    virtual bool updateXObjectByIPC(const std::string& service, const std::string& resource,
                                    Poco::SharedPtr<Poco::JSON::Object> json);
    /// True when the object of that UUID was removed.
    virtual bool deleteXObjectByIPC(const std::string& service, const std::string& resource, const std::string& uuid);
    /// The database id of the object; -1 when the element is unknown (or has
    /// another name), has no such object, or nothing came back.
    virtual long getDBIdByUuid(const std::string& service, const std::string& resource, const std::string& element,
                               const std::string& uuid);

    // Worker side, used by the inter-thread messages.

    /// Inserts the object: `ObjectCreated` or `ErrorOnUpdate`.
    virtual Mapping::OperationResult::Enum createXObject(const std::string& service, const std::string& resource,
                                                         DBData::XObject& object);
    /// Writes `values` into the stored object of the object's UUID (which
    /// fills `object`); `ErrorOnUpdate` when none is stored.
    virtual Mapping::OperationResult::Enum updateXObject(ProcessingContext context, const std::string& service,
                                                         const std::string& resource, DBData::XObject& object,
                                                         Poco::SharedPtr<Poco::JSON::Object> values);

    /// Test seams of the inter-thread operations: how long the worker waits
    /// for the sender to take each result, and a call on the sending thread
    /// between its wake-up and the collection of the result.
    struct HandOverTesting {
        ResultCollectionWait collectionWait;
        std::function<void()> beforeCollection;
    };
    /// Only while no inter-thread operation runs.
    void setHandOverTesting(const HandOverTesting& testing) { m_handOverTesting = testing; }

private:
    /// Fills `object` from the stored object of its UUID; logs "Failed to
    /// update (<kind>) XObject ..." when there is none.
    bool selectStored(const std::string& service, const std::string& resource, DBData::XObject& object,
                      const char* kind);

    Util::MessageSync& m_sync;
    HandOverTesting m_handOverTesting;
};

}  // namespace ZDService
}  // namespace Nubo
