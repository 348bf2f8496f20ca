/*
 * Tests for TimerFixed through RecordingTask. RecordingTask stamps the start of each run with the
 * monotonic Poco::Clock under a mutex, then runs an optional action given the 1-based run number.
 * The tests cover one-shot tasks due by Clock or by Timestamp, fixed delay counted from the end of
 * each run, and fixed rate tied to the first due time with no catch-up burst. They also cover
 * refusal of null and cancelled tasks, cancel with a bounded wait, exceptions sent to
 * Poco::ErrorHandler, and destruction. Results are polled with eventually, and lower time bounds
 * leave a few milliseconds of slack.
 */
#include "Poco/Util/TimerFixed.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <vector>

#include <Poco/ErrorHandler.h>
#include <Poco/Exception.h>
#include <gtest/gtest.h>

#include "CaptureChannel.h"
#include "ac/com/runtime/testing_sync.h"

namespace {

using ac::com::runtime::testing::eventually;
using ac::com::runtime::testing::Latch;
using Poco::Util::TimerFixed;

/// Records the monotonic start of each run and runs an optional action.
class RecordingTask : public Poco::Util::TimerTask {
public:
    // The action gets n, the number of this run counted from 1, read under the lock.
    explicit RecordingTask(std::function<void(int)> action = {}) : m_action(std::move(action)) {}
    void run() override {
        int n = 0;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_starts.push_back(Poco::Clock());
            n = static_cast<int>(m_starts.size());
        }
        // The action runs outside the lock, so it may block on a latch while the test keeps
        // reading runs().
        if (m_action) m_action(n);
    }
    int runs() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return static_cast<int>(m_starts.size());
    }
    /// Milliseconds from `origin` to the start of run i (0-based).
    long startMs(const Poco::Clock& origin, int i) const {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Clock differences are in microseconds, so dividing by 1000 gives ms. Callers must only
        // ask for runs already recorded, because the index is not checked.
        return static_cast<long>((m_starts[i] - origin) / 1000);
    }
    /// Milliseconds between the starts of run i and run i + 1 (0-based).
    long gapMs(int i) const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return static_cast<long>((m_starts[i + 1] - m_starts[i]) / 1000);
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Poco::Clock> m_starts;
    std::function<void(int)> m_action;
};

using Task = Poco::AutoPtr<RecordingTask>;

// Returns a Clock ms milliseconds from now; for example in(100) lies 100 000 µs ahead.
Poco::Clock in(long ms) {
    Poco::Clock due;
    due += ms * 1000;
    return due;
}

// Spins instead of sleeping, so the run really holds the timer thread for the whole time.
void busyFor(long ms) {
    const Poco::Clock start;
    while (start.elapsed() < ms * 1000) {
    }
}

TEST(TimerFixedTest, OneShotRunsOnceAtItsTime) {
    TimerFixed timer;
    Task byClock(new RecordingTask), byWallClock(new RecordingTask);
    const Poco::Clock start;
    Poco::Clock due = start;
    due += 50 * 1000;
    timer.schedule(byClock, due);
    Poco::Timestamp wallDue;
    wallDue += 50 * 1000;
    timer.schedule(byWallClock, wallDue);
    ASSERT_TRUE(eventually([&] { return byClock->runs() == 1 && byWallClock->runs() == 1; }));
    EXPECT_GE(start.elapsed(), 40 * 1000);
    Task later(new RecordingTask);
    // A default Clock is due at once. Its single run also shows that neither one-shot task ran a
    // second time.
    timer.schedule(later, Poco::Clock());  // runs after the others would have
    ASSERT_TRUE(eventually([&] { return later->runs() == 1; }));
    EXPECT_EQ(byClock->runs(), 1);
    EXPECT_EQ(byWallClock->runs(), 1);
}

TEST(TimerFixedTest, FixedDelayCountsFromTheEndOfEachRun) {
    TimerFixed timer;
    Task task(new RecordingTask([](int) { busyFor(30); }));
    // Delay 0, then 100 ms between the end of one run and the start of the next.
    timer.schedule(task, 0, 100);
    ASSERT_TRUE(eventually([&] { return task->runs() >= 4; }));
    task->cancel();
    for (int i = 0; i < 3; ++i) {
        EXPECT_GE(task->gapMs(i), 128) << i;  // 30 ms of work plus 100 ms delay
        EXPECT_LT(task->gapMs(i), 1000) << i;
    }
}

TEST(TimerFixedTest, LateFixedRateRunGetsNoCatchUpBurst) {
    TimerFixed timer;
    // Only the first run is slow; at 350 ms it overruns the 100 ms rate by more than three
    // periods.
    Task task(new RecordingTask([](int n) {
        if (n == 1) busyFor(350);
    }));
    const Poco::Clock due = in(10);
    timer.scheduleAtFixedRate(task, due, 100);
    ASSERT_TRUE(eventually([&] { return task->runs() >= 4; }));
    task->cancel();
    // Right after the slow run, then one interval apart from that moment;
    // a burst of catch-up runs would start them all at about 350 ms.
    EXPECT_GE(task->startMs(due, 1), 350);
    // Run i should start at least 350 + 100·(i−1) ms after due.
    EXPECT_GE(task->startMs(due, 2), 450);
    EXPECT_GE(task->startMs(due, 3), 550);
}

TEST(TimerFixedTest, FixedRateKeepsToTheFirstDueTime) {
    TimerFixed timer;
    Task task(new RecordingTask([](int) { busyFor(60); }));
    const Poco::Clock due = in(20);
    timer.scheduleAtFixedRate(task, due, 100);
    ASSERT_TRUE(eventually([&] { return task->runs() >= 6; }));
    task->cancel();
    for (int i = 0; i < 6; ++i) EXPECT_GE(task->startMs(due, i), 100 * i) << i;  // never early
    // Five periods of 100 ms; with a fixed delay after 60 ms of work it
    // would be at least 800.
    EXPECT_LT(task->startMs(due, 5), 800);
}

TEST(TimerFixedTest, NullAndCancelledTasksAreRefused) {
    TimerFixed timer;
    // A null task throws NullPointerException. A cancelled task throws IllegalStateException with
    // the message below, for both schedule and scheduleAtFixedRate.
    EXPECT_THROW(timer.schedule(Poco::Util::TimerTask::Ptr(), 0, 10), Poco::NullPointerException);
    Task task(new RecordingTask);
    task->cancel();
    try {
        timer.scheduleAtFixedRate(task, 0, 10);
        FAIL() << "cancelled task was scheduled";
    } catch (const Poco::IllegalStateException& e) {
        EXPECT_EQ(e.message(), "A cancelled task must not be rescheduled");
    }
    EXPECT_THROW(timer.schedule(task, Poco::Clock()), Poco::IllegalStateException);
}

TEST(TimerFixedTest, TaskCancelledWhileQueuedDoesNotRunAgain) {
    TimerFixed timer;
    Task task(new RecordingTask);
    timer.schedule(task, 0, 20);
    ASSERT_TRUE(eventually([&] { return task->runs() >= 1; }));
    task->cancel();
    const int runs = task->runs();
    Task marker(new RecordingTask);
    timer.schedule(marker, in(100));  // a later run proves the timer went on
    ASSERT_TRUE(eventually([&] { return marker->runs() == 1; }));
    // A cancel that arrives during a run may let that run finish, hence runs + 1.
    EXPECT_LE(task->runs(), runs + 1);  // at most the run that was under way
}

TEST(TimerFixedTest, CancelDropsEveryScheduledRunAndTheTimerStaysUsable) {
    testing_support::ScopedCapture capture(4);
    TimerFixed timer;
    Task repeating(new RecordingTask), once(new RecordingTask);
    timer.schedule(repeating, 0, 20);
    timer.schedule(once, in(10000));
    ASSERT_TRUE(eventually([&] { return repeating->runs() >= 2; }));
    // Waits at most 2 s for the cancel to be handled. The count of 0 below shows that the wait did
    // not time out.
    timer.cancel(2000);
    const int runs = repeating->runs();
    Task after(new RecordingTask);
    timer.schedule(after, in(50));
    ASSERT_TRUE(eventually([&] { return after->runs() == 1; }));
    EXPECT_EQ(repeating->runs(), runs);
    // The one-shot task due in 10 s was dropped as well.
    EXPECT_EQ(once->runs(), 0);
    EXPECT_EQ(capture->count("CancelNotification::wait"), 0u);
}

// busy holds the timer thread on a latch, so no cancel can be handled yet. cancel(0) returns at
// once, and cancel(200) waits 200 ms and then logs one timeout warning.
TEST(TimerFixedTest, CancelWaitRunsOutWhileATaskHoldsTheThread) {
    testing_support::ScopedCapture capture(4);
    TimerFixed timer;
    Latch running, release;
    Task busy(new RecordingTask([&](int) {
        running.open();
        release.wait(std::chrono::seconds(10));
    }));
    Task repeating(new RecordingTask);
    timer.schedule(busy, Poco::Clock());
    ASSERT_TRUE(running.wait());
    timer.schedule(repeating, 0, 10);

    const Poco::Clock start;
    timer.cancel(0);  // returns at once
    timer.cancel(200);
    // Allows 5 ms of slack below the 200 ms wait.
    EXPECT_GE(start.elapsed(), 195 * 1000);
    EXPECT_EQ(capture->count("Warning: CancelNotification::wait Exception Timeout"), 1u);
    release.open();
    // The first cancellation to run drops the later ones from the queue;
    // a wait for one of those ends then too, without a warning.
    timer.cancel(5000);
    // The count stays at 1: this wait ended without a second warning.
    EXPECT_EQ(capture->count("CancelNotification::wait"), 1u);

    Task marker(new RecordingTask);
    timer.schedule(marker, in(50));
    ASSERT_TRUE(eventually([&] { return marker->runs() == 1; }));
    // repeating was queued behind the cancels and was dropped when the first cancel ran.
    EXPECT_EQ(repeating->runs(), 0);  // dropped once the thread got to the cancel
}

class CountingErrorHandler : public Poco::ErrorHandler {
public:
    // Each overload counts separately; the counters are atomic because the timer thread calls
    // them.
    void exception(const Poco::Exception&) override { ++poco; }
    void exception(const std::exception&) override { ++standard; }
    void exception() override { ++other; }
    std::atomic<int> poco{0}, standard{0}, other{0};
};

TEST(TimerFixedTest, ThrowingTaskGoesToTheErrorHandlerAndKeepsItsSchedule) {
    CountingErrorHandler handler;
    Poco::ErrorHandler* previous = Poco::ErrorHandler::set(&handler);
    {
        TimerFixed timer;
        Task task(new RecordingTask([](int n) {
            // Runs 1, 2 and 3 throw a Poco exception, a std exception and an int, then the cycle
            // repeats, so six runs give two of each.
            if (n % 3 == 1) throw Poco::RuntimeException("task failed");
            if (n % 3 == 2) throw std::runtime_error("task failed");
            throw 1;
        }));
        timer.schedule(task, 0, 5);
        EXPECT_TRUE(eventually([&] { return task->runs() >= 6; }));
        task->cancel();
    }
    // The timer was destroyed at the end of the block, so the handler gets no more calls before
    // the previous one is put back.
    Poco::ErrorHandler::set(previous);
    EXPECT_GE(handler.poco.load(), 2);
    EXPECT_GE(handler.standard.load(), 2);
    EXPECT_GE(handler.other.load(), 2);
}

TEST(TimerFixedTest, DestructionStopsRepeatingTasks) {
    Task task(new RecordingTask);
    {
        TimerFixed timer(Poco::Thread::PRIO_HIGH);
        timer.scheduleAtFixedRate(task, 0, 5);
        ASSERT_TRUE(eventually([&] { return task->runs() >= 2; }));
    }
    const int runs = task->runs();
    // A count of 1 means the destroyed timer released its reference, leaving only the test's.
    EXPECT_EQ(task->referenceCount(), 1);  // the timer let go of it
    EXPECT_EQ(task->runs(), runs);
}

TEST(TimerFixedTest, CreateAndDestroyInALoop) {
    // Destroying the timer right after queuing a 1 ms repeating task, 200 times, must not hang or
    // crash.
    for (int i = 0; i < 200; ++i) {
        TimerFixed timer;
        Task task(new RecordingTask);
        timer.schedule(task, 0, 1);
    }
}

}  // namespace
