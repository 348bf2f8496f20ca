// Customer-time requests, the customer offset, open requests and the synchronized entries.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>

#include "CoreTestHarness.h"
#include "TestTimes.h"
#include "hora/TimeCalculator.h"
#include "hora/ValidationException.h"

namespace hora::test {
namespace {

using Level = zd::log::LogLevel;

// Date and time are optional so that a missing part can be tested; the type defaults to
// CustomerTime, and std::nullopt tests a request without a type.
HORA_DT_updateTime_struct customerRequest(std::optional<std::string> date, std::optional<std::string> time,
                                          std::optional<TimeType> type = TimeType::CustomerTime) {
    HORA_DT_updateTime_struct request;
    request.type = type;
    request.date = std::move(date);
    request.time = std::move(time);
    return request;
}

// The offset TimeCalculator computes for the given moment; the expectations compare it with the
// offset the core sends.
int32_t offsetOf(int year, int month, int day, int hour, int minute, int second) {
    return static_cast<int32_t>(TimeCalculator::calcOffsetInSeconds(makeTime(year, month, day, hour, minute, second)));
}

class CustomerTimeTest : public ::testing::Test {
protected:
    // The subclasses pass shorter or longer waits through here.
    explicit CustomerTimeTest(HarnessOptions options = HarnessOptions()) : harness(options) {}

    // Each test starts from good stored times of 2024-05-01 10:00, settled so later checks see no
    // leftover work.
    void SetUp() override {
        harness.startAvailable();
        harness.deliverGoodTimes(makeTime(2024, 5, 1, 10));
        harness.core->settle();
    }

    // With these arguments the stored Rtd2 info puts the state into Automatic mode; the assert
    // guards the tests that rely on it.
    void switchToAutomatic() {
        harness.state->setRtd2Info(makeZone(1, 0, 2024, 10, 27, 3, 0), makeZone(2, 0, 2025, 3, 30, 2, 0), false, true);
        ASSERT_EQ(TimeSettingsMode::Automatic, harness.state->getMode());
    }

    CoreHarness harness;
};

TEST_F(CustomerTimeTest, SetFromSomeIpSendsTheOffsetAndReturnsTheAnsweredTime) {
    // The fake answers at once, so the call returns the customer time that was reported with the
    // SET's own sequence number. That number is also the last one the core issued.
    const HORA_DT_time_struct result =
        harness.core->updateCustomerTime(customerRequest("2030-06-01", "12:00:00.000Z"), InputInterfaceType::SOMEIP);
    const auto offsets = harness.timemaster().offsets();
    ASSERT_EQ(1u, offsets.size());
    EXPECT_EQ(-618062400, *offsets[0].offset);
    EXPECT_EQ(1, *offsets[0].elementId);
    EXPECT_EQ(static_cast<int32_t>(harness.core->lastSequenceNr()), *offsets[0].sequenceNr);
    EXPECT_EQ(2030, result.year);
    EXPECT_EQ(12, result.hour);
    EXPECT_EQ(*offsets[0].sequenceNr, result.sequenceNr);
    EXPECT_EQ(1u, harness.logger->count(Level::INFO, "Processing update customer time request from SOMEIP"));
    EXPECT_EQ(1u, harness.logger->count(Level::INFO, "New customer offset enqueued: -618062400"));
    EXPECT_EQ(1u, harness.logger->count(Level::INFO, "Response received, returning ..."));
}

TEST_F(CustomerTimeTest, MissingDateOrTimeIsTakenFromTheStoredCustomerTime) {
    struct Case {
        const char* name;
        HORA_DT_updateTime_struct request;
        int32_t offset;
    };
    // The cases share one harness and run in order. The first keeps the stored date 2024-05-01 and
    // sets 08:30. The second sets 2025-02-03 and takes 08:30 from the customer time the first
    // answer stored.
    const std::vector<Case> cases = {
        {"only a time", customerRequest(std::nullopt, "08:30:00.000Z"), offsetOf(2024, 5, 1, 8, 30, 0)},
        {"only a date", customerRequest("2025-02-03", std::nullopt), offsetOf(2025, 2, 3, 8, 30, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        harness.core->updateCustomerTime(c.request, InputInterfaceType::SOMEIP);
        EXPECT_EQ(c.offset, *harness.timemaster().offsets().back().offset);
    }
}

TEST_F(CustomerTimeTest, UnchangedOffsetSendsNothingUnlessTheStoredTimeIsBad) {
    // The same moment as the stored customer time gives an unchanged offset, so no SET is sent and
    // the call returns without waiting.
    harness.core->updateCustomerTime(customerRequest("2024-05-01", "10:00:00.000Z"), InputInterfaceType::SOMEIP);
    EXPECT_TRUE(harness.timemaster().offsets().empty());
    EXPECT_EQ(1u, harness.logger->count(Level::INFO, "Customer offset is unchanged, nothing to do."));
    EXPECT_EQ(1u, harness.logger->count(Level::INFO, "No request created, continue non blocking ..."));

    // The same moment stored with 3 as the last makeTime argument counts as bad, and the identical
    // request now sends an offset.
    HORA_DT_time_struct bad = makeTime(2024, 5, 1, 10, 0, 0, 0, TimeType::CustomerTime, 3);
    harness.state->setCustomerTime(bad);
    harness.core->updateCustomerTime(customerRequest("2024-05-01", "10:00:00.000Z"), InputInterfaceType::SOMEIP);
    EXPECT_EQ(1u, harness.timemaster().offsets().size());
}

TEST_F(CustomerTimeTest, RefusedRequestsChangeNothing) {
    struct Case {
        const char* name;
        HORA_DT_updateTime_struct request;
        bool automatic;
        std::string text;
    };
    // The text check pins the exception message of each refusal. The automatic case is last
    // because the switch to Automatic mode stays for any later case.
    const std::vector<Case> cases = {
        {"UTC type", customerRequest("2030-06-01", "12:00:00.000Z", TimeType::UTC), false,
         "Invalid time type received, must be CustomerTime"},
        {"no type", customerRequest("2030-06-01", "12:00:00.000Z", std::nullopt), false,
         "Invalid time type received, must be CustomerTime"},
        {"unreadable text", customerRequest("2030-06-01", "12h", TimeType::CustomerTime), false,
         "Invalid time type received, must be CustomerTime"},
        {"year out of range", customerRequest("2100-01-01", "00:00:00.000Z"), false, "year out of range"},
        {"automatic mode", customerRequest("2030-06-01", "12:00:00.000Z"), true,
         "Customer time can not be set in Automatic Time Mode"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Setting the flag before every case lets the check below show that a refused NUBO request
        // leaves the factory-default flag untouched.
        harness.state->setIsFactoryDefault(true);
        if (c.automatic) switchToAutomatic();
        const auto resetsBefore = harness.resetOut->published().size();
        try {
            harness.core->updateCustomerTime(c.request, InputInterfaceType::NUBO);
            ADD_FAILURE() << "no exception";
        } catch (const std::exception& e) {
            EXPECT_EQ(c.text, e.what());
        }
        // The settle gives anything a refused request might have queued the chance to run before
        // the checks.
        harness.core->settle();
        EXPECT_TRUE(harness.state->getIsFactoryDefault());
        EXPECT_EQ(resetsBefore, harness.resetOut->published().size());
        EXPECT_TRUE(harness.timemaster().offsets().empty());
    }
}

TEST_F(CustomerTimeTest, NuboRequestClearsTheFactoryDefaultFlagAndPublishesIt) {
    harness.state->setIsFactoryDefault(true);
    const auto resetsBefore = harness.resetOut->published().size();
    // A NUBO request clears the factory-default flag, and the core publishes the change as a reset
    // record with isFactoryDefault false.
    harness.core->updateCustomerTime(customerRequest("2030-06-01", "12:00:00.000Z"), InputInterfaceType::NUBO);
    EXPECT_FALSE(harness.state->getIsFactoryDefault());
    ASSERT_TRUE(harness.resetOut->waitFor(resetsBefore + 1));
    EXPECT_FALSE(harness.resetOut->published().back().isFactoryDefault);
}

TEST_F(CustomerTimeTest, DiagnosisInAutomaticModeSetsUtcPlusTheRequestedOffset) {
    switchToAutomatic();
    const auto settingsBefore = harness.nubo->settingsPublished().size();
    // Stored UTC is 10:00, and the +02:00 in the request makes the sent offset that of 12:00 on
    // the stored date. The published settings give 120 minutes with no daylight saving.
    HORA_DT_updateTime_struct request = customerRequest("2030-06-01", "12:00:00.000+02:00");
    harness.core->updateCustomerTime(request, InputInterfaceType::DIAGNOSIS);
    ASSERT_TRUE(harness.timemaster().waitForOffsets(1));
    EXPECT_EQ(offsetOf(2024, 5, 1, 12, 0, 0), *harness.timemaster().offsets()[0].offset);
    ASSERT_TRUE(harness.nubo->waitForSettings(settingsBefore + 1));
    const HORA_DT_timeSettings_struct settings = harness.nubo->settingsPublished().back();
    EXPECT_EQ(120, settings.timeZoneOffset);
    EXPECT_FALSE(settings.dstActive);
    EXPECT_EQ(TimeSettingsMode::Automatic, settings.mode);
}

class CustomerTimeTimeoutTest : public CustomerTimeTest {
protected:
    // 600 ms makes an unanswered request fail quickly, and the 100 ms lock time-out refuses a
    // second caller long before the first one's wait ends.
    static HarnessOptions shortWait() {
        HarnessOptions options;
        options.openRequestTimeoutMs = 600;
        options.lockTimeout = 100ms;
        return options;
    }
    CustomerTimeTimeoutTest() : CustomerTimeTest(shortWait()) {}
};

TEST_F(CustomerTimeTimeoutTest, UnansweredRequestTimesOutAndALateAnswerOnlyMovesTheClock) {
    // The SET is recorded but not answered, so the call waits until the open-request time-out.
    harness.timemaster().answering = false;
    try {
        harness.core->updateCustomerTime(customerRequest("2030-06-01", "12:00:00.000Z"), InputInterfaceType::SOMEIP);
        ADD_FAILURE() << "no exception";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ("timeout after waiting for response", e.what());
    }
    // The answer for the request that timed out still arrives with its sequence number. It
    // completes nothing, yet it updates the stored customer time to 2030.
    const int32_t lateNr = *harness.timemaster().offsets().back().sequenceNr;
    harness.timemaster().deliverTimes(makeTime(2024, 5, 1, 10, 0, 1),
                                      makeTime(2030, 6, 1, 12, 0, 0, 0, TimeType::CustomerTime), lateNr);
    harness.core->settle();
    EXPECT_EQ(2030, harness.state->getCustomerTime().year);
}

TEST_F(CustomerTimeTimeoutTest, SecondCallerIsRefusedWhileTheFirstWaits) {
    harness.timemaster().answering = false;
    // The first caller keeps the core's lock while it waits; the recorded SET shows it has reached
    // that point.
    auto first = std::async(std::launch::async, [&] {
        harness.core->updateCustomerTime(customerRequest("2030-06-01", "12:00:00.000Z"), InputInterfaceType::NUBO);
    });
    ASSERT_TRUE(harness.timemaster().waitForOffsets(1));  // the first holds the lock now
    try {
        // Another entry of the same core meets the held lock and fails after the lock time-out
        // without processing anything.
        harness.core->updateTimeSettings(HORA_DT_updateTimeSettings_struct{}, InputInterfaceType::SOMEIP);
        ADD_FAILURE() << "no exception";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ("Too many open requests.", e.what());
    }
    EXPECT_EQ(1u, harness.logger->count(Level::WARN, "Timeout in updateTimeSettings. Too many open requests."));
    EXPECT_EQ(0u, harness.logger->count(Level::INFO, "Processing update timeSettings request"));
    // Unanswered, the first caller then times out as well.
    EXPECT_THROW(first.get(), std::logic_error);

    // A time-zone notification meeting the lock time-out is not lost.
    harness.timemaster().answering = false;
    auto blocker = std::async(std::launch::async, [&] {
        try {
            harness.core->updateCustomerTime(customerRequest("2031-06-01", "12:00:00.000Z"), InputInterfaceType::NUBO);
        } catch (const std::logic_error&) {
        }
    });
    ASSERT_TRUE(harness.timemaster().waitForOffsets(2));
    // The core's lock time-out reaches the notification's thread as an exception, and the list is
    // not accepted. After the blocker ends, the same list is accepted and sets the one-hour zone.
    EXPECT_THROW(harness.rtd2().deliver({zoneInfo(1, 2, false)}), std::logic_error);
    EXPECT_EQ(1u, harness.logger->count(Level::WARN, "Timeout in serviceResourceUpdateRTD2. Too many open requests."));
    blocker.get();
    EXPECT_TRUE(harness.rtd2().deliver({zoneInfo(1, 2, false)}));
    EXPECT_EQ(1, harness.state->getRtd2ActiveTimezone().timezoneOffsetHours);
}

TEST_F(CustomerTimeTest, SecondCallerGoesOnWhenTheFirstIsAnswered) {
    harness.timemaster().answering = false;
    // The default waits apply here: the second caller must get the lock within the lock time-out,
    // while the first waits for its answer.
    auto first = std::async(std::launch::async, [&] {
        return harness.core->updateCustomerTime(customerRequest("2030-06-01", "12:00:00.000Z"),
                                                InputInterfaceType::NUBO);
    });
    ASSERT_TRUE(harness.timemaster().waitForOffsets(1));
    auto second = std::async(std::launch::async, [&] {
        return harness.core->updateCustomerTime(customerRequest("2031-06-01", "12:00:00.000Z"),
                                                InputInterfaceType::NUBO);
    });
    // From now on the second caller's SET is answered at once. The first caller's answer is
    // delivered by hand with its sequence number, which releases the lock for the second.
    harness.timemaster().answering = true;
    const auto offset = harness.timemaster().offsets()[0];
    harness.timemaster().deliverTimes(makeTime(2024, 5, 1, 10, 0, 1),
                                      makeTime(2030, 6, 1, 12, 0, 0, 0, TimeType::CustomerTime), *offset.sequenceNr);
    EXPECT_EQ(2030, first.get().year);
    EXPECT_EQ(2031, second.get().year);
}

// Both the customer-time request and the factory reset have unanswered SETs open when the core is
// stopped.
TEST_F(CustomerTimeTest, StopFailsEveryOpenRequest) {
    harness.timemaster().answering = false;
    auto waiting = std::async(std::launch::async, [&] {
        harness.core->updateCustomerTime(customerRequest("2030-06-01", "12:00:00.000Z"), InputInterfaceType::SOMEIP);
    });
    ASSERT_TRUE(harness.timemaster().waitForOffsets(1));
    const auto resetsBefore = harness.resetOut->published().size();
    harness.core->factoryReset();
    ASSERT_TRUE(harness.timemaster().waitForOffsets(2));

    // The stop fails the waiting request. After it, exactly one new reset record with reason
    // "dataUpdate" has been published.
    ASSERT_TRUE(harness.core->stop());
    EXPECT_THROW(waiting.get(), std::logic_error);
    ASSERT_EQ(resetsBefore + 1, harness.resetOut->published().size());
    EXPECT_EQ("dataUpdate", harness.resetOut->published().back().restrictionReason);

    // After the resume an old answer finds nothing to complete.
    ASSERT_TRUE(harness.core->reinitialize());
    ASSERT_TRUE(harness.core->start());
    // The reset's sequence number no longer belongs to an open request. Its answer leaves the last
    // factory reset at 0 and publishes no further reset.
    const int32_t resetNr = *harness.timemaster().offsets()[1].sequenceNr;
    harness.timemaster().deliverTimes(makeTime(2024, 5, 1, 10, 0, 2),
                                      makeTime(2000, 1, 1, 0, 0, 0, 0, TimeType::CustomerTime), resetNr);
    harness.core->settle();
    EXPECT_EQ(0u, harness.state->getLastFactoryReset());
    EXPECT_EQ(resetsBefore + 1, harness.resetOut->published().size());
}

// Between a stop and the next reinitialize a request fails at once: the
// stopped core sends no SET and no answer can come. From the reinitialize
// on, a request waits again and is answered once the core runs.
class StoppedCoreCustomerTimeTest : public CustomerTimeTest {
protected:
    // A five-second wait lets the test tell an immediate refusal (under one second) from a
    // time-out.
    static HarnessOptions longWait() {
        HarnessOptions options;
        options.openRequestTimeoutMs = 5000;
        return options;
    }
    StoppedCoreCustomerTimeTest() : CustomerTimeTest(longWait()) {}
};

TEST_F(StoppedCoreCustomerTimeTest, RequestWhileStoppedFailsAtOnceAndWaitsAgainAfterTheReinitialize) {
    ASSERT_TRUE(harness.core->stop());
    const auto start = std::chrono::steady_clock::now();
    try {
        harness.core->updateCustomerTime(customerRequest("2030-06-01", "12:00:00.000Z"), InputInterfaceType::NUBO);
        ADD_FAILURE() << "no failure";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ("request cancelled, the core is stopping", e.what());
    }
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(took).count(), 1000);

    ASSERT_TRUE(harness.core->reinitialize());
    // A request made after the reinitialize but before the start waits. Once the core runs, its
    // SET goes out and is answered with 2031.
    auto waiting = std::async(std::launch::async, [&] {
        return harness.core->updateCustomerTime(customerRequest("2031-06-01", "12:00:00.000Z"),
                                                InputInterfaceType::NUBO);
    });
    ASSERT_TRUE(harness.core->start());
    ASSERT_TRUE(harness.timemaster().waitForOffsets(1));
    EXPECT_EQ(2031, waiting.get().year);
}

}  // namespace
}  // namespace hora::test
