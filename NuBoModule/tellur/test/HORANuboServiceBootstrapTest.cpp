// The application's service bootstrap against a scripted service registry,
// both on loopback.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

#include <Poco/Net/ServerSocket.h>

#include "ApplicationServices.h"
#include "CaptureChannel.h"
#include "HORAservicenubo/HORANuboServiceBootstrap.h"
#include "HORAservicenubo/HORAServiceJSONDataCache.h"
#include "NetTestSupport.h"
#include "NuBoServiceTestSupport.h"
#include "TestService.h"
#include "ZDService/SubscrTriggerZDService.h"
#include "hora/CommonDefinitions.h"
#include "hora/TimeNuBoMapper.h"

namespace hora::test {
namespace {

using HORAservicenubo::HORANuboServiceBootstrap;
using Strings = std::vector<std::string>;

const std::string FIRST_ID = "10000000-0000-4000-8000-000000000001";
const std::string SECOND_ID = "10000000-0000-4000-8000-000000000002";
const std::string THIRD_ID = "10000000-0000-4000-8000-000000000003";

/// The registry status handler reachable from the test.
class TestBootstrap : public HORANuboServiceBootstrap {
public:
    using HORANuboServiceBootstrap::HORANuboServiceBootstrap;
    using HORANuboServiceBootstrap::onServiceRegistryStatusChanged;
};

Poco::SharedPtr<Poco::JSON::Object> settingsObject(int32_t offset) {
    return TimeNuBoMapper::mapTimeSettings({TIME_SETTINGS_ID, TimeSettingsMode::Manual, true, false, offset});
}

bool contains(const Strings& ids, const std::string& id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

class HORANuboServiceBootstrapTest : public ::testing::Test {
protected:
    HORANuboServiceBootstrapTest() {
        registry.putAnswer(201, "/" + FIRST_ID);
        registry.putAnswer(201, "/" + SECOND_ID);
    }

    std::unique_ptr<TestBootstrap> makeBootstrap() { return std::make_unique<TestBootstrap>(&handler, settings); }

    /// "Error: ..." etc. records that contain `text`.
    std::size_t logged(const std::string& text) { return capture->count(text); }

    testing_support::ScopedCapture capture;
    net_testing::OemHost oem;
    service_testing::FakeRegistry registry;
    HORANuboServiceBootstrap::Settings settings = loopbackSettings(registry);
    /// These tests write through the bootstrap's data cache only.
    servicedb_testing::FakeDataHandler handler;
};

TEST_F(HORANuboServiceBootstrapTest, CacheServesBothServicesAndIsPublished) {
    auto bootstrap = makeBootstrap();
    auto cache = ApplicationServices::getService<Nubo::ZDService::ZDServiceJSONDataCache>();
    ASSERT_FALSE(cache.isNull());
    EXPECT_EQ(bootstrap->getDataCache().get(), cache.get());
    auto* services = dynamic_cast<HORAservicenubo::HORAServiceJSONDataCache*>(cache.get());
    ASSERT_NE(nullptr, services);
    EXPECT_EQ((Strings{"FactoryReset", "Time"}), [&] {
        Strings names;
        for (const auto& entry : services->getServices()) names.push_back(entry.first);
        return names;
    }());
    EXPECT_FALSE(ApplicationServices::getService<Nubo::Mapping::IServiceDataHandler>().isNull());
    // Objects of both services are written on the worker.
    EXPECT_TRUE(cache->createXObjectByIPC("Time", "timeSettings", settingsObject(60)));
    EXPECT_TRUE(cache->createXObjectByIPC("FactoryReset", "resets",
                                          TimeNuBoMapper::mapReset({FACTORY_RESET_ID, true, 0, "car", ""})));
    cache = nullptr;
    services = nullptr;
    bootstrap.reset();
    EXPECT_TRUE(ApplicationServices::getService<Nubo::ZDService::ZDServiceJSONDataCache>().isNull());
    EXPECT_TRUE(ApplicationServices::getService<Nubo::Mapping::IServiceDataHandler>().isNull());
}

TEST_F(HORANuboServiceBootstrapTest, OneServerForBothServicesRegisteredWatchedAndWithdrawn) {
    auto bootstrap = makeBootstrap();
    ASSERT_TRUE(bootstrap->startup());
    const std::string port = std::to_string(settings.servicePort);
    EXPECT_EQ(1u, logged("Launching service: FactoryReset"));
    EXPECT_EQ(1u, logged("Time is listening on same Port (" + port + ") as FactoryReset"));
    EXPECT_EQ(1u, logged("Registered services."));
    EXPECT_EQ(1u, registry.count("PUT", "/FactoryReset"));
    EXPECT_EQ(1u, registry.count("PUT", "/Time"));
    // Every service is watched under the identifier the registry gave it.
    EXPECT_EQ((Strings{FIRST_ID, SECOND_ID}), bootstrap->watchedIds());

    ASSERT_TRUE(bootstrap->getDataCache()->createXObjectByIPC("Time", "timeSettings", settingsObject(60)));
    const HttpAnswer answer = httpRequest(settings.servicePort, "GET", "/Time/timeSettings/");
    EXPECT_EQ(200, answer.status) << answer.body;
    ASSERT_TRUE(answer.data());
    EXPECT_EQ(1u, answer.data()->size());

    ASSERT_TRUE(bootstrap->shutdown());
    EXPECT_EQ(1u, registry.count("DELETE", "/" + FIRST_ID));
    EXPECT_EQ(1u, registry.count("DELETE", "/" + SECOND_ID));
    EXPECT_EQ(2u, registry.count("DELETE"));
    EXPECT_TRUE(bootstrap->watchedIds().empty());
    EXPECT_TRUE(ApplicationServices::getService<Nubo::ZDService::SubscrTriggerZDService>().isNull());
    EXPECT_EQ(0, httpRequest(settings.servicePort, "GET", "/Time/timeSettings/").status);
    // The worker is stopped: the data cache refuses at once.
    EXPECT_FALSE(bootstrap->getDataCache()->createXObjectByIPC("FactoryReset", "resets",
                                                               TimeNuBoMapper::mapReset({FACTORY_RESET_ID, true, 0, "car", ""})));
    EXPECT_TRUE(bootstrap->shutdown());
    EXPECT_EQ(2u, registry.count("DELETE"));
}

TEST_F(HORANuboServiceBootstrapTest, RefusedRegistrationStillStartsAndRegistersOnceTheRegistryTakesIt) {
    service_testing::FakeRegistry refusing;
    refusing.putAnswer(500, "");
    refusing.putAnswer(201, "/" + FIRST_ID);
    refusing.putAnswer(201, "/" + SECOND_ID);
    settings.registry = refusing.endpoint();
    auto bootstrap = makeBootstrap();
    ASSERT_TRUE(bootstrap->startup());
    EXPECT_EQ(1u, logged("Failed to register services!"));
    // Watched under the identifiers the database holds, which this registry
    // does not know: the monitor finds them missing and each service is
    // registered then.
    const Strings own = bootstrap->watchedIds();
    ASSERT_EQ(2u, own.size());
    for (const std::string& id : own) refusing.setEntryStatus(id, 404);
    EXPECT_TRUE(net_testing::eventually([&] {
        const Strings ids = bootstrap->watchedIds();
        return contains(ids, FIRST_ID) && contains(ids, SECOND_ID);
    }));
    EXPECT_EQ(3u, refusing.count("PUT"));
    ASSERT_TRUE(bootstrap->shutdown());
    EXPECT_EQ(2u, refusing.count("DELETE"));
}

TEST_F(HORANuboServiceBootstrapTest, LostEntryIsRegisteredAgainAloneAndItsNewIdWatched) {
    auto bootstrap = makeBootstrap();
    ASSERT_TRUE(bootstrap->startup());
    registry.putAnswer(201, "/" + THIRD_ID);
    registry.setEntryStatus(SECOND_ID, 404);  // the registry lost the Time entry
    ASSERT_TRUE(net_testing::eventually([&] { return contains(bootstrap->watchedIds(), THIRD_ID); }));
    EXPECT_EQ((Strings{FIRST_ID, THIRD_ID}), bootstrap->watchedIds());
    EXPECT_EQ(2u, registry.count("PUT", "/Time"));
    EXPECT_EQ(1u, registry.count("PUT", "/FactoryReset"));
    EXPECT_EQ(1u, logged("Service with UUID " + SECOND_ID + " not registered at service registry anymore."));
    ASSERT_TRUE(bootstrap->shutdown());
    EXPECT_EQ(1u, registry.count("DELETE", "/" + FIRST_ID));
    EXPECT_EQ(1u, registry.count("DELETE", "/" + THIRD_ID));
    EXPECT_EQ(2u, registry.count("DELETE"));
}

// A registration refused half-way leaves FactoryReset registered under an
// identifier the database never took. When the registry loses that entry,
// FactoryReset alone is registered again: Time's entry was never lost.
TEST_F(HORANuboServiceBootstrapTest, LostIdTheDatabaseNeverTookRegistersOnlyItsService) {
    service_testing::FakeRegistry halfway;
    halfway.putAnswer(201, "/" + FIRST_ID);  // FactoryReset
    halfway.putAnswer(500, "");              // Time
    halfway.putAnswer(201, "/" + THIRD_ID);
    settings.registry = halfway.endpoint();
    auto bootstrap = makeBootstrap();
    ASSERT_TRUE(bootstrap->startup());
    EXPECT_EQ(1u, logged("Failed to register services!"));
    ASSERT_TRUE(contains(bootstrap->watchedIds(), FIRST_ID));
    halfway.setEntryStatus(FIRST_ID, 404);
    ASSERT_TRUE(net_testing::eventually([&] { return contains(bootstrap->watchedIds(), THIRD_ID); }));
    EXPECT_EQ(2u, halfway.count("PUT", "/FactoryReset"));
    EXPECT_EQ(1u, halfway.count("PUT", "/Time"));
    ASSERT_TRUE(bootstrap->shutdown());
    EXPECT_EQ(1u, halfway.count("DELETE", "/" + THIRD_ID));
    EXPECT_EQ(1u, halfway.count("DELETE"));
}

// A registry that trickles its answers holds a stop no longer than the
// grace: neither through a re-registration in progress on the monitor's
// thread, which the stop waits for, nor through the withdrawal.
TEST_F(HORANuboServiceBootstrapTest, TricklingRegistryHoldsTheStopOnlyForItsGrace) {
    using Endless = service_testing::FakeRegistry::Endless;
    const struct Case {
        const char* name;
        bool entryLost;
        Strings trickled;
    } cases[] = {
        {"re-registration in progress", true, {"PUT", "DELETE"}},
        {"withdrawal", false, {"DELETE"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service_testing::FakeRegistry slow;
        slow.putAnswer(201, "/" + FIRST_ID);
        slow.putAnswer(201, "/" + SECOND_ID);
        settings.registry = slow.endpoint();
        settings.stopGraceMs = 300;
        auto bootstrap = makeBootstrap();
        ASSERT_TRUE(bootstrap->startup());
        for (const std::string& method : c.trickled) slow.setEndless(method, Endless::Trickle);
        if (c.entryLost) {
            slow.setEntryStatus(SECOND_ID, 404);
            ASSERT_TRUE(net_testing::eventually([&] { return slow.endlessAnswers() == 1; }));
        }
        bool stopped = false;
        EXPECT_TRUE(service_testing::returnsWithin(slow, std::chrono::seconds(2),
                                                   [&] { stopped = bootstrap->shutdown(); }));
        EXPECT_TRUE(stopped);
        EXPECT_GE(logged("Exchange with the service registry cut off"), 1u);
        bootstrap.reset();
    }
}

TEST_F(HORANuboServiceBootstrapTest, RegistryStatusTexts) {
    auto bootstrap = makeBootstrap();
    for (auto status : {Nubo::Service::SRServiceMonitor::AVAILABLE, Nubo::Service::SRServiceMonitor::UNAVAILABLE,
                        Nubo::Service::SRServiceMonitor::PENDING, Nubo::Service::SRServiceMonitor::AVAILABLE}) {
        bootstrap->onServiceRegistryStatusChanged(status);
    }
    EXPECT_EQ(2u, logged("Info: Service registry is available again."));
    EXPECT_EQ(1u, logged("Warning: Service registry not reachable anymore."));
}

TEST_F(HORANuboServiceBootstrapTest, TakenPortFailsTheStartNamingAddressPortAndReason) {
    Poco::Net::ServerSocket taken(Poco::Net::SocketAddress("[::1]:0"));
    settings.servicePort = taken.address().port();
    auto bootstrap = makeBootstrap();
    EXPECT_FALSE(bootstrap->startup());
    const std::string port = std::to_string(settings.servicePort);
    const std::string record = "Error: Service FactoryReset cannot listen on [::1]:" + port + ": ";
    ASSERT_EQ(1u, logged(record));
    for (const std::string& text : capture->texts()) {
        if (text.find(record) != std::string::npos) {
            EXPECT_NE(std::string::npos, text.find("in use")) << text;
        }
    }
    EXPECT_EQ(0u, logged("Service Time cannot listen"));  // its port is the one that failed
    EXPECT_EQ(0u, registry.count("PUT"));
    EXPECT_FALSE(bootstrap->isStarted());
}

TEST_F(HORANuboServiceBootstrapTest, StartedAgainAfterAStopServesAgain) {
    auto bootstrap = makeBootstrap();
    ASSERT_TRUE(bootstrap->startup());
    ASSERT_TRUE(bootstrap->getDataCache()->createXObjectByIPC("Time", "timeSettings", settingsObject(60)));
    ASSERT_TRUE(bootstrap->shutdown());
    registry.putAnswer(201, "/" + THIRD_ID);
    ASSERT_TRUE(bootstrap->startup());
    // The worker runs again and the database kept its objects.
    EXPECT_TRUE(bootstrap->getDataCache()->updateXObjectByIPC("Time", "timeSettings", settingsObject(120)));
    const HttpAnswer answer = httpRequest(settings.servicePort, "GET", "/Time/timeSettings/");
    EXPECT_EQ(200, answer.status) << answer.body;
    ASSERT_TRUE(answer.data());
    ASSERT_EQ(1u, answer.data()->size());
    EXPECT_EQ(120, answer.data()->getObject(0)->getValue<int>("timeZoneOffset"));
    EXPECT_EQ(2u, registry.count("PUT", "/Time"));
    ASSERT_TRUE(bootstrap->shutdown());
}

// A stop while a client's post holds the worker in the data handler: the
// server threads that wait for the worker (the post's and those of the
// requests queued behind it) and an application write queued behind it
// are released at once, so the stop does not wait for the worker; nothing
// queued runs, and a new start serves again.
TEST_F(HORANuboServiceBootstrapTest, StopReleasesAtOnceWhatWaitsForABusyWorker) {
    auto bootstrap = makeBootstrap();
    ASSERT_TRUE(bootstrap->startup());
    Poco::SharedPtr<Nubo::ZDService::ZDServiceJSONDataCache> cache = bootstrap->getDataCache();
    ASSERT_TRUE(cache->createXObjectByIPC("Time", "timeSettings", settingsObject(60)));
    const auto post = [this](int offset) {
        return std::async(std::launch::async, [this, offset] {
            return httpRequest(settings.servicePort, "POST", "/Time/timeSettings/" + TIME_SETTINGS_ID,
                               "{\"timeZoneOffset\":" + std::to_string(offset) + "}")
                .status;
        });
    };
    handler.closeGate();
    auto blocked = post(120);
    ASSERT_TRUE(handler.waitUntilBlocked());
    std::vector<std::future<int>> queued;
    queued.push_back(post(180));
    queued.push_back(std::async(std::launch::async, [this] {
        return httpRequest(settings.servicePort, "GET", "/Time/times/").status;
    }));
    auto write = std::async(std::launch::async, [&cache] {
        return cache->updateXObjectByIPC("Time", "timeSettings", settingsObject(240));
    });
    // Each request logs its arrival right before it is handed over.
    ASSERT_TRUE(net_testing::eventually([this] { return logged("Request from ") == 3; }));

    bool stopped = false;
    auto stop = std::async(std::launch::async, [&] { stopped = bootstrap->shutdown(); });
    // Far below the request threads' 30 s wait limit, with room for a busy
    // machine: the stop's own work (servers, monitor, registry) stays.
    const bool inTime = stop.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
    handler.openGate();  // a stop that waits for the worker ends now
    stop.wait();
    EXPECT_TRUE(inTime);
    EXPECT_TRUE(stopped);
    EXPECT_EQ(0, blocked.get());
    for (auto& answer : queued) {
        // A request handed over a moment after its record may find the
        // worker stopped already: it is refused with 503 then.
        const int status = answer.get();
        EXPECT_TRUE(status == 0 || status == 503) << status;
    }
    EXPECT_FALSE(write.get());

    registry.putAnswer(201, "/" + THIRD_ID);
    ASSERT_TRUE(bootstrap->startup());
    const HttpAnswer answer = httpRequest(settings.servicePort, "GET", "/Time/timeSettings/");
    ASSERT_EQ(200, answer.status) << answer.body;
    ASSERT_TRUE(answer.data());
    // The running post reached the data handler; neither the post nor the
    // write queued behind it were carried out.
    EXPECT_EQ(1u, handler.calls().size());
    EXPECT_EQ(60, answer.data()->getObject(0)->getValue<int>("timeZoneOffset"));
    EXPECT_TRUE(cache->updateXObjectByIPC("Time", "timeSettings", settingsObject(300)));
    ASSERT_TRUE(bootstrap->shutdown());
}

TEST_F(HORANuboServiceBootstrapTest, MissingDataCacheFailsTheStartWithItsReason) {
    auto bootstrap = makeBootstrap();
    ApplicationServices::getLocator()->erase(&typeid(Nubo::ZDService::ZDServiceJSONDataCache));
    EXPECT_THROW(
        {
            try {
                bootstrap->startup();
            } catch (const std::invalid_argument& e) {
                EXPECT_STREQ("mandatory dependency to JSONDataCache is null", e.what());
                throw;
            }
        },
        std::invalid_argument);
    EXPECT_FALSE(bootstrap->isStarted());
}

}  // namespace
}  // namespace hora::test
