/*
 * Runs CorsRequestHandler in front of a loopback HTTP service and checks the status, reason,
 * Access-Control- headers and body of each answer. The fixture's service may first add a preset
 * Allow-Origin header and then calls handleRequest. Only when that call returns true does the
 * service send "served", so an empty body means the handler answered the request itself. Tests
 * change the handler's settings or the preset flag before asking, because the server reads these
 * fixture members on each request.
 */
#include <gtest/gtest.h>

#include "CaptureChannel.h"
#include "NetTestSupport.h"
#include "Nubo/Net/CorsRequestHandler.h"

namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;
using net_testing::Answer;

/// A service that applies the handler first and answers "served" when it
/// may go on.
struct CorsTest : ::testing::Test {
    // cors and presetOrigin are declared before server, so they are constructed before the handler
    // that reads them can run and are destroyed after the server.
    CorsTest()
        : server([this](Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) {
              if (presetOrigin) response.add("Access-Control-Allow-Origin", "https://preset");
              if (!cors.handleRequest(request, response)) return;
              response.setContentLength(6);
              response.send() << "served";
          }) {
        // PUT is left out of the allowed methods so that a preflight asking for it is refused with
        // 403.
        cors.setAllowedMethods({"GET", "HEAD", "POST", "DELETE", "OPTIONS", "PATCH"});
    }
    Answer ask(const std::string& method, const Headers& headers) {
        return net_testing::exchange(server.port(), method, "/Svc/res/", headers);
    }

    Nubo::Net::CorsRequestHandler cors;
    bool presetOrigin = false;
    net_testing::LoopbackServer server;
};

// The joined text the allowed methods take in an Access-Control-Allow-Methods answer.
const std::string ALL_METHODS = "GET, HEAD, POST, DELETE, OPTIONS, PATCH";

// Requests without Origin pass untouched. A GET with Origin passes with Expose-Headers and a
// wildcard Allow-Origin. A preflight, meaning OPTIONS with a requested method, is answered by the
// handler and gets no body. An empty header gives 400 with a reason that names the header.
TEST_F(CorsTest, AnswersTable) {
    struct Row {
        const char* name;
        std::string method;
        Headers request;
        int status;
        std::string reason;
        std::vector<std::string> corsHeaders;  // in order
        bool served;
    };
    const std::vector<Row> rows = {
        {"get without origin", "GET", {}, 200, "OK", {}, true},
        {"get with origin", "GET", {{"Origin", "http://other:8000"}}, 200, "OK",
         {"Access-Control-Expose-Headers: Location", "Access-Control-Allow-Origin: *"}, true},
        {"get with empty origin", "GET", {{"Origin", ""}}, 400, "HTTP header field Origin is empty", {}, false},
        {"preflight with headers", "OPTIONS",
         {{"Origin", "http://other"}, {"Access-Control-Request-Method", "POST"},
          {"Access-Control-Request-Headers", "X-A, X-B"}},
         200, "OK",
         {"Access-Control-Allow-Origin: *", "Access-Control-Allow-Methods: " + ALL_METHODS,
          "Access-Control-Allow-Headers: X-A, X-B", "Access-Control-Expose-Headers: Location"},
         false},
        {"preflight without headers", "OPTIONS",
         {{"Origin", "http://other"}, {"Access-Control-Request-Method", "GET"}}, 200, "OK",
         {"Access-Control-Allow-Origin: *", "Access-Control-Allow-Methods: " + ALL_METHODS,
          "Access-Control-Expose-Headers: Location"},
         false},
        {"preflight with empty requested headers", "OPTIONS",
         {{"Origin", "http://other"}, {"Access-Control-Request-Method", "GET"}, {"Access-Control-Request-Headers", ""}},
         400, "HTTP header field Access-Control-Request-Headers is empty",
         {"Access-Control-Allow-Origin: *", "Access-Control-Allow-Methods: " + ALL_METHODS}, false},
        {"preflight for a method not allowed", "OPTIONS",
         {{"Origin", "http://other"}, {"Access-Control-Request-Method", "PUT"}}, 403, "Forbidden", {}, false},
        {"preflight without origin", "OPTIONS", {{"Access-Control-Request-Method", "GET"}}, 400, "Bad Request", {},
         false},
        {"preflight without method", "OPTIONS", {{"Origin", "http://other"}}, 400, "Bad Request", {}, false},
        {"preflight with empty origin", "OPTIONS", {{"Origin", ""}, {"Access-Control-Request-Method", "GET"}}, 400,
         "HTTP header field Origin is empty", {}, false},
        {"preflight with empty method", "OPTIONS", {{"Origin", "x"}, {"Access-Control-Request-Method", ""}}, 400,
         "HTTP header field Access-Control-Request-Method is empty", {}, false},
    };
    // Header order is compared too: a GET lists Expose-Headers before Allow-Origin, while a
    // preflight lists Allow-Origin first. A 400 for empty requested headers still carries the two
    // headers already set.
    for (const auto& row : rows) {
        const Answer answer = ask(row.method, row.request);
        EXPECT_EQ(answer.status, row.status) << row.name;
        EXPECT_EQ(answer.reason, row.reason) << row.name;
        EXPECT_EQ(answer.headerNames("Access-Control-"), row.corsHeaders) << row.name;
        EXPECT_EQ(answer.body, row.served ? "served" : "") << row.name;
    }
}

// Allow-Credentials appears when the allowed origin is a named one and the request comes from that
// origin.
TEST_F(CorsTest, CredentialsGoOnlyWithANamedOrigin) {
    cors.setAllowedOrigin("http://allowed");
    const Answer answer =
        ask("OPTIONS", {{"Origin", "http://allowed"}, {"Access-Control-Request-Method", "GET"}});
    EXPECT_EQ(answer.headerNames("Access-Control-Allow-Credentials"),
              std::vector<std::string>{"Access-Control-Allow-Credentials: true"});
}

// With an empty allowed origin, a GET with Origin gets 500 and a preflight gets 400. Both log the
// error, hence the count of 2.
TEST_F(CorsTest, WithoutAllowedOriginRequestsWithOriginAreRefused) {
    testing_support::ScopedCapture capture(8);
    cors.setAllowedOrigin("");
    Answer answer = ask("GET", {{"Origin", "http://other"}});
    EXPECT_EQ(answer.status, 500);
    EXPECT_EQ(answer.reason, "Allowed Origin is not given for this service");
    answer = ask("OPTIONS", {{"Origin", "http://other"}, {"Access-Control-Request-Method", "GET"}});
    EXPECT_EQ(answer.status, 400);
    EXPECT_EQ(capture->count("Error: No origin is set - request is NOT handled like a CORS request"), 2u);
}

// When Allow-Origin is already on the response, a GET passes without further CORS headers. An
// OPTIONS preflight is still answered by the handler: 200 with no body.
TEST_F(CorsTest, AnAnsweredOriginIsLeftAloneAndOptionsStillGetAnAnswer) {
    presetOrigin = true;
    Answer answer = ask("GET", {{"Origin", "http://other"}});
    EXPECT_EQ(answer.body, "served");
    EXPECT_EQ(answer.headerNames("Access-Control-"),
              std::vector<std::string>{"Access-Control-Allow-Origin: https://preset"});
    answer = ask("OPTIONS", {{"Origin", "http://other"}, {"Access-Control-Request-Method", "GET"}});
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "");
}

}  // namespace
