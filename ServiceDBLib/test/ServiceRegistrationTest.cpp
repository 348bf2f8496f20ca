// Registration of the database's services with a fake registry: the
// descriptions, the identifiers written back on the database's worker, the
// failures, and the re-registration the registry monitor asks for.

#include <gtest/gtest.h>

#include <atomic>
#include <set>

#include <Poco/Delegate.h>
#include <Poco/Thread.h>

#include "CaptureChannel.h"
#include "ac/com/runtime/testing_sync.h"
#include "FakeRegistry.h"
#include "Mapping/MappingServiceJSONDataCache.h"
#include "Service/NuboServiceRegistryRegistration.h"
#include "Service/SRServiceMonitor.h"
#include "TestService.h"

namespace {

using Nubo::MicroServiceInfo;
using Nubo::DBData::Service;
using Nubo::Service::NuboServiceRegistryRegistration;
using Nubo::Service::SRServiceMonitor;
using ac::com::runtime::testing::eventually;
using service_testing::FakeRegistry;

// Fed to the fake registry as the paths of its 201 answers; the tests then expect them back as the
// services' UUIDs.
const std::string ID1 = "00000000-0000-1000-8000-00000000000a";
const std::string ID2 = "00000000-0000-1000-8000-00000000000b";
const std::string ID3 = "00000000-0000-1000-8000-00000000000c";
const std::string ID4 = "00000000-0000-1000-8000-00000000000d";

/// Records the threads that write identifiers; refuses the names listed.
class RecordingCache : public Nubo::Mapping::MappingServiceJSONDataCache {
public:
    explicit RecordingCache(ServiceMap& services) : MappingServiceJSONDataCache(services, nullptr) {}
    bool updateServiceUUID(const std::string& service, const std::string& uuid) override {
        // Records the thread and counts every attempt before the refusal check, so refused writes
        // are counted too.
        writers.insert(Poco::Thread::currentTid());
        ++writes;
        if (refused.count(service) != 0) return false;
        return MappingServiceJSONDataCache::updateServiceUUID(service, uuid);
    }
    std::set<Poco::Thread::TID> writers;  // written on the worker, read after it is done
    std::atomic<int> writes{0};
    // Service names whose UUID update is refused, so a database failure can be simulated partway
    // through a list.
    std::set<std::string> refused;
};

/// A service with privileges and two versions.
Poco::SharedPtr<Service> service(const std::string& name, unsigned short port) {
    // makeService gives version 1.3.0 and category time; here the versions are replaced and the
    // category is kept, as the description test expects.
    Poco::SharedPtr<Service> created = servicedb_testing::makeService(name, port);
    created->setPrivileges(Service::TextList{"read", "write"});
    created->setVersions(Service::TextList{"1.0.0", "1.1.0"});
    return created;
}

class ServiceRegistrationTest : public ::testing::Test {
protected:
    ServiceRegistrationTest() {
        services["Time"] = service("Time", 29711);
        services["FactoryReset"] = service("FactoryReset", 29712);
        // The worker is started before any registration call, since the identifier writes are
        // expected to run on it.
        sync.start();
        registration.setCache(cache);
    }
    // Reads the UUID currently stored on the schema entry, which is where written identifiers
    // land.
    std::string idOf(const std::string& name) { return services[name]->getUUID(); }

    testing_support::ScopedCapture capture;
    FakeRegistry registry;
    Nubo::Mapping::MappingServiceJSONDataCache::ServiceMap services;
    // Declared after services so that the map exists when the cache is constructed over it.
    RecordingCache cache{services};
    Nubo::Util::MessageSync sync;
    // Declared after sync and registry, which it is built from, so it is destroyed before them.
    NuboServiceRegistryRegistration registration{sync, registry.endpoint()};
};

TEST_F(ServiceRegistrationTest, DescribesEveryServiceInNameOrder) {
    std::vector<MicroServiceInfo> list;
    // Listed by name, FactoryReset before Time, with each schema field carried into the
    // description.
    ASSERT_TRUE(registration.getServiceListImpl(list));
    ASSERT_EQ(2u, list.size());
    EXPECT_EQ("FactoryReset", list[0].getName());
    EXPECT_EQ("Time", list[1].getName());
    EXPECT_EQ(29711u, list[1].getPort());
    EXPECT_EQ(idOf("Time"), list[1].getIdString());
    EXPECT_EQ("Time service", list[1].getDescription());
    EXPECT_EQ((std::vector<std::string>{"read", "write"}), list[1].getPrivileges());
    EXPECT_EQ((std::vector<std::string>{"time"}), list[1].getServiceCategories());
    EXPECT_EQ((std::vector<std::string>{"1.0.0", "1.1.0"}), list[1].getVersions());
}

TEST_F(ServiceRegistrationTest, WritesAssignedIdsOnTheWorkerAndReplacesOnRepeat) {
    // Answers are used in order, so FactoryReset, registered first, receives ID1 and Time receives
    // ID2.
    registry.putAnswer(201, "/" + ID1);
    registry.putAnswer(201, "/" + ID2);
    ASSERT_TRUE(registration.registerServicesImpl());
    EXPECT_EQ(ID1, idOf("FactoryReset"));
    EXPECT_EQ(ID2, idOf("Time"));
    // Every write happened on the sync worker's thread and none on the test thread.
    EXPECT_EQ((std::set<Poco::Thread::TID>{sync.getWorkerTID()}), cache.writers);

    // The registry lost its entries: the new registration replaces the kept
    // descriptions, and the withdrawal sends each service once.
    registry.putAnswer(201, "/" + ID3);
    registry.putAnswer(201, "/" + ID4);
    ASSERT_TRUE(registration.registerServicesImpl());
    // Still two entries, not four: the earlier descriptions were replaced.
    ASSERT_EQ(2u, registration.registered().size());
    EXPECT_EQ(ID3, registration.registered()[0].getIdString());
    EXPECT_EQ(ID4, registration.registered()[1].getIdString());
    EXPECT_EQ(ID4, idOf("Time"));
    registration.unregisterServices();
    EXPECT_EQ(2u, registry.count("DELETE"));
    EXPECT_EQ(1u, registry.count("DELETE", "/" + ID3));
    EXPECT_TRUE(registration.registered().empty());
}

// The fake registry answers with bodies; at the level the application runs
// the library at (6) they are not traced, and both registrations still go
// over one connection.
TEST_F(ServiceRegistrationTest, BothServicesRegisteredAndWithdrawnWhenTheRegistryAnswersWithBodies) {
    // Captures at level 6, the application's level, for the rest of this test.
    testing_support::ScopedCapture untraced(6);
    registry.putAnswer(201, "/" + ID1);
    registry.putAnswer(201, "/" + ID2);
    ASSERT_TRUE(registration.registerServicesImpl());
    EXPECT_EQ(ID1, idOf("FactoryReset"));
    EXPECT_EQ(ID2, idOf("Time"));
    ASSERT_EQ(2u, registration.registered().size());
    registration.unregisterServices();
    EXPECT_EQ(1u, registry.count("DELETE", "/" + ID1));
    EXPECT_EQ(1u, registry.count("DELETE", "/" + ID2));
    EXPECT_TRUE(registration.registered().empty());
}

TEST_F(ServiceRegistrationTest, FailuresWriteAndKeepNothingAfterThem) {
    std::vector<MicroServiceInfo> empty;
    // An empty list fails before anything reaches the registry.
    EXPECT_FALSE(registration.registerServicesImpl(empty));
    EXPECT_EQ(0u, registry.count("PUT"));

    // The registry refuses the second service: nothing is written or kept.
    const std::string before = idOf("Time");
    registry.putAnswer(201, "/" + ID1);
    // The 500 for the second service aborts the whole batch, so the successful ID1 answer is not
    // written or kept either.
    registry.putAnswer(500, "");
    EXPECT_FALSE(registration.registerServicesImpl());
    EXPECT_EQ(1u, capture->count("Registration of services failed."));
    EXPECT_EQ(0, cache.writes.load());
    EXPECT_EQ(before, idOf("Time"));
    EXPECT_TRUE(registration.registered().empty());

    // The database refuses the second of three: the first is kept, the third
    // is not looked at.
    std::vector<MicroServiceInfo> list;
    ASSERT_TRUE(registration.getServiceListImpl(list));
    // A made-up service is inserted between FactoryReset and Time, and the cache is set to refuse
    // it.
    list.insert(list.begin() + 1, MicroServiceInfo(Poco::UUID(), Poco::URI(), "Gone", 29713, "gone"));
    cache.refused.insert("Gone");
    EXPECT_FALSE(registration.registerServicesImpl(list));
    EXPECT_EQ(1u, capture->count("Failed to update id of service 'Gone'"));
    // Two writes: FactoryReset succeeds, Gone is attempted and refused, and Time is never reached.
    EXPECT_EQ(2, cache.writes.load());
    ASSERT_EQ(1u, registration.registered().size());
    EXPECT_EQ("FactoryReset", registration.registered()[0].getName());
    EXPECT_EQ(before, idOf("Time"));
}

TEST(ServiceRegistrationWithoutDatabase, AnswersFalse) {
    testing_support::ScopedCapture capture;
    Nubo::Util::MessageSync sync;
    sync.start();
    NuboServiceRegistryRegistration registration{sync, service_testing::deadEndpoint()};
    std::vector<MicroServiceInfo> list;
    // Without a cache set, each of the three calls logs the missing cache and fails.
    EXPECT_FALSE(registration.getServiceListImpl(list));
    EXPECT_FALSE(registration.registerServicesImpl(list));
    EXPECT_FALSE(registration.registerServicesImpl());
    EXPECT_EQ(3u, capture->count("No JSONDataCache available"));

    Nubo::Mapping::MappingServiceJSONDataCache::ServiceMap none;
    // While located is alive, a cache over an empty map can be found, so the failure moves on to
    // service selection.
    net_testing::Registered<Nubo::JSONDataCache::JSONDataCache> located(
        new Nubo::Mapping::MappingServiceJSONDataCache(none, nullptr));
    EXPECT_FALSE(registration.registerServicesImpl());
    EXPECT_EQ(1u, capture->count("Selection of services failed."));
}

/// The monitor's listener registers again from the monitor's thread.
struct ReRegistration {
    NuboServiceRegistryRegistration* registration = nullptr;
    std::atomic<int> done{0};
    // Runs on the monitor's thread and counts only successful re-registrations.
    void onGone(std::string&) {
        if (registration->registerServicesImpl()) ++done;
    }
};

TEST_F(ServiceRegistrationTest, MonitorReRegistrationWritesOnTheWorker) {
    registry.putAnswer(201, "/" + ID1);
    registry.putAnswer(201, "/" + ID2);
    ASSERT_TRUE(registration.registerServicesImpl());
    // The registry now reports ID1's entry as missing, which the monitor is expected to notice and
    // announce through serviceEntryGone.
    registry.setEntryStatus(ID1, 404);
    ReRegistration listener;
    listener.registration = &registration;
    SRServiceMonitor::Settings settings;
    settings.endpoint = registry.endpoint();
    // Short period and retry times so that the loss is noticed well within the eventually wait.
    settings.checkPeriodMs = 20;
    settings.retryMs = 20;
    settings.timeoutMs = 2000;
    {
        SRServiceMonitor monitor(settings);
        monitor.serviceEntryGone += Poco::delegate(&listener, &ReRegistration::onGone);
        monitor.addUUID(ID1);
        EXPECT_TRUE(eventually([&] { return listener.done.load() >= 1; }));
        // Detached before the monitor is destroyed at the end of the block, so no late callback
        // reaches listener.
        monitor.serviceEntryGone -= Poco::delegate(&listener, &ReRegistration::onGone);
    }
    // Four writes, two per registration, all on the worker even though the second registration was
    // started from the monitor's thread.
    EXPECT_EQ(4, cache.writes.load());
    EXPECT_EQ((std::set<Poco::Thread::TID>{sync.getWorkerTID()}), cache.writers);
    // Re-registering replaced the kept descriptions rather than adding to them.
    EXPECT_EQ(2u, registration.registered().size());
}

}  // namespace
