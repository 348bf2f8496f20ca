// Thread pool, strands, deadline guard and callouts.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "ac/com/Deadline_guard.h"
#include "ac/com/Strand.h"
#include "ac/com/apply_callout.h"
#include "com_test_support.h"

using ac::com::Strand;
using ac::com::static_thread_pool;
using comtest::eventually;
using comtest::Latch;

TEST(ComStrand, RunsItemsInOrderNeverConcurrently) {
    static_thread_pool pool(4);
    auto strand = Strand::make(pool);
    std::mutex mutex;
    std::vector<int> order;
    std::atomic<int> inside{0};
    std::atomic<bool> overlap{false};
    constexpr int kItems = 500;
    for (int i = 0; i < kItems; ++i) {
        strand->internal_post([&, i] {
            if (inside.fetch_add(1) != 0) overlap = true;
            {
                std::lock_guard<std::mutex> lock(mutex);
                order.push_back(i);
            }
            inside.fetch_sub(1);
        });
    }
    strand->internal_wait();
    EXPECT_FALSE(overlap);
    ASSERT_EQ(order.size(), static_cast<std::size_t>(kItems));
    for (int i = 0; i < kItems; ++i) EXPECT_EQ(order[i], i);
    EXPECT_EQ(strand->state(), Strand::kStopped);
    EXPECT_EQ(strand->count(), 0u);
}

TEST(ComStrand, StoppedStrandDropsNewWorkSilently) {
    static_thread_pool pool(1);
    auto strand = Strand::make(pool);
    strand->internal_wait();
    bool ran = false;
    strand->internal_post([&] { ran = true; });
    pool.stop();
    EXPECT_FALSE(ran);
    EXPECT_EQ(strand->count(), 0u);
}

TEST(ComStrand, WaitFromOwnItemReturnsAtOnceAndQueuedWorkStillRuns) {
    static_thread_pool pool(2);
    auto strand = Strand::make(pool);
    Latch done;
    Latch bothPosted;
    std::atomic<bool> second{false};
    strand->internal_post([&] {
        // Only once the second item is queued: work posted after the wait
        // began is dropped, and that is not what this test is about.
        ASSERT_TRUE(bothPosted.wait());
        strand->internal_wait();  // must not wait for itself
        done.open();
    });
    strand->internal_post([&] { second = true; });
    bothPosted.open();
    ASSERT_TRUE(done.wait());
    strand->internal_wait();
    EXPECT_TRUE(second);
}

// A strand whose last owner drops it from one of its own items stays alive
// until the item is finished.
TEST(ComStrand, LastOwnerMayDropStrandFromItsOwnItem) {
    static_thread_pool pool(2);
    for (int round = 0; round < 200; ++round) {
        auto holder = std::make_shared<std::shared_ptr<Strand>>(Strand::make(pool));
        Latch done;
        std::weak_ptr<Strand> weak = *holder;
        (*holder)->internal_post([holder, &done] {
            holder->reset();
            done.open();
        });
        holder.reset();
        ASSERT_TRUE(done.wait());
        ASSERT_TRUE(eventually([&] { return weak.expired(); }));
    }
}

// Posting to a strand whose pool stopped does not leave work counted that
// nobody will run: the owner's wait returns.
TEST(ComStrand, StoppedPoolNeverHangsTheStrandsOwner) {
    static_thread_pool pool(1);
    auto strand = Strand::make(pool);
    pool.stop();
    bool ran = false;
    strand->internal_post([&] { ran = true; });
    EXPECT_EQ(strand->count(), 0u);
    strand->internal_wait();  // returns
    EXPECT_FALSE(ran);
}

TEST(ComStrand, PoolStopRunsWorkAlreadyQueued) {
    auto pool = std::make_unique<static_thread_pool>(1);
    auto strand = Strand::make(*pool);
    Latch release;
    std::atomic<int> ran{0};
    strand->internal_post([&] {
        release.wait();
        ++ran;
    });
    strand->internal_post([&] { ++ran; });
    std::thread stopper([&] { pool->stop(); });
    release.open();
    stopper.join();
    EXPECT_EQ(ran.load(), 2);
    strand->internal_wait();
    EXPECT_EQ(strand->count(), 0u);
}

TEST(ComStrand, ExceptionInItemIsContainedAndNextItemRuns) {
    ara::log::testing::ScopedThreshold threshold(ara::log::LogLevel::kError);
    ara::log::testing::LogCapture capture;
    static_thread_pool pool(1);
    auto strand = Strand::make(pool);
    std::atomic<bool> next{false};
    strand->internal_post([] { throw std::runtime_error("boom"); });
    strand->internal_post([&] { next = true; });
    strand->internal_wait();
    EXPECT_TRUE(next);
    EXPECT_TRUE(capture.contains("boom"));
}

// The application's callouts run in strands and may block for seconds (a
// fetch waiting for an answer, an update waiting for a lock): two blocked
// strands on a pool of two workers must not hold up a third.
TEST(ComThreadPool, BlockedStrandsDoNotHoldUpAnotherStrand) {
    static_thread_pool pool(2);
    Latch release;
    std::atomic<int> blocked{0};
    std::vector<std::shared_ptr<Strand>> strands = {Strand::make(pool), Strand::make(pool), Strand::make(pool)};
    for (int i = 0; i < 2; ++i) {
        strands[i]->internal_post([&] {
            ++blocked;
            release.wait();
        });
    }
    ASSERT_TRUE(eventually([&] { return blocked.load() == 2; }));
    Latch third;
    strands[2]->internal_post([&] { third.open(); });
    EXPECT_TRUE(third.wait(std::chrono::milliseconds(100)));
    release.open();
    for (auto& strand : strands) strand->internal_wait();
    EXPECT_EQ(pool.num_threads(), 4u);  // one for each strand that ran at once, and a spare
}

// Work posted to the pool directly does not block; a strand waits for it
// like any queued item, and no worker is added for it.
TEST(ComThreadPool, PlainWorkHoldingEveryWorkerAddsNoWorker) {
    static_thread_pool pool(2);
    Latch release;
    std::atomic<int> held{0};
    for (int i = 0; i < 2; ++i) {
        pool.post([&] {
            ++held;
            release.wait();
        });
    }
    ASSERT_TRUE(eventually([&] { return held.load() == 2; }));
    auto strand = Strand::make(pool);
    std::atomic<bool> ran{false};
    strand->internal_post([&] { ran = true; });
    EXPECT_EQ(pool.num_threads(), 2u);
    EXPECT_FALSE(ran.load());
    release.open();
    strand->internal_wait();
    EXPECT_TRUE(ran.load());
    EXPECT_EQ(pool.num_threads(), 2u);
}

TEST(ComDeadlineGuard, ReportsOnlyAnOverrun) {
    unsigned long reported = 0;
    int calls = 0;
    {
        ac::com::Deadline_guard quick(1000, [&](unsigned long ms) { ++calls, reported = ms; });
    }
    EXPECT_EQ(calls, 0);
    ac::com::Deadline_guard slow(0, [&](unsigned long ms) { ++calls, reported = ms; });
    auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(3)) {
    }
    slow.end();
    slow.end();
    EXPECT_EQ(calls, 1);
    EXPECT_GE(reported, 1u);
}

TEST(ComCalloutDeathTest, ThrowingOrEmptyCalloutEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(ac::com::apply_callout_with_on_exception([] { throw 1; },
                                                          [] { std::fputs("on_exception ran\n", stderr); }),
                 "on_exception ran");
    std::function<void()> empty;
    EXPECT_DEATH(ac::com::apply_callout_with_on_exception(empty, [] { std::fputs("empty callout\n", stderr); }),
                 "empty callout");
}
