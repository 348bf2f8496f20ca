/*
 * Tests RetryPolicy::retry. It calls an operation up to the given number of tries, catching
 * exceptions of the named type and pausing between attempts, with the pause doubled each time if
 * asked. When the tries run out, it throws RetryFailedException with the count and the last error
 * text. FlakyOperation fails a set number of times and timestamps every call, so tests can check
 * both the call count and the pauses actually taken.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <vector>

#include "zd/RetryPolicy.h"

namespace {

using Clock = std::chrono::steady_clock;

// Counts calls, records when they happened and fails the first `failures` times.
struct FlakyOperation {
    int failures;
    std::vector<Clock::time_point> calls;

    int operator()() {
        calls.push_back(Clock::now());
        // Calls 1..failures throw; the next call returns its own number, so a success result
        // equals the number of calls made.
        if (static_cast<int>(calls.size()) <= failures) throw std::runtime_error("x");
        return static_cast<int>(calls.size());
    }

    // Milliseconds between call i and call i + 1.
    long long pauseMs(std::size_t i) const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(calls[i + 1] - calls[i]).count();
    }
};

struct RetryCase {
    const char* name;
    int failures;
    unsigned char tries;
    unsigned int delayMs;
    bool doubleDelay;
    int expectedCalls;
    bool expectSuccess;
    std::vector<long long> minPausesMs;
};

class RetryPolicyTable : public ::testing::TestWithParam<RetryCase> {};

TEST_P(RetryPolicyTable, CallsPausesAndOutcome) {
    const RetryCase& c = GetParam();
    FlakyOperation op{c.failures, {}};
    // Wrapped in a std::function that refers to op, so its calls are recorded outside retry.
    std::function<int()> call = [&op] { return op(); };
    if (c.expectSuccess) {
        EXPECT_EQ((zd::RetryPolicy::retry<std::exception, int>(call, c.tries, c.delayMs, c.doubleDelay)),
                  c.expectedCalls);
    } else {
        try {
            zd::RetryPolicy::retry<std::exception, int>(call, c.tries, c.delayMs, c.doubleDelay);
            ADD_FAILURE() << "no exception";
        } catch (const zd::RetryFailedException& e) {
            EXPECT_STREQ(e.what(), ("Operation failed after " + std::to_string(c.tries) +
                                    " unsuccessful retries.\nx")
                                       .c_str());
        }
    }
    ASSERT_EQ(static_cast<int>(op.calls.size()), c.expectedCalls);
    for (std::size_t i = 0; i < c.minPausesMs.size(); ++i) EXPECT_GE(op.pauseMs(i), c.minPausesMs[i]);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RetryPolicyTable,
    ::testing::Values(RetryCase{"SucceedsAtOnce", 0, 3, 20, true, 1, true, {}},
                      RetryCase{"FailsTwiceThenSucceeds", 2, 3, 20, true, 3, true, {20, 40}},
                      RetryCase{"AlwaysFails", 10, 3, 10, false, 3, false, {10, 10}},
                      RetryCase{"SingleTry", 10, 1, 1000, true, 1, false, {}},
                      RetryCase{"NoDelayNoPause", 4, 5, 0, true, 5, true, {}}),
    [](const ::testing::TestParamInfo<RetryCase>& info) { return info.param.name; });

// A delay of 0 stays 0 even with doubling, so four failing tries finish well under 500 ms.
TEST(RetryPolicy, LastPauseIsNotTakenAndDelayZeroNeverSleeps) {
    FlakyOperation op{10, {}};
    const auto start = Clock::now();
    EXPECT_THROW((zd::RetryPolicy::retry<std::exception, int>([&op] { return op(); }, 4, 0, true)),
                 zd::RetryFailedException);
    EXPECT_EQ(op.calls.size(), 4u);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
}

// An int is not a std::exception, so it leaves retry after the first call without a retry.
TEST(RetryPolicy, ForeignExceptionsLeaveAtOnce) {
    int calls = 0;
    try {
        zd::RetryPolicy::retry<std::exception, void>(
            [&calls] {
                ++calls;
                throw 7;
            },
            3, 1, false);
        ADD_FAILURE() << "no exception";
    } catch (int value) {
        EXPECT_EQ(value, 7);
    }
    EXPECT_EQ(calls, 1);
}

// With zero tries, the loop body never runs and retry throws the const char* shown.
TEST(RetryPolicy, ZeroTriesCallsNothing) {
    int calls = 0;
    try {
        zd::RetryPolicy::retry<std::exception, void>([&calls] { ++calls; }, 0, 1, false);
        ADD_FAILURE() << "no exception";
    } catch (const char* text) {
        EXPECT_STREQ(text, "illegal exit of for loop");
    }
    EXPECT_EQ(calls, 0);
}

TEST(RetryPolicy, EmptyOperationCountsAsFailureAndResultsPassThrough) {
    // Calling an empty std::function throws bad_function_call, a std::exception, so it is retried
    // and ends like any other failure. A successful first call returns its value unchanged, with
    // no pause.
    EXPECT_THROW((zd::RetryPolicy::retry<std::exception, void>({}, 2, 0, false)), zd::RetryFailedException);
    const auto bytes = zd::RetryPolicy::retry<std::exception, std::vector<unsigned char>>(
        [] { return std::vector<unsigned char>{1, 2, 3}; }, 3, 50, true);
    EXPECT_EQ(bytes, (std::vector<unsigned char>{1, 2, 3}));
    EXPECT_STREQ(zd::RetryFailedException().what(), "Retry policy failed, number of retries exceeded.");
}

}  // namespace
