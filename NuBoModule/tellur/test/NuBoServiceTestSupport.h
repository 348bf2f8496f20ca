#pragma once
// What the tests of the real NuBo services share: a free loopback port, a
// plain HTTP client, and the settings of a bootstrap served on loopback
// beside a scripted service registry.

#include <cstdint>
#include <sstream>
#include <string>

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/StreamCopier.h>

#include "FakeRegistry.h"
#include "HORAservicenubo/HORANuboServiceBootstrap.h"

namespace hora::test {

/// A loopback port that nothing listens on when this returns.
inline std::uint16_t freeLoopbackPort() { return service_testing::deadEndpoint().port; }

struct HttpAnswer {
    int status = 0;
    std::string body;

    /// The "data" array of a resource's answer; empty when there is none.
    Poco::JSON::Array::Ptr data() const {
        try {
            auto object = Poco::JSON::Parser().parse(body).extract<Poco::JSON::Object::Ptr>();
            return object->getArray("data");
        } catch (const Poco::Exception&) {
            return nullptr;
        }
    }
};

/// One request on its own connection to [::1]:`port`; status 0 when the
/// server did not answer.
inline HttpAnswer httpRequest(std::uint16_t port, const std::string& method, const std::string& uri,
                              const std::string& body = "") {
    HttpAnswer answer;
    try {
        Poco::Net::HTTPClientSession session(Poco::Net::SocketAddress("::1", port));
        session.setTimeout(Poco::Timespan(5, 0));
        Poco::Net::HTTPRequest request(method, uri, Poco::Net::HTTPMessage::HTTP_1_1);
        request.setContentLength(static_cast<std::streamsize>(body.size()));
        if (!body.empty()) request.setContentType("application/json");
        session.sendRequest(request) << body;
        Poco::Net::HTTPResponse response;
        std::istream& in = session.receiveResponse(response);
        std::ostringstream text;
        Poco::StreamCopier::copyStream(in, text);
        answer.status = response.getStatus();
        answer.body = text.str();
    } catch (const Poco::Exception&) {
        answer.status = 0;
    }
    return answer;
}

/// Both services on one free loopback port; the registry's monitor checks
/// often, so that a lost entry is seen within a test.
inline HORAservicenubo::HORANuboServiceBootstrap::Settings loopbackSettings(service_testing::FakeRegistry& registry) {
    HORAservicenubo::HORANuboServiceBootstrap::Settings settings;
    settings.registry = registry.endpoint();
    settings.servicePort = freeLoopbackPort();
    settings.monitorPeriodMs = 50;
    settings.monitorRetryMs = 5;
    return settings;
}

}  // namespace hora::test
