#pragma once
// Doubles of what the NuBo module talks to: the service database, the NuBo
// services' runtime and the core's entries for client writes.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <Poco/JSON/Object.h>

#include "hora/NuBoModuleImpl_Tellur.h"
#include "hora/NuBoObjectStoreInterface.h"
#include "hora/NuBoServiceRuntimeInterface.h"
#include "hora/ResettableService.h"
#include "hora/TimeInInterface.h"
#include "hora/ValidationException.h"

namespace hora::test {

/// One write the module made.
struct StoreCall {
    bool create;
    std::string service;
    std::string resource;
    std::string id;
    Poco::SharedPtr<Poco::JSON::Object> object;

    std::string text() const { return (create ? "create " : "update ") + service + "/" + resource + "/" + id; }
};

/// Keeps the ids of the objects it holds, like the database: a creation of
/// a stored id and an update of an unknown one fail. A creation can be made
/// to fail, with the object left stored (its values refused) or not.
///
/// Threading: called on the module thread, read by the test.
class FakeObjectStore : public NuBoObjectStoreInterface {
public:
    bool createXObjectByIPC(const std::string& service, const std::string& resource,
                            Poco::SharedPtr<Poco::JSON::Object> object) override {
        std::lock_guard<std::mutex> lock(mutex);
        const std::string id = object->getValue<std::string>("id");
        bool created = stored.insert(id).second;
        if (created && failingCreations[id] > 0) {
            --failingCreations[id];
            created = false;
            if (!keepFailedObjects) stored.erase(id);
        }
        return record({true, service, resource, id, object}, created);
    }

    bool updateXObjectByIPC(const std::string& service, const std::string& resource,
                            Poco::SharedPtr<Poco::JSON::Object> object) override {
        std::lock_guard<std::mutex> lock(mutex);
        const std::string id = object->getValue<std::string>("id");
        return record({false, service, resource, id, object}, stored.count(id) != 0);
    }

    /// The next `count` creations of `id` fail; set before the module runs.
    void failCreations(const std::string& id, int count, bool keepObject) {
        std::lock_guard<std::mutex> lock(mutex);
        failingCreations[id] = count;
        keepFailedObjects = keepObject;
    }

    std::vector<StoreCall> calls() const {
        std::lock_guard<std::mutex> lock(mutex);
        return made;
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const StoreCall& call : calls()) out.push_back(call.text());
        return out;
    }
    /// Waits until at least `count` writes were made.
    bool waitForCalls(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(5)) const {
        return waitUntil([count](const std::vector<StoreCall>& calls) { return calls.size() >= count; }, limit);
    }
    /// Waits until the writes made satisfy `predicate` (called under the lock).
    bool waitUntil(const std::function<bool(const std::vector<StoreCall>&)>& predicate,
                   std::chrono::milliseconds limit = std::chrono::seconds(5)) const {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, limit, [&] { return predicate(made); });
    }

private:
    bool record(StoreCall call, bool result) {
        made.push_back(std::move(call));
        changed.notify_all();
        return result;
    }

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::set<std::string> stored;
    std::map<std::string, int> failingCreations;
    bool keepFailedObjects = false;
    std::vector<StoreCall> made;
};

/// Counts starts and stops; its start can fail or throw.
/// Threading: the life-cycle thread (the test's) only.
class FakeRuntime : public NuBoServiceRuntimeInterface {
public:
    explicit FakeRuntime(std::shared_ptr<NuBoObjectStoreInterface> store) : store(std::move(store)) {}

    bool startup() override {
        ++startups;
        if (!startupError.empty()) throw std::runtime_error(startupError);
        return startupResult;
    }
    bool shutdown() override {
        ++shutdowns;
        return true;
    }
    void stopWorker() override { ++workerStops; }
    std::shared_ptr<NuBoObjectStoreInterface> getObjectStore() override { return store; }

    std::shared_ptr<NuBoObjectStoreInterface> store;
    bool startupResult = true;
    std::string startupError;
    int startups = 0;
    int shutdowns = 0;
    int workerStops = 0;
};

/// The core's entries for client writes. Refuses as the core does a time
/// that is not a customer time; `failure`, when set, is called first and may
/// throw what the core would.
class FakeCore : public TimeInInterface, public ResettableService {
public:
    HORA_DT_time_struct updateCustomerTime(const HORA_DT_updateTime_struct& request,
                                           InputInterfaceType source) override {
        std::lock_guard<std::mutex> lock(mutex);
        timeRequests.push_back(request);
        sources.push_back(source);
        if (failure) failure();
        if (request.type != TimeType::CustomerTime) {
            throw std::invalid_argument("Invalid time type received, must be CustomerTime");
        }
        return HORA_DT_time_struct();
    }

    HORA_DT_timeSettings_struct updateTimeSettings(const HORA_DT_updateTimeSettings_struct& request,
                                                   InputInterfaceType source) override {
        std::lock_guard<std::mutex> lock(mutex);
        settingsRequests.push_back(request);
        sources.push_back(source);
        if (failure) failure();
        return appliedSettings;
    }

    void factoryReset() override {
        std::lock_guard<std::mutex> lock(mutex);
        ++factoryResets;
    }

    std::mutex mutex;
    std::function<void()> failure;
    HORA_DT_timeSettings_struct appliedSettings;
    std::vector<HORA_DT_updateTime_struct> timeRequests;
    std::vector<HORA_DT_updateTimeSettings_struct> settingsRequests;
    std::vector<InputInterfaceType> sources;
    int factoryResets = 0;
};

/// The module with its message handling reachable from the test thread.
class TestableNuBoModule : public NuBoModuleImpl_Tellur {
public:
    using NuBoModuleImpl_Tellur::NuBoModuleImpl_Tellur;
    using NuBoModuleImpl_Tellur::processMessage;
};

}  // namespace hora::test
