// The registry client against a scripted registry on loopback.

#include <gtest/gtest.h>

#include "CaptureChannel.h"
#include "FakeRegistry.h"

#include <set>

#include <Poco/JSON/Parser.h>

namespace {

using namespace service_testing;
using Nubo::MicroServiceInfo;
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
