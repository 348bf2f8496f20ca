// The registry client against a scripted registry on loopback.

#include <gtest/gtest.h>

#include "CaptureChannel.h"
#include "FakeRegistry.h"
#include "SilentRegistry.h"

#include <functional>
#include <future>
#include <set>

#include <Poco/JSON/Parser.h>

namespace {

using namespace service_testing;
using namespace std::chrono_literals;
using ac::com::runtime::testing::eventually;
using Nubo::MicroServiceInfo;
using Nubo::Service::RegistryCutoff;
using Nubo::Service::ServiceRegistrationHelper;
using Nubo::Service::ServiceRegistryAbstraction;

const std::string ID1 = "00000000-0000-1000-8000-000000000001";
const std::string ID2 = "00000000-0000-1000-8000-000000000002";

MicroServiceInfo info(const std::string& name, std::uint16_t port = 29711) {
    return MicroServiceInfo(Poco::UUID(), Poco::URI(), name, port, "a service");
}

std::string parseBody(const std::string& body) {
    return Poco::JSON::Parser().parse(body).extract<Poco::JSON::Object::Ptr>()->getValue<std::string>("name");
}

/// A registry entry as the registry lists it.
std::string entry(const std::string& name, const std::string& id) {
    MicroServiceInfo service = info(name);
    service.updateServiceId(Poco::UUID(id));
    std::ostringstream out;
    service.toJSON(0)->stringify(out);
    return out.str();
}

class ServiceRegistryTest : public ::testing::Test {
protected:
    testing_support::ScopedCapture capture;
    FakeRegistry registry;
};

TEST_F(ServiceRegistryTest, RegistrationTakesTheIdFromTheLocation) {
    struct Case {
        int status;
        std::string location;
        bool ok;
        const char* log;
    } cases[] = {
        {201, "/" + ID1, true, "Registered Service with Name: Time"},
        {201, "/registry/" + ID1, false, "did not provide UUID information in the correct format"},
        {201, "", false, "Registering service failed"},
        {200, "/" + ID1, false, "Registering service failed. Server responded with status 200"},
    };
    for (const Case& c : cases) {
        registry.putAnswer(c.status, c.location);
        MicroServiceInfo service = info("Time");
        EXPECT_EQ(ServiceRegistryAbstraction::registerService(service, registry.endpoint()), c.ok) << c.location;
        EXPECT_EQ(service.hasValue("id") && service.getIdString() == ID1, c.ok) << c.location;
        EXPECT_GE(capture->count(c.log), 1u) << c.log;
    }
    const auto requests = registry.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.front().method, "PUT");
    EXPECT_EQ(requests.front().uri, "/Time");
    EXPECT_EQ(parseBody(requests.front().body), "Time");
}

TEST_F(ServiceRegistryTest, RegisterServicesStopsAtTheFirstFailure) {
    registry.putAnswer(201, "/" + ID1);
    registry.putAnswer(500, "");
    std::vector<MicroServiceInfo> services{info("A"), info("B"), info("C")};
    EXPECT_FALSE(ServiceRegistryAbstraction::registerServices(services, registry.endpoint()));
    EXPECT_EQ(registry.count("PUT"), 2u);
    EXPECT_TRUE(services[0].hasValue("id"));
}

// The registry answers with bodies; at the library's usual level (6) they
// are not traced, and still each must be read before the next request goes
// out on the same connection.
TEST_F(ServiceRegistryTest, AnswerBodiesAreReadAlsoWhenNotTraced) {
    testing_support::ScopedCapture untraced(6);
    registry.putAnswer(201, "/" + ID1);
    registry.putAnswer(201, "/" + ID2);
    std::vector<MicroServiceInfo> services{info("FactoryReset"), info("Time")};
    ASSERT_TRUE(ServiceRegistryAbstraction::registerServices(services, registry.endpoint()));
    EXPECT_EQ(services[0].getIdString(), ID1);
    EXPECT_EQ(services[1].getIdString(), ID2);
    EXPECT_TRUE(ServiceRegistryAbstraction::unregisterServices(services, registry.endpoint()));
    EXPECT_EQ(registry.count("DELETE", "/" + ID1), 1u);
    EXPECT_EQ(registry.count("DELETE", "/" + ID2), 1u);
    EXPECT_EQ(untraced->count("Malformed message"), 0u);
}

TEST_F(ServiceRegistryTest, WithdrawalNeedsAnIdAndAConfirmation) {
    MicroServiceInfo unregistered(-1);
    EXPECT_FALSE(ServiceRegistryAbstraction::unregisterService(unregistered, registry.endpoint()));
    EXPECT_EQ(registry.count("DELETE"), 0u);
    MicroServiceInfo registered = info("A");
    registered.updateServiceId(Poco::UUID(ID1));
    EXPECT_TRUE(ServiceRegistryAbstraction::unregisterService(registered, registry.endpoint()));
    EXPECT_EQ(registry.count("DELETE", "/" + ID1), 1u);
    registry.setDeleteStatus(404);
    EXPECT_FALSE(ServiceRegistryAbstraction::unregisterServices({registered, registered}, registry.endpoint()));
    EXPECT_EQ(registry.count("DELETE"), 2u);
    EXPECT_GE(capture->count("Failed to remove service registration for service A"), 1u);
}

TEST_F(ServiceRegistryTest, ListAnswers) {
    std::vector<MicroServiceInfo> found;
    registry.setList(200, "{}");
    EXPECT_TRUE(ServiceRegistryAbstraction::getServiceList(found, registry.endpoint()));
    EXPECT_TRUE(found.empty());
    registry.setList(200, "[]");
    EXPECT_FALSE(ServiceRegistryAbstraction::getServiceList(found, registry.endpoint()));
    EXPECT_EQ(capture->count("Failed to parse response from ServiceRegistry."), 1u);
    registry.setList(200, "{\"data\":[" + entry("Time", ID1) + ",1]}");
    EXPECT_FALSE(ServiceRegistryAbstraction::getServiceList(found, registry.endpoint()));
    EXPECT_EQ(found.size(), 1u);
    EXPECT_GE(capture->count("Invalid service list returned from ServiceRegistry: "), 1u);
    registry.setList(404, "");
    EXPECT_FALSE(ServiceRegistryAbstraction::getServiceList(found, registry.endpoint()));
    EXPECT_FALSE(ServiceRegistryAbstraction::getServiceList(found, deadEndpoint()));
}

TEST_F(ServiceRegistryTest, FindReportsOnlyWhatTheRegistryListed) {
    std::vector<MicroServiceInfo> found{info("Old")};
    registry.setList(200, "{\"data\":[]}");
    EXPECT_FALSE(ServiceRegistryAbstraction::findRegisteredService("Time", found, registry.endpoint()));
    EXPECT_EQ(registry.count("GET", "/?name=Time"), 1u);
    registry.setList(200, "{\"data\":[" + entry("Time", ID1) + "]}");
    EXPECT_TRUE(ServiceRegistryAbstraction::findRegisteredService("Time", found, registry.endpoint()));
    EXPECT_EQ(found.size(), 2u);
}

// A registry whose answer has no end, in its body or in interim answers
// before it: every kind of exchange fails once it has taken the answer's
// bound, instead of reading on until memory or the connection's time-out
// runs out.
TEST_F(ServiceRegistryTest, EndlessAnswerFailsTheExchangeAtItsBound) {
    MicroServiceInfo registered = info("Time");
    registered.updateServiceId(Poco::UUID(ID1));
    const struct Case {
        const char* method;
        std::function<bool(const Nubo::RegistryEndpoint&)> exchange;
    } cases[] = {
        {"PUT",
         [](const Nubo::RegistryEndpoint& endpoint) {
             MicroServiceInfo service = info("Time");
             return ServiceRegistryAbstraction::registerService(service, endpoint);
         }},
        {"DELETE",
         [&](const Nubo::RegistryEndpoint& endpoint) {
             return ServiceRegistryAbstraction::unregisterService(registered, endpoint);
         }},
        {"GET",
         [](const Nubo::RegistryEndpoint& endpoint) {
             std::vector<MicroServiceInfo> found;
             return ServiceRegistryAbstraction::getServiceList(found, endpoint);
         }},
    };
    for (const auto how : {FakeRegistry::Endless::Body, FakeRegistry::Endless::Continue}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.method) + (how == FakeRegistry::Endless::Body ? " body" : " interim answers"));
            FakeRegistry endless;
            endless.setEndless(c.method, how);
            bool done = true;
            EXPECT_TRUE(returnsWithin(endless, 3s, [&] { done = c.exchange(endless.endpoint()); }));
            EXPECT_FALSE(done);
            // What the registry got into the connection before the client
            // closed it; a client without a bound takes it all.
            EXPECT_LT(endless.endlessBytes(), FakeRegistry::ENDLESS_BODY_CAP / 2);
        }
    }
    EXPECT_EQ(capture->count("Answer of the service registry longer than 65536 bytes"), 6u);
    EXPECT_EQ(capture->count("Exception occured while removal of service registration: Malformed message"), 2u);
    EXPECT_EQ(capture->count("Exception occured while reading service list: Malformed message"), 2u);
}

// The answer that failed leaves its rest in the connection: the withdrawal
// of the next service must not read it as its own answer.
TEST_F(ServiceRegistryTest, HelperWithdrawsTheRestAfterAnEndlessAnswer) {
    const std::string ID3 = "00000000-0000-1000-8000-000000000003";
    ServiceRegistrationHelper helper(registry.endpoint());
    MicroServiceInfo services[] = {info("A"), info("B"), info("C")};
    for (const std::string& id : {ID1, ID2, ID3}) registry.putAnswer(201, "/" + id);
    for (MicroServiceInfo& service : services) ASSERT_TRUE(helper.registerService(service));
    registry.setEndless("DELETE", FakeRegistry::Endless::Body, "/" + ID2);

    EXPECT_TRUE(returnsWithin(registry, 3s, [&] { helper.unregisterServices(); }));
    ASSERT_EQ(helper.registered().size(), 1u);
    EXPECT_EQ(helper.registered().front().getIdString(), ID2);
    EXPECT_EQ(registry.count("DELETE", "/" + ID3), 1u);
}

// A registry that trickles its answer never lets a single receive time out;
// the endpoint's cut-off ends the exchange all the same, and every later
// one at once.
TEST_F(ServiceRegistryTest, CutoffEndsATrickledExchange) {
    registry.setEndless("PUT", FakeRegistry::Endless::Trickle);
    Nubo::RegistryEndpoint endpoint = registry.endpoint();
    endpoint.cutoff = std::make_shared<RegistryCutoff>();
    endpoint.cutoff->cutAfter(5 * FakeRegistry::TRICKLE_INTERVAL);
    bool registered = true;
    EXPECT_TRUE(returnsWithin(registry, 3s, [&] {
        MicroServiceInfo service = info("Time");
        registered = ServiceRegistryAbstraction::registerService(service, endpoint);
    }));
    EXPECT_FALSE(registered);
    EXPECT_EQ(registry.endlessAnswers(), 1u);
    EXPECT_EQ(capture->count("Exchange with the service registry cut off"), 1u);

    MicroServiceInfo service = info("Time");
    EXPECT_FALSE(ServiceRegistryAbstraction::registerService(service, endpoint));
    EXPECT_EQ(registry.count("PUT"), 1u);
}

// A registry that has hung holds an exchange in its connect (its backlog is
// full, for the connect's 30 s) or in its request (it reads nothing, for the
// send's 60 s): a cut-off brought forward then ends it all the same, within
// a few of the steps in which it waits.
TEST_F(ServiceRegistryTest, CutoffEndsAnExchangeThatAHungRegistryHolds) {
    const struct Case {
        const char* phase;
        bool fullBacklog;
        std::size_t (SilentRegistry::*stuck)() const;
        /// Long enough that the connection's buffers (about 4 MiB)
        /// cannot take it.
        std::size_t descriptionSize;
        /// The rest of a failed request's body is still serialized into
        /// its failed stream: that takes a loaded machine a while.
        std::chrono::milliseconds limit;
    } cases[] = {
        {"connect", true, &SilentRegistry::waitingConnects, 10, 500ms},
        {"send", false, &SilentRegistry::stalledSends, 8u << 20, 3s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.phase);
        SilentRegistry silent;
        if (c.fullBacklog) silent.fillBacklog();
        Nubo::RegistryEndpoint endpoint = silent.endpoint();
        endpoint.cutoff = std::make_shared<RegistryCutoff>();
        MicroServiceInfo service(Poco::UUID(), Poco::URI(), "Time", 29711, std::string(c.descriptionSize, 'x'));
        bool registered = true;
        std::future<void> exchange = std::async(std::launch::async, [&] {
            registered = ServiceRegistryAbstraction::registerService(service, endpoint);
        });
        // Generous: a loaded machine takes a while to write out the body.
        const bool held = eventually([&] { return (silent.*c.stuck)() > 0; }, 20s);
        endpoint.cutoff->cutAfter(0ms);
        const bool inTime = exchange.wait_for(c.limit) == std::future_status::ready;
        if (!inTime) silent.endAll();
        exchange.get();
        EXPECT_TRUE(held);
        EXPECT_TRUE(inTime);
        EXPECT_FALSE(registered);
    }
    EXPECT_EQ(capture->count("Exchange with the service registry cut off"), 2u);
}

TEST_F(ServiceRegistryTest, HelperKeepsWhatItRegisteredUntilWithdrawn) {
    ServiceRegistrationHelper helper(registry.endpoint());
    MicroServiceInfo time = info("Time");
    registry.putAnswer(201, "/" + ID1);
    EXPECT_TRUE(helper.registerService(time));
    EXPECT_EQ(time.getIdString(), ID1);
    // Registered again (the registry lost it): the entry is replaced.
    registry.putAnswer(201, "/" + ID2);
    EXPECT_TRUE(helper.registerService(time));
    ASSERT_EQ(helper.registered().size(), 1u);
    EXPECT_EQ(helper.registered().front().getIdString(), ID2);
    registry.putAnswer(500, "");
    MicroServiceInfo other = info("Other");
    EXPECT_FALSE(helper.registerService(other));
    EXPECT_EQ(capture->count("Registration of service Other failed."), 1u);

    registry.setDeleteStatus(500);
    helper.unregisterServices();
    EXPECT_EQ(helper.registered().size(), 1u);
    registry.setDeleteStatus(200);
    helper.unregisterService("Time", 1);
    EXPECT_EQ(helper.registered().size(), 1u);
    helper.unregisterService("Time", 29711);
    EXPECT_TRUE(helper.registered().empty());
}

// The withdrawal of what a helper registered: every kept service gets its
// DELETE once, over the connection of the first as long as the registry
// keeps it open, and a refused one stays kept for the next withdrawal.
TEST_F(ServiceRegistryTest, HelperWithdrawsEveryKeptServiceOnceAndKeepsTheRefused) {
    const std::string ID3 = "00000000-0000-1000-8000-000000000003";
    for (const bool closing : {false, true}) {
        SCOPED_TRACE(closing ? "registry closes each connection" : "registry keeps connections");
        FakeRegistry scripted;
        scripted.closeEachConnection(closing);
        ServiceRegistrationHelper helper(scripted.endpoint());
        MicroServiceInfo services[] = {info("A"), info("B"), info("C")};
        for (const std::string& id : {ID1, ID2, ID3}) scripted.putAnswer(201, "/" + id);
        for (MicroServiceInfo& service : services) ASSERT_TRUE(helper.registerService(service));
        scripted.setDeleteStatus(ID2, 500);

        helper.unregisterServices();
        for (const std::string& id : {ID1, ID2, ID3}) EXPECT_EQ(scripted.count("DELETE", "/" + id), 1u) << id;
        ASSERT_EQ(helper.registered().size(), 1u);
        EXPECT_EQ(helper.registered().front().getIdString(), ID2);
        EXPECT_GE(capture->count("Failed to remove service registration for service B"), 1u);
        std::set<Poco::UInt16> connections;
        for (const auto& request : scripted.requests()) {
            if (request.method == "DELETE") connections.insert(request.clientPort);
        }
        // A registry that closes makes each go over a connection of its own.
        if (!closing) {
            EXPECT_EQ(connections.size(), 1u);
        }

        scripted.setDeleteStatus(ID2, 200);
        helper.unregisterServices();
        EXPECT_EQ(scripted.count("DELETE", "/" + ID1), 1u);
        EXPECT_EQ(scripted.count("DELETE", "/" + ID2), 2u);
        EXPECT_TRUE(helper.registered().empty());
    }
}

}  // namespace
