// The simulated vehicle's fake service registry, spoken to by HORA's own
// registry client and monitor, and by plain requests for what the client
// never sends.

#include <gtest/gtest.h>

#include <mutex>
#include <sstream>
#include <vector>

#include <Poco/Delegate.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/StreamCopier.h>

#include "CaptureChannel.h"
#include "Service/SRServiceMonitor.h"
#include "Service/ServiceRegistryAbstraction.h"
#include "ac/com/runtime/testing_sync.h"
#include "hora/sim/FakeServiceRegistry.h"

namespace {

using ac::com::runtime::testing::eventually;
using hora::sim::FakeServiceRegistry;
using Nubo::MicroServiceInfo;
using Nubo::Service::ServiceRegistryAbstraction;
using Nubo::Service::SRServiceMonitor;

MicroServiceInfo info(const std::string& name, std::uint16_t port = 29711) {
    return MicroServiceInfo(Poco::UUID(), Poco::URI(), name, port, name + " service");
}

class FakeServiceRegistryTest : public ::testing::Test {
protected:
    // The fake was built with port 0, so the port is read back from it rather than fixed; "::1"
    // keeps the library on IPv6 loopback, where the fake listens.
    Nubo::RegistryEndpoint endpoint() const {
        Nubo::RegistryEndpoint e;
        e.host = "::1";
        e.port = registry.port();
        return e;
    }
    /// Status and body of one plain request.
    std::pair<int, std::string> call(const std::string& method, const std::string& uri, const std::string& body = "") {
        // A new session is opened for each request, and its ten-second timeout makes a stalled
        // fake fail the test instead of hanging it.
        Poco::Net::HTTPClientSession session("::1", registry.port());
        session.setTimeout(Poco::Timespan(10, 0));
        Poco::Net::HTTPRequest request(method, uri, Poco::Net::HTTPMessage::HTTP_1_1);
        // The length is set even for an empty body so that the fake knows where the request ends.
        request.setContentLength(static_cast<std::streamsize>(body.size()));
        session.sendRequest(request) << body;
        Poco::Net::HTTPResponse response;
        std::istream& in = session.receiveResponse(response);
        std::ostringstream text;
        // A HEAD answer carries no body, so the stream is not read and the returned text stays
        // empty.
        if (method != "HEAD") Poco::StreamCopier::copyStream(in, text);
        return {response.getStatus(), text.str()};
    }
    // Returns a copy taken under the lock, because the callback below may append from the
    // registry's own thread while the test reads.
    std::vector<std::string> heard() {
        std::lock_guard<std::mutex> lock(mutex);
        return lines;
    }

    // The level the application runs the library at: the registry's answer
    // bodies are not traced, and the client must read them all the same.
    testing_support::ScopedCapture capture{6};
    std::mutex mutex;
    std::vector<std::string> lines;
    // Declared after mutex and lines so that both exist before any request can reach the callback,
    // and destroyed before them in reverse order.
    FakeServiceRegistry registry{0, [this](const FakeServiceRegistry::Request& r) {
                                     std::lock_guard<std::mutex> lock(mutex);
                                     lines.push_back(r.describe());
                                 }};
};

TEST_F(FakeServiceRegistryTest, RegistersListsAndWithdrawsAsTheClientExpects) {
    std::vector<MicroServiceInfo> services{info("Time"), info("FactoryReset")};
    ASSERT_TRUE(ServiceRegistryAbstraction::registerServices(services, endpoint()));
    // Ids are read only after registration, because info starts each service with a null UUID and
    // the registry's answer supplies the id, which is why the two ids can differ.
    const std::string time = services[0].getIdString();
    const std::string reset = services[1].getIdString();
    EXPECT_NE(time, reset);
    ASSERT_EQ(registry.entries().size(), 2u);
    EXPECT_EQ(registry.entries()[0].id, time);
    EXPECT_EQ(registry.entries()[0].name, "Time");

    std::vector<MicroServiceInfo> listed;
    ASSERT_TRUE(ServiceRegistryAbstraction::getServiceList(listed, endpoint()));
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[1].getIdString(), reset);
    // The port given by info must come back unchanged through the list.
    EXPECT_EQ(listed[1].getPort(), 29711u);
    listed.clear();
    EXPECT_TRUE(ServiceRegistryAbstraction::findRegisteredService("Time", listed, endpoint()));
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].getIdString(), time);
    listed.clear();
    EXPECT_FALSE(ServiceRegistryAbstraction::findRegisteredService("Nowhere", listed, endpoint()));

    EXPECT_TRUE(ServiceRegistryAbstraction::unregisterServices(services, endpoint()));
    EXPECT_TRUE(registry.entries().empty());
    // A second withdrawal of the same id is refused.
    EXPECT_FALSE(ServiceRegistryAbstraction::unregisterService(services[0], endpoint()));

    const std::vector<FakeServiceRegistry::Request> requests = registry.requests();
    // The eight requests are: two PUTs, the full list, the lookups for Time and Nowhere, the two
    // DELETEs from unregisterServices, and the refused repeat.
    ASSERT_EQ(requests.size(), 8u);
    EXPECT_EQ(requests[0].describe(), "PUT /Time -> 201 /" + time);
    EXPECT_NE(requests[0].body.find("\"name\":\"Time\""), std::string::npos) << requests[0].body;
    EXPECT_EQ(requests[3].describe(), "GET /?name=Time -> 200");
    EXPECT_EQ(requests[5].describe(), "DELETE /" + time + " -> 200");
    EXPECT_EQ(requests[7].describe(), "DELETE /" + time + " -> 404");
    ASSERT_TRUE(eventually([&] { return heard().size() == 8u; }));
    EXPECT_EQ(heard()[6], "DELETE /" + reset + " -> 200");
}

TEST_F(FakeServiceRegistryTest, AForgottenEntryIsReportedGoneByTheMonitor) {
    MicroServiceInfo time = info("Time");
    ASSERT_TRUE(ServiceRegistryAbstraction::registerService(time, endpoint()));
    const std::string id = time.getIdString();
    EXPECT_EQ(call("HEAD", "/" + id).first, 200);

    struct Gone {
        std::mutex mutex;
        std::vector<std::string> ids;
        void onGone(std::string& id) {
            std::lock_guard<std::mutex> lock(mutex);
            ids.push_back(id);
        }
        std::vector<std::string> seen() {
            std::lock_guard<std::mutex> lock(mutex);
            return ids;
        }
    } gone;
    SRServiceMonitor::Settings settings;
    settings.endpoint = endpoint();
    // A 20 ms check period lets the monitor notice changes well within the wait of eventually.
    settings.checkPeriodMs = 20;
    SRServiceMonitor monitor(settings);
    monitor.serviceEntryGone += Poco::delegate(&gone, &Gone::onGone);
    monitor.addUUID(id);
    ASSERT_TRUE(eventually([&] { return monitor.status() == SRServiceMonitor::AVAILABLE; }));

    // forget removes the entry directly, without any request, so only the monitor's polling can
    // notice it; it returns true just once per id.
    EXPECT_TRUE(registry.forget(id));
    EXPECT_FALSE(registry.forget(id));
    ASSERT_TRUE(eventually([&] { return !gone.seen().empty(); }));
    // Exactly one notice is expected, naming the forgotten id, even though the monitor keeps
    // polling.
    EXPECT_EQ(gone.seen(), std::vector<std::string>{id});
    monitor.serviceEntryGone -= Poco::delegate(&gone, &Gone::onGone);
    EXPECT_EQ(call("HEAD", "/" + id).first, 404);
}

TEST_F(FakeServiceRegistryTest, RefusesWhatNoRegistryAccepts) {
    struct Case {
        std::string method;
        std::string uri;
        std::string body;
        int status;
    };
    // Each case pairs a request with the status the fake must answer, and none of them may leave
    // an entry behind.
    const Case cases[] = {
        {"PUT", "/", "{\"name\":\"Time\"}", 400},      // no name
        {"PUT", "/Time", "not json", 400},             // no description
        {"PUT", "/Time", "[1]", 400},                  // no object
        {"PUT", "/a/b", "{}", 400},                    // a name is one segment
        {"DELETE", "/", "", 404},
        {"DELETE", "/00000000-0000-1000-8000-000000000001", "", 404},
        {"HEAD", "/", "", 200},
        {"HEAD", "/00000000-0000-1000-8000-000000000001", "", 404},
        {"POST", "/Time", "{}", 405},
        {"GET", "/Time", "", 405},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(call(c.method, c.uri, c.body).first, c.status) << c.method << " " << c.uri;
    }
    EXPECT_TRUE(registry.entries().empty());
    // With nothing stored, the list is still a JSON object whose data array is empty.
    EXPECT_EQ(call("GET", "/").second, "{\"data\":[]}");
    // Refused requests are recorded too, so the count is every case plus this GET.
    EXPECT_EQ(registry.requests().size(), std::size(cases) + 1);

    // What it accepts it answers with a body, as a registry does.
    const auto created = call("PUT", "/Time", "{\"name\":\"Time\"}");
    EXPECT_EQ(created.first, 201);
    ASSERT_EQ(registry.entries().size(), 1u);
    // A created entry answers with its stored description as the body, here the JSON that was
    // sent.
    EXPECT_EQ(created.second, registry.entries()[0].description);
    // A successful DELETE answers with a small JSON status body rather than an empty one.
    EXPECT_EQ(call("DELETE", "/" + registry.entries()[0].id).second, "{\"status\":200}");
}

}  // namespace
