// The adaptation values behind the client: the coding-assembly flag, the
// customer time handed to the core, and the reports of the service's status.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "DiagTestSupport.h"
#include "hora/ValidationException.h"
#include "hora/diag/DiagnosticDataDistributionService.h"

namespace hora {
namespace diag {
namespace {

using namespace test;
using Bytes = std::vector<std::uint8_t>;

// Turns text into its raw bytes, without a terminating zero.
Bytes text(const std::string& t) { return Bytes(t.begin(), t.end()); }

class AdaptationValues : public ::testing::Test {
protected:
    // The fixture's callbacks record events under the mutex, because the concurrency test calls
    // them from several threads.
    AdaptationValues() {
        client.setLogger(logger);
        client.setStateManager(state);
        client.setTimeInInterface(core);
        client.setErrorCallback([this](const zd::TransactionId&, const zd::ServiceErrorEvent& e) {
            std::lock_guard<std::mutex> lock(mutex);
            errors.push_back(e);
        });
        client.setImplausibleCallback([this](const zd::TransactionId&, const zd::ServiceImplausibleEvent& e) {
            std::lock_guard<std::mutex> lock(mutex);
            implausible.push_back(e);
        });
        EXPECT_TRUE(client.initialize());
    }

    std::shared_ptr<hora::test::RecordingLogger> logger = std::make_shared<hora::test::RecordingLogger>();
    std::shared_ptr<InMemoryStateManager> state = std::make_shared<InMemoryStateManager>();
    std::shared_ptr<RecordingTimeIn> core = std::make_shared<RecordingTimeIn>();
    DiagnosticDataDistributionService client;
    std::mutex mutex;
    std::vector<zd::ServiceErrorEvent> errors;
    std::vector<zd::ServiceImplausibleEvent> implausible;
};

TEST_F(AdaptationValues, CodingAssemblyIsBitFourOfTheFirstByte) {
    std::vector<bool> heard;
    client.setSwcCodedCallback([&](bool coded) { heard.push_back(coded); });
    EXPECT_TRUE(heard.empty());  // initialized: not called at once
    // 0x10 has bit four set, so the flag stays true and the callback is not called.
    client.processDIDCodingAssembly({0x10});
    EXPECT_TRUE(heard.empty());  // the flag starts true
    // 0xEF has bit four clear, so the flag turns false and is reported.
    client.processDIDCodingAssembly({0xEF});
    // Only the first byte counts: 0x00 keeps the flag false, so nothing is reported.
    client.processDIDCodingAssembly({0x00, 0xFF});
    // 0x3F has bit four set, so the flag turns true again and is reported.
    client.processDIDCodingAssembly({0x3F, 0x00});
    EXPECT_EQ(heard, (std::vector<bool>{false, true}));
    try {
        // An empty value throws a ValidationException and leaves the flag unchanged.
        client.processDIDCodingAssembly({});
        ADD_FAILURE() << "no exception";
    } catch (const ValidationException& e) {
        EXPECT_STREQ(e.what(), "Result array too short for DID 1090 size is: 0");
    }
    EXPECT_TRUE(client.isSwcCoded());

    ASSERT_TRUE(client.start());
    client.setSwcCodedCallback([&](bool coded) { heard.push_back(coded); });
    // While the client is running, a new callback is called at once with the current flag, true
    // here.
    EXPECT_EQ(heard.size(), 3u);  // running: called at once with the flag
    EXPECT_TRUE(heard.back());
}

TEST_F(AdaptationValues, CustomerTimeReachesTheCoreOnceAndBadTextsAreRejected) {
    struct Case {
        const char* name;
        Bytes value;
        std::uint64_t hash;
        const char* error;   // validation text, empty when accepted
        bool applied;
        std::uint64_t storedHash;
    };
    const std::string good = "2024-03-31T01:30:00+01:00";
    Bytes withJunk = text(good);
    withJunk.insert(withJunk.end(), {0, 'x', 'y'});
    // A case's hash is stored even when its text is rejected, as in the 24-character,
    // 26-character, no-T, zulu and not-parsing cases. All-zero and empty values are neither
    // applied nor stored, so 18 stays. A repeated hash is skipped without error.
    const Case cases[] = {
        {"valid", text(good), 11, "", true, 11},
        {"same hash again", text(good), 11, "", false, 11},
        {"zero byte and junk", withJunk, 12, "", true, 12},
        {"negative offset", text("2024-10-27T03:00:00-05:30"), 13, "", true, 13},
        {"24 characters", text("2024-03-31T01:30:00+01:0"), 14, "time quality is bad", false, 14},
        {"26 characters", text("2024-03-31T01:30:00+01:000"), 15, "time quality is bad", false, 15},
        {"no T", text("2024-03-31 01:30:00+01:00"), 16, "time quality is bad", false, 16},
        {"zulu form", text("2024-03-31T01:30:00Z"), 17, "time quality is bad", false, 17},
        {"does not parse", text("2024-03-31T01:30:xx+01:00"), 18, "time type not valid", false, 18},
        {"all zero", Bytes(25, 0), 19, "", false, 18},
        {"empty", Bytes{}, 20, "", false, 18},
    };
    std::size_t calls = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        try {
            client.processDIDCustomerTime(c.hash, c.value);
        } catch (const ValidationException& e) {
            error = e.what();
        }
        EXPECT_EQ(error, c.error);
        if (c.applied) ++calls;
        ASSERT_EQ(core->calls().size(), calls);
        // Checked after every case, so each step's effect on the stored hash is seen on its own.
        EXPECT_EQ(state->getLastCustomerTimeValueHash(), c.storedHash);
    }
    const auto first = core->calls().at(0);
    EXPECT_EQ(first.request.date, "2024-03-31");
    // The time gains milliseconds and keeps the offset; the date is split off on its own.
    EXPECT_EQ(first.request.time, "01:30:00.000+01:00");
    EXPECT_EQ(first.request.type, TimeType::CustomerTime);
    EXPECT_EQ(first.source, InputInterfaceType::DIAGNOSIS);
    // Call 1 comes from the value with a zero byte and junk: the part after the zero byte is
    // dropped before parsing.
    EXPECT_EQ(core->calls().at(1).request.time, "01:30:00.000+01:00");
    EXPECT_EQ(core->calls().at(2).request.time, "03:00:00.000-05:30");
    EXPECT_EQ(core->calls().at(2).request.date, "2024-10-27");
    // Logged for both cases with hash 11, so the log line comes before the repeated-hash check.
    EXPECT_EQ(logger->count(zd::log::LogLevel::DEBUG, "HashValue: 11 DataSize: 25"), 2u);
    // Nine cases log this prefix: every case except all-zero and empty, including rejected texts
    // and the repeated hash.
    EXPECT_EQ(logger->count(zd::log::LogLevel::DEBUG, "Received data: 50 48 50 52 45"), 9u);
}

TEST_F(AdaptationValues, AFailureOfTheCoreIsLoggedAndTheValueAppliedAgainLater) {
    core->failure = "Too many open requests.";
    // A throwing core is caught and logged; the caller sees no exception.
    EXPECT_NO_THROW(client.processDIDCustomerTime(21, text("2024-03-31T01:30:00+01:00")));
    EXPECT_EQ(logger->count(zd::log::LogLevel::ERROR,
                            "Error while applying adaptation value CustomerTime: Too many open requests."),
              1u);
    // The hash is not stored on failure, so the same hash 21 is applied again below and reaches
    // the core.
    EXPECT_EQ(state->getLastCustomerTimeValueHash(), 0u);
    core->failure.clear();
    client.processDIDCustomerTime(21, text("2024-03-31T01:30:00+01:00"));
    EXPECT_EQ(core->calls().size(), 1u);

    // Without a core the value is skipped; its hash stays.
    client.setTimeInInterface(std::weak_ptr<TimeInInterface>());
    // An expired core entry skips the value without error, yet the hash 22 is stored.
    client.processDIDCustomerTime(22, text("2024-03-31T01:30:00+01:00"));
    EXPECT_EQ(state->getLastCustomerTimeValueHash(), 22u);
}

TEST_F(AdaptationValues, ErrorsAreReportedEveryTimeAndRecoveriesOnce) {
    using ES = zd::ServiceErrorStatus;
    using IS = zd::ServiceImplausibleStatus;
    // Reports go out on every ERROR but only on a change back to NO_ERROR: ERROR, ERROR and the
    // first NO_ERROR make three reports, and the second NO_ERROR makes none.
    client.updateErrorStatus({}, ES::NO_ERROR, 1);  // initialize set NO_ERROR: no change
    client.updateErrorStatus({}, ES::ERROR, 1);
    client.updateErrorStatus({}, ES::ERROR, 1);
    client.updateErrorStatus({}, ES::NO_ERROR, 1);
    client.updateErrorStatus({}, ES::NO_ERROR, 1);
    client.updateImplausibleStatus({}, IS::IMPLAUSIBLE, 2);
    client.updateImplausibleStatus({}, IS::IMPLAUSIBLE, 2);
    client.updateImplausibleStatus({}, IS::NOT_IMPLAUSIBLE, 2);
    client.updateImplausibleStatus({}, IS::NOT_IMPLAUSIBLE, 2);
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_EQ(errors[2].status, ES::NO_ERROR);
    // Error reports carry this fixed service id and the given method id.
    EXPECT_EQ(errors[0].serviceId, 0x8001);
    EXPECT_EQ(errors[0].methodId, 1);
    ASSERT_EQ(implausible.size(), 3u);
    EXPECT_EQ(implausible[0].methodId, 2);
    // Method ids outside the table share its unused entry instead of writing beyond it.
    EXPECT_EQ(DiagnosticDataDistributionService::mapMethodIdToArrayIndex(2), 2u);
    // 300 lies beyond the table, so it maps to index 0, the entry named in the comment above.
    EXPECT_EQ(DiagnosticDataDistributionService::mapMethodIdToArrayIndex(300), 0u);
}

// The status tables are written from reply threads and timer workers at once.
TEST_F(AdaptationValues, ConcurrentReportsKeepTheTableConsistent) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([this, t] {
            for (int i = 0; i < 200; ++i) {
                // Four threads flip three methods between ERROR and NO_ERROR 200 times each, so
                // writes to the same entry overlap.
                client.updateErrorStatus({}, (i + t) % 2 ? zd::ServiceErrorStatus::ERROR : zd::ServiceErrorStatus::NO_ERROR,
                                         static_cast<zd::ServiceMethodId>(i % 3));
            }
        });
    }
    for (auto& t : threads) t.join();
    // Reports leave in the order of the table's changes: the last report per
    // method is the table's state, so a NO_ERROR now is reported exactly for
    // the methods whose last report was ERROR.
    std::vector<zd::ServiceErrorStatus> last(3, zd::ServiceErrorStatus::NO_ERROR);
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The last recorded status per method is what the table should now hold.
        for (const auto& e : errors) last.at(e.methodId) = e.status;
        errors.clear();
    }
    // One NO_ERROR per method is reported only where the table still holds ERROR, so the count
    // shows whether the reports and the table agree.
    for (zd::ServiceMethodId m = 0; m < 3; ++m) client.updateErrorStatus({}, zd::ServiceErrorStatus::NO_ERROR, m);
    std::lock_guard<std::mutex> lock(mutex);
    std::size_t expected = 0;
    for (auto status : last) expected += status == zd::ServiceErrorStatus::ERROR ? 1 : 0;
    EXPECT_EQ(errors.size(), expected);
}

TEST_F(AdaptationValues, LifeCycleKeepsFlagAndRefusesWrongSteps) {
    // A second initialize is refused, as is reinitialize before any start, and stop while not
    // running.
    EXPECT_FALSE(client.initialize());
    EXPECT_FALSE(client.reinitialize());
    EXPECT_FALSE(client.stop());
    client.processDIDCodingAssembly({0x00});
    ASSERT_TRUE(client.start());
    ASSERT_TRUE(client.stop());
    // The false coding flag survives stop and reinitialize.
    ASSERT_TRUE(client.reinitialize());
    EXPECT_FALSE(client.isSwcCoded());
    ASSERT_TRUE(client.shutdown());
    // Shutdown returns the client to the created state, from which it can be initialized again.
    EXPECT_EQ(client.getStatus(), zd::Service::STATUS_CREATED);
    EXPECT_TRUE(client.initialize());
}

}  // namespace
}  // namespace diag
}  // namespace hora
