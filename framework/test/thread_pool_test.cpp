/*
 * Tests ThreadPoolImpl through its public calls: the results of start, stop, reset and enqueue in
 * each state, queue order on one worker, what happens to tasks still queued across stop, reset and
 * restart, logging of throwing tasks, parallel work on several workers, and a pool with no
 * workers. Journal and Gate are the synchronisation helpers. Tasks append to a Journal, which a
 * test waits on with a two-second limit. A Gate task holds its worker until the test opens it, so
 * a test can fill the queue behind a busy worker.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "test_logging.h"
#include "zd/ThreadPoolImpl.h"

namespace {

// Collects what tasks record and lets a test wait for a number of entries.
class Journal {
public:
    void add(const std::string& entry) {
        // Notified under the lock: the waiting test may destroy the journal right after.
        std::lock_guard<std::mutex> lock(mutex_);
        entries_.push_back(entry);
        changed_.notify_all();
    }
    // Returns false if fewer than count entries have arrived after two seconds. The predicate is
    // checked first, so entries that are already there return at once.
    bool waitFor(std::size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(2), [&] { return entries_.size() >= count; });
    }
    // Same two-second limit as waitFor, but it looks for one exact entry anywhere in the list,
    // whatever order the tasks ran in.
    bool waitForEntry(const std::string& entry) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(2), [&] {
            return std::find(entries_.begin(), entries_.end(), entry) != entries_.end();
        });
    }
    std::vector<std::string> entries() {
        std::lock_guard<std::mutex> lock(mutex_);
        return entries_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> entries_;
};

// A task that blocks its worker until released.
class Gate {
public:
    // The returned task captures this, so the Gate must outlive every run of it. It sets entered_
    // and notifies before it sleeps, so waitEntered can tell that a worker is now held. It then
    // blocks until open sets open_.
    std::function<void()> task() {
        return [this] {
            std::unique_lock<std::mutex> lock(mutex_);
            entered_ = true;
            changed_.notify_all();
            changed_.wait(lock, [this] { return open_; });
        };
    }
    bool waitEntered() {
        std::unique_lock<std::mutex> lock(mutex_);
        // False after two seconds if no worker has entered any task of this gate.
        return changed_.wait_for(lock, std::chrono::seconds(2), [this] { return entered_; });
    }
    void open() {
        std::lock_guard<std::mutex> lock(mutex_);
        // open works before or after entry: a task that arrives later sees open_ already true in
        // its wait predicate and does not block.
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool entered_ = false;
    bool open_ = false;
};

// One row of expected results. running chooses the pool's state before each call, and the other
// four flags are the expected returns of start, stop, reset and enqueue.
struct ControlCase {
    const char* name;
    bool running;
    bool start;
    bool stop;
    bool reset;
    bool enqueue;
};

class ThreadPoolControl : public ::testing::TestWithParam<ControlCase> {};

TEST_P(ThreadPoolControl, ResultsByState) {
    const ControlCase& c = GetParam();
    // Each call gets a fresh two-worker pool, so the four results do not depend on each other. The
    // temporary unique_ptr is destroyed at the end of each EXPECT statement.
    const auto make = [&c] {
        auto pool = std::make_unique<zd::ThreadPoolImpl>(2);
        if (c.running) pool->start();
        return pool;
    };
    EXPECT_EQ(make()->start(), c.start);
    EXPECT_EQ(make()->stop(), c.stop);
    EXPECT_EQ(make()->reset(), c.reset);
    EXPECT_EQ(make()->enqueue([] {}), c.enqueue);
}

// Stopped pool: start and reset succeed, stop and enqueue fail. A running pool gives the opposite
// four results. The name field becomes the test name suffix.
INSTANTIATE_TEST_SUITE_P(States, ThreadPoolControl,
                         ::testing::Values(ControlCase{"Stopped", false, true, false, true, false},
                                           ControlCase{"Running", true, false, true, false, true}),
                         [](const auto& info) { return info.param.name; });

// With one worker, tasks run one at a time, so the journal must list 0 to 19 exactly in enqueue
// order.
TEST(ThreadPool, OneWorkerRunsTasksInQueueOrder) {
    zd::ThreadPoolImpl pool(1);
    Journal journal;
    ASSERT_TRUE(pool.start());
    for (int i = 0; i < 20; ++i) pool.enqueue([&journal, i] { journal.add(std::to_string(i)); });
    ASSERT_TRUE(journal.waitFor(20));
    std::vector<std::string> expected;
    for (int i = 0; i < 20; ++i) expected.push_back(std::to_string(i));
    EXPECT_EQ(journal.entries(), expected);
}

// Tasks still queued at a stop run after the next start; a reset while
// stopped drops them; a stopped pool refuses new tasks.
TEST(ThreadPool, QueuedTasksSurviveStopUntilResetOrStart) {
    // The same scenario runs twice, once keeping the queue across the stop and once resetting it
    // while stopped.
    for (const bool resetWhileStopped : {false, true}) {
        zd::ThreadPoolImpl pool(1);
        Journal journal;
        Gate gate;
        pool.start();
        pool.enqueue(gate.task());
        // The gate task occupies the only worker, so A and B stay queued and nothing has run when
        // the stop begins.
        ASSERT_TRUE(gate.waitEntered());
        pool.enqueue([&journal] { journal.add("A"); });
        pool.enqueue([&journal] { journal.add("B"); });

        // stop is called on its own thread so the main thread can still probe and open the gate.
        // The join after open waits for stop to return.
        std::thread stopper([&pool] { EXPECT_TRUE(pool.stop()); });
        // The pool refuses work once stopped; accepted probes run later and are recorded.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (pool.enqueue([&journal] { journal.add("probe"); }) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
        gate.open();
        stopper.join();
        // Still empty: the gate task adds nothing, and A, B and the probes were queued behind it.
        EXPECT_TRUE(journal.entries().empty());
        EXPECT_FALSE(pool.enqueue([&journal] { journal.add("refused"); }));

        if (resetWhileStopped) {
            // Reset is only tried while stopped; the parameter table shows it is refused on a
            // running pool.
            EXPECT_TRUE(pool.reset());
        }
        pool.start();
        pool.enqueue([&journal] { journal.add("C"); });
        ASSERT_TRUE(journal.waitForEntry("C"));
        pool.stop();
        std::vector<std::string> seen;
        for (const auto& e : journal.entries())
            if (e != "probe") seen.push_back(e);
        if (resetWhileStopped) {
            EXPECT_THAT(seen, ::testing::ElementsAre("C"));
        } else {
            // A and B run before C because they stayed at the front of the queue across the stop.
            EXPECT_THAT(seen, ::testing::ElementsAre("A", "B", "C"));
        }
    }
}

TEST(ThreadPool, ThrowingTaskIsLoggedAndWorkerGoesOn) {
    auto logger = std::make_shared<zd::testing::RecordingLogger>();
    // The recording logger is passed to the pool, so its records show what the pool caught.
    zd::ThreadPoolImpl pool(1, logger);
    Journal journal;
    pool.start();
    pool.enqueue([] { throw std::runtime_error("broken task"); });
    // A thrown int is not a std::exception, so it reaches the path whose message ends in "unknown
    // exception".
    pool.enqueue([] { throw 42; });
    pool.enqueue([&journal] { journal.add("after"); });
    // With one worker, "after" runs only once both throwing tasks have finished, so both log
    // records exist before stop.
    ASSERT_TRUE(journal.waitFor(1));
    pool.stop();
    EXPECT_THAT(logger->texts(), ::testing::ElementsAre("Caught exception in thread pool task: broken task",
                                                        "Caught exception in thread pool task: unknown exception"));
}

TEST(ThreadPool, SeveralWorkersRunTasksConcurrently) {
    zd::ThreadPoolImpl pool(4);
    pool.start();
    Gate gate;
    Journal journal;
    // Three tasks block until a fourth, on another worker, opens the gate.
    for (int i = 0; i < 3; ++i) {
        // Each task copies the gate's blocking function and all three share one gate, so a single
        // open releases them all. If the tasks ran one at a time, the first would block for good
        // and waitFor(3) would time out.
        pool.enqueue([&gate, &journal, task = gate.task()] {
            task();
            journal.add("done");
        });
    }
    pool.enqueue([&gate] {
        // Returns as soon as any of the three has entered, then opens for all of them.
        gate.waitEntered();
        gate.open();
    });
    EXPECT_TRUE(journal.waitFor(3));
    pool.stop();
}

TEST(ThreadPool, WithoutWorkersTasksAreAcceptedButNeverRun) {
    // Zero workers: start, enqueue and stop all report success, yet the task is never run.
    zd::ThreadPoolImpl pool(0);
    EXPECT_TRUE(pool.start());
    bool ran = false;
    EXPECT_TRUE(pool.enqueue([&ran] { ran = true; }));
    EXPECT_TRUE(pool.stop());
    // ran is a plain bool. With no workers no other thread touches it, so reading it here is a
    // single-threaded read.
    EXPECT_FALSE(ran);
}

}  // namespace
