#pragma once
// The application's data cache over the service database's test services,
// with a running worker and a subscription trigger that records the change
// notices it receives.

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>

#include "CaptureChannel.h"
#include "JSONDataCache/DBDataToJSONTransformator.h"
#include "NetTestSupport.h"
#include "Nubo/Util/MessageSync.h"
#include "Nubo/Util/WorkerCall.h"
#include "TestService.h"
#include "ZDService/SubscrTriggerZDService.h"
#include "ZDService/ZDServiceJSONDataCache.h"

namespace zd_testing {

inline Poco::SharedPtr<Poco::JSON::Object> json(const std::string& text) {
    return Poco::JSON::Parser().parse(text).extract<Poco::JSON::Object::Ptr>();
}

/// Records "<kind> <type> <service>/<resource>[ <element>] <data>" per
/// notice, kind "collection" or "element", type the request type number.
class RecordingTrigger : public Nubo::ZDService::SubscrTriggerZDService {
public:
    using SubscrTriggerZDService::SubscrTriggerZDService;

    bool changedResourceCollection(Nubo::Command::HttpRequest::RequestType type, const std::string& service,
                                   const std::string& resource, const Poco::JSON::Object* data) const override {
        record("collection " + std::to_string(type) + " " + service + "/" + resource, data);
        return true;
    }
    bool changedElement(Nubo::Command::HttpRequest::RequestType type, const std::string& service,
                        const std::string& resource, const std::string& element,
                        const Poco::JSON::Object* data) const override {
        record("element " + std::to_string(type) + " " + service + "/" + resource + " " + element, data);
        return true;
    }
    std::vector<std::string> calls() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }

private:
    void record(const std::string& call, const Poco::JSON::Object* data) const {
        std::ostringstream text;
        if (data != nullptr) data->stringify(text);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.push_back(call + " " + text.str());
    }

    mutable std::mutex m_mutex;
    mutable std::vector<std::string> m_calls;
};

/// Runs `call` on its own thread and gives its result; a call that has not
/// returned after 5 s is a hang that no later test could survive, so the
/// program ends there.
template <class F>
auto withinBound(F call) -> decltype(call()) {
    auto future = std::async(std::launch::async, call);
    if (future.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        ADD_FAILURE() << "the call did not return within 5 s";
        std::abort();
    }
    return future.get();
}

/// The data cache over the test services "Alpha" and "Beta" on a started
/// worker; the capture is attached before the worker runs.
class ZDCacheFixture : public ::testing::Test {
protected:
    explicit ZDCacheFixture(unsigned short alphaPort = 0) {
        servicedb_testing::addTestServices(services, alphaPort, 0);
        sync.start();
    }

    /// Runs `work` on the worker and waits for it (reads of the database).
    void onWorker(const std::function<void()>& work) {
        ASSERT_TRUE(Nubo::Util::runOnWorker(sync, work, Nubo::Util::MESSAGE_PRIO_DEFAULT, "test"));
    }
    /// The number of records so far, for `countSince`.
    std::size_t mark() const { return capture->texts().size(); }
    /// The records after `mark` whose text contains `part` (the one capture
    /// is attached before the worker runs).
    std::size_t countSince(std::size_t mark, const std::string& part) const {
        const std::vector<std::string> texts = capture->texts();
        std::size_t n = 0;
        for (std::size_t i = mark; i < texts.size(); ++i) n += texts[i].find(part) != std::string::npos ? 1 : 0;
        return n;
    }
    /// The stored object's JSON form, null when none is stored.
    Poco::JSON::Object::Ptr stored(const std::string& uuid);

    mutable testing_support::ScopedCapture capture{8};
    servicedb_testing::FakeDataHandler handler;
    Nubo::JSONDataCache::JSONDataCache::ServiceMap services;
    Nubo::Util::MessageSync sync;
    /// Shared, so that it can be registered in the service locator.
    Poco::SharedPtr<Nubo::ZDService::ZDServiceJSONDataCache> sharedCache =
        new Nubo::ZDService::ZDServiceJSONDataCache(services, &handler, sync);
    Nubo::ZDService::ZDServiceJSONDataCache& cache = *sharedCache;
};

inline Poco::JSON::Object::Ptr ZDCacheFixture::stored(const std::string& uuid) {
    Poco::JSON::Object::Ptr result;
    onWorker([&] {
        Poco::SharedPtr<Nubo::DBData::XObject> object = cache.selectXObject(uuid, 0);
        if (object.isNull()) return;
        result = new Poco::JSON::Object;
        Nubo::JSONDataCache::DBDataToJSONTransformator::transformXObjectToJSONObject(*object, *result, 0);
    });
    return result;
}

}  // namespace zd_testing
