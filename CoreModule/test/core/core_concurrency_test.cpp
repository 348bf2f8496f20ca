// The entries of other threads running at once with the core thread.

#include <gtest/gtest.h>

#include <future>
#include <set>
#include <stdexcept>

#include "CoreTestHarness.h"
#include "TestTimes.h"

namespace hora::test {
namespace {

constexpr int ROUNDS = 40;

/// Factory resets (whose answer restarts the Rtd2 client on the core
/// thread), Rtd2 notifications (client lock, then core lock, then a new
/// request in automatic mode) and customer-time requests, all at once.
TEST(CoreConcurrencyTest, ResetsNotificationsAndRequestsAtOnceNeitherDeadlockNorShareSequenceNumbers) {
    HarnessOptions options;
    options.openRequestTimeoutMs = 2000;
    options.lockTimeout = 2000ms;
    CoreHarness harness(options);
    harness.startAvailable();
    harness.deliverGoodTimes(makeTime(2024, 5, 1, 10));
    harness.core->settle();

    auto resets = std::async(std::launch::async, [&] {
        for (int i = 0; i < ROUNDS; ++i) harness.core->factoryReset();
    });
    auto notifications = std::async(std::launch::async, [&] {
        for (int i = 0; i < ROUNDS; ++i) {
            try {
                harness.rtd2().deliver({zoneInfo(1 + i % 3, 2 + i % 3, i % 2 == 0)});
            } catch (const std::logic_error&) {
                // lock time-out: allowed under load, the list stays unaccepted
            }
        }
    });
    auto requests = std::async(std::launch::async, [&] {
        for (int i = 0; i < ROUNDS; ++i) {
            HORA_DT_updateTime_struct request;
            request.type = TimeType::CustomerTime;
            request.date = "2030-06-0" + std::to_string(1 + i % 9);
            request.time = "12:00:00.000Z";
            try {
                harness.core->updateCustomerTime(request, InputInterfaceType::SOMEIP);
            } catch (const std::exception&) {
                // refused in automatic mode, or timed out: both allowed here
            }
        }
    });
    for (auto* done : {&resets, &notifications, &requests}) {
        ASSERT_EQ(std::future_status::ready, done->wait_for(20s)) << "deadlock";
        done->get();
    }
    harness.core->settle();

    std::set<int32_t> numbers;
    const auto offsets = harness.timemaster().offsets();
    for (const auto& offset : offsets) numbers.insert(*offset.sequenceNr);
    EXPECT_EQ(offsets.size(), numbers.size());
    EXPECT_GT(offsets.size(), 0u);
}

/// Many threads asking for offsets at once get distinct sequence numbers.
TEST(CoreConcurrencyTest, ConcurrentFactoryResetsGetDistinctSequenceNumbers) {
    CoreHarness harness;
    harness.startAvailable();
    harness.timemaster().answering = false;
    harness.deliverGoodTimes(makeTime(2024, 5, 1, 10));
    harness.core->settle();
    std::vector<std::future<void>> callers;
    for (int t = 0; t < 4; ++t) {
        callers.push_back(std::async(std::launch::async, [&] {
            for (int i = 0; i < 25; ++i) harness.core->factoryReset();
        }));
    }
    for (auto& caller : callers) caller.get();
    ASSERT_TRUE(harness.timemaster().waitForOffsets(100));
    std::set<int32_t> numbers;
    for (const auto& offset : harness.timemaster().offsets()) numbers.insert(*offset.sequenceNr);
    EXPECT_EQ(100u, numbers.size());
}

}  // namespace
}  // namespace hora::test
