// The certificate client against a simulated key-management service.

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <stdexcept>

#include "ClientTestSupport.h"
#include "hora/ServiceClientTypeIdAccessImpl.h"
#include "zd/RetryFailedException.h"

namespace hora::test {
namespace {

using ac::com::runtime::testing::Test_provider;
using Certificate = std::vector<unsigned char>;

// Method id under which serve() installs the certificate handler on the simulated service.
constexpr std::uint16_t kGetCertificate = 0;

/// How the service answers one certificate identifier: an error code for
/// the first `failures` tries, then `bytes`.
struct Behaviour {
    // Number of requests for this identifier that get the error code before the service answers
    // with the bytes.
    int failures = 0;
    // Result code returned, with an empty payload, while failures is above zero.
    std::uint8_t code = 23;
    Bytes bytes;
};

// Wraps the certificate in the answer layout: three zero bytes, then its length truncated to one
// byte, then the bytes, e.g. {'r','o','o','t'} gives {0,0,0,4,'r','o','o','t'}.
Bytes certificateOutput(const Bytes& bytes) {
    Bytes out{0, 0, 0, static_cast<std::uint8_t>(bytes.size())};
    out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}

class TypeIdAccessClient : public ::testing::Test {
protected:
    // Answers come at once, but a loaded machine can hold one back for a
    // good while: only the test of the answer time itself waits a short one.
    explicit TypeIdAccessClient(std::chrono::milliseconds answerTimeout = std::chrono::seconds(10))
        : client(std::make_shared<ServiceClientTypeIdAccessImpl>(answerTimeout, 5)) {}

    // Incoming certificates are copied under the mutex because the test thread reads them through
    // certificates().
    void SetUp() override {
        env.setUp(*client);
        client->registerCertificateCallback([this](std::shared_ptr<Certificate> certificate) {
            std::lock_guard<std::mutex> lock(mutex);
            received.push_back(*certificate);
        });
    }
    // Runs stop before shutdown, so every test ends with the client taken down the same way,
    // whatever state it reached.
    void TearDown() override {
        client->stop();
        client->shutdown();
    }

    /// Offers the service answering by `behaviours`; `asked` records the identifiers in order.
    void serve(std::map<std::uint16_t, Behaviour> behaviours) {
        // The runtime may copy the handler: the countdown lives outside it.
        auto state = std::make_shared<std::map<std::uint16_t, Behaviour>>(std::move(behaviours));
        // The handler holds the shared map, so the failure countdown keeps going across calls even
        // if the runtime copies the handler.
        keys.set_method_handler(kGetCertificate, [this, state](const Bytes& request) {
            // The identifier is the first two request bytes, high byte first, e.g. {0,12} gives
            // 12; at() throws if the request has fewer than two bytes.
            const std::uint16_t id = static_cast<std::uint16_t>(request.at(0) << 8 | request.at(1));
            {
                std::lock_guard<std::mutex> lock(mutex);
                asked.push_back(id);
            }
            // operator[] inserts a default Behaviour for an identifier not in the map, which then
            // answers success with an empty certificate.
            Behaviour& b = (*state)[id];
            // Example: {3, 23, {}} answers code 23 three times, and a fourth request would get an
            // empty certificate.
            if (b.failures > 0) {
                --b.failures;
                return std::make_pair(b.code, Bytes{});
            }
            return std::make_pair(std::uint8_t{0}, certificateOutput(b.bytes));
        });
        // Offered only after the handler is set, so the first request already finds it.
        keys.offer();
    }
    std::vector<std::uint16_t> askedIds() {
        std::lock_guard<std::mutex> lock(mutex);
        return asked;
    }
    std::vector<Certificate> certificates() {
        std::lock_guard<std::mutex> lock(mutex);
        return received;
    }
    ClientEnvironment env;
    Test_provider keys{lokk::interfaces::typeidaccess::TypeIdAccess::service_name, "keys"};
    std::shared_ptr<ServiceClientTypeIdAccessImpl> client;
    // Guards asked and received, which the service handler and the certificate callback fill while
    // the test reads them.
    std::mutex mutex;
    std::vector<std::uint16_t> asked;
    std::vector<Certificate> received;
};

TEST_F(TypeIdAccessClient, CertificateTwelveIsHandedOnUnchanged) {
    serve({{12, {0, 23, {'r', 'o', 'o', 't'}}}});
    ASSERT_TRUE(client->start());
    ASSERT_TRUE(env.reported(zd::ServiceTimeout::SERVICE_AVAILABLE));
    ASSERT_TRUE(eventually([&] { return certificates().size() == 1; }));
    EXPECT_EQ(certificates()[0], (Certificate{'r', 'o', 'o', 't'}));
    EXPECT_EQ(askedIds(), (std::vector<std::uint16_t>{12}));
    EXPECT_EQ(env.logger->count(Level::DEBUG, "Requesting certificate with id 12"), 1u);
    EXPECT_EQ(env.logger->count(Level::DEBUG, "Certificate retrieved, now mapping to internal type."), 1u);
    EXPECT_EQ(env.logger->count(Level::DEBUG, "Triggering callbacks with new certificate."), 1u);
    EXPECT_EQ(env.logger->count(Level::VERBOSE, "Service handles changed: TypeIdAccess"), 1u);
}

// The cases show up to three tries per identifier, with 13 asked only after 12 used up its tries.
// An empty answer for 12 ends the fetch. One ERROR line is logged for each identifier whose tries
// all failed.
TEST_F(TypeIdAccessClient, FailedFetchesTable) {
    struct Case {
        const char* what;
        std::map<std::uint16_t, Behaviour> service;
        std::vector<std::uint16_t> asked;
        std::vector<Certificate> handedOn;
        std::size_t errorLines;
    };
    const Case cases[] = {
        {"twelve fails three times, thirteen answers",
         {{12, {3, 23, {}}}, {13, {0, 0, {'b'}}}},
         {12, 12, 12, 13},
         {{'b'}},
         1},
        {"both fail", {{12, {3, 23, {}}}, {13, {3, 21, {}}}}, {12, 12, 12, 13, 13, 13}, {}, 2},
        {"twelve empty: nothing, and no thirteen", {{12, {0, 0, {}}}}, {12}, {}, 0},
        {"twelve answers on the third try", {{12, {2, 23, {'c'}}}}, {12, 12, 12}, {{'c'}}, 0},
    };
    // Each case starts from cleared records and log and waits for the expected number of requests
    // before stopping, so later requests cannot slip into the next case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            std::lock_guard<std::mutex> lock(mutex);
            asked.clear();
            received.clear();
        }
        env.logger->clear();
        serve(c.service);
        ASSERT_TRUE(client->start());
        ASSERT_TRUE(eventually([&] { return askedIds().size() == c.asked.size(); }));
        ASSERT_TRUE(client->stop());  // waits for the fetch to end
        EXPECT_EQ(askedIds(), c.asked);
        EXPECT_EQ(certificates(), c.handedOn);
        EXPECT_EQ(env.logger->countAtLevel(Level::ERROR), c.errorLines);
        // Reinitializing the client and withdrawing the offer let the next case's serve() install
        // a fresh handler and a new search result.
        ASSERT_TRUE(client->reinitialize());
        keys.stop_offer();
    }
}

// Both identifiers fail all three tries, giving six requests and one ERROR line each, each ending
// with the last error.
TEST_F(TypeIdAccessClient, FailureTextsNameTheRetriesAndTheLastError) {
    serve({{12, {3, 23, {}}}, {13, {3, 0xFE, {}}}});
    ASSERT_TRUE(client->start());
    ASSERT_TRUE(eventually([&] { return askedIds().size() == 6; }));
    ASSERT_TRUE(client->stop());
    EXPECT_EQ(env.logger->count(Level::ERROR,
                                "Operation failed after 3 unsuccessful retries.\nTypeIdAccess::LOKK_ERROR_BUSY::23"),
              1u);
    EXPECT_EQ(env.logger->count(Level::ERROR, "Operation failed after 3 unsuccessful retries.\nTransport exception"),
              1u);
}

class TypeIdAccessClientShortAnswerTime : public TypeIdAccessClient {
protected:
    TypeIdAccessClientShortAnswerTime() : TypeIdAccessClient(std::chrono::milliseconds(100)) {}
};

// No handler is set, so each of the three tries waits out the 100 ms answer time.
TEST_F(TypeIdAccessClientShortAnswerTime, AnUnansweredRequestEndsAfterTheAnswerTime) {
    keys.offer();  // no handler: requests stay unanswered
    ASSERT_TRUE(client->start());
    ASSERT_TRUE(env.logged(Level::ERROR,
                           "Operation failed after 3 unsuccessful retries.\nTimeout while waiting for certificate "
                           "response."));
    ASSERT_TRUE(client->stop());
    EXPECT_TRUE(certificates().empty());
}

// start() is never called, so no proxy exists. The RetryFailedException handler comes first, so a
// failure that went through retries fails the test instead of reaching the message check.
TEST_F(TypeIdAccessClient, WithoutAProxyAFetchFailsAtOnceWithoutRetrying) {
    try {
        client->getCertificate(12);
        ADD_FAILURE() << "no exception";
    } catch (const zd::RetryFailedException& e) {
        ADD_FAILURE() << "retried: " << e.what();
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Proxy not initialized");
    }
}

// Offering a second instance gives a new search result, which starts another fetch. That fetch
// still goes to the first provider, so the second provider sees no requests.
TEST_F(TypeIdAccessClient, EverySearchResultFetchesAgainThroughTheSameProxy) {
    serve({{12, {0, 0, {'k'}}}});
    ASSERT_TRUE(client->start());
    ASSERT_TRUE(eventually([&] { return certificates().size() == 1; }));
    Test_provider second{lokk::interfaces::typeidaccess::TypeIdAccess::service_name, "keys2"};
    second.offer();  // a second instance: the first one's proxy stays in use
    ASSERT_TRUE(eventually([&] { return certificates().size() == 2; }));
    EXPECT_EQ(certificates()[1], (Certificate{'k'}));
    EXPECT_EQ(second.requests_received(), 0u);
    ASSERT_TRUE(client->stop());
}

}  // namespace
}  // namespace hora::test
