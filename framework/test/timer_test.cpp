/*
 * Tests the timer stack: UniqueIdGenerator, TimerManagerImpl, Timer, DataTimer,
 * StartAndForgetTimer and TimeMonitor. Most manager tests use RecordingPool. It keeps each task
 * the timer thread hands over, together with the hand-over time, and does not run it. A test can
 * then wait for hand-overs, check when they happened, and run the callbacks on its own thread with
 * runAll. Calls turns named callbacks into a record of call order and times. RecordingFixture
 * wires a manager to a RecordingPool and a RecordingLogger. LiveFixture uses a started two-worker
 * ThreadPoolImpl instead.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "test_logging.h"
#include "zd/DataTimer.h"
#include "zd/StartAndForgetTimer.h"
#include "zd/ThreadPoolImpl.h"
#include "zd/TimeMonitor.h"
#include "zd/Timer.h"
#include "zd/TimerManagerImpl.h"
#include "zd/UniqueIdGenerator.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A pool that keeps the tasks the timer thread hands over, with the time of
// the hand-over, so tests see the manager's decisions without workers.
class RecordingPool : public zd::ThreadPoolBase {
public:
    // at is the time of Clock::now() once the hand-over has got past any stall, not the time the
    // manager decided to fire.
    struct Entry {
        Clock::time_point at;
        std::function<void()> task;
    };

    bool start() override { return true; }
    bool stop() override { return true; }
    bool reset() override { return true; }
    // The mutex is held for the whole hand-over, stall included, so size, at and waitFor block
    // until it ends. A throw happens before anything is stored, so that task is lost. The flag is
    // cleared first, so only one hand-over fails.
    bool enqueue(std::function<void()> task) override {
        std::unique_lock<std::mutex> lock(mutex_);
        if (throwNext_) {
            throwNext_ = false;
            throw std::runtime_error("pool broken");
        }
        if (stallNext_ > Clock::duration::zero()) {
            // Simulates a timer thread that is held up while a deadline passes.
            std::this_thread::sleep_for(stallNext_);
            // A stall applies to a single hand-over; later ones are recorded without delay.
            stallNext_ = Clock::duration::zero();
        }
        entries_.push_back({Clock::now(), std::move(task)});
        changed_.notify_all();
        return true;
    }

    void throwNext() {
        std::lock_guard<std::mutex> lock(mutex_);
        throwNext_ = true;
    }
    void stallNext(Clock::duration stall) {
        std::lock_guard<std::mutex> lock(mutex_);
        stallNext_ = stall;
    }
    // False if fewer than count hand-overs happened within the timeout; counts already reached
    // return at once.
    bool waitFor(std::size_t count, std::chrono::milliseconds timeout = 2000ms) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return entries_.size() >= count; });
    }
    std::size_t size() {
        std::lock_guard<std::mutex> lock(mutex_);
        return entries_.size();
    }
    Clock::time_point at(std::size_t i) {
        std::lock_guard<std::mutex> lock(mutex_);
        // vector::at throws std::out_of_range for an index that has no hand-over yet.
        return entries_.at(i).at;
    }
    /// Runs the kept tasks in hand-over order on the calling thread.
    void runAll() {
        std::vector<Entry> entries;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // The entries are swapped out under the lock and run outside it, so a callback that
            // causes a new hand-over does not deadlock on mutex_. Those new entries stay for a
            // later runAll.
            entries.swap(entries_);
        }
        for (auto& e : entries) e.task();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Entry> entries_;
    bool throwNext_ = false;
    Clock::duration stallNext_{};
};

// Records callback names in call order.
class Calls {
public:
    // name is captured by copy, but this is captured by pointer, so the Calls object must outlive
    // every callback it hands out.
    std::function<void()> note(std::string name) {
        return [this, name] {
            std::lock_guard<std::mutex> lock(mutex_);
            names_.push_back(name);
            // times_ is pushed together with names_, so index i in both refers to the same call.
            times_.push_back(Clock::now());
            changed_.notify_all();
        };
    }
    bool waitFor(std::size_t count, std::chrono::milliseconds timeout = 2000ms) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return names_.size() >= count; });
    }
    std::vector<std::string> names() {
        std::lock_guard<std::mutex> lock(mutex_);
        return names_;
    }
    Clock::time_point time(std::size_t i) {
        std::lock_guard<std::mutex> lock(mutex_);
        return times_.at(i);
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> names_;
    std::vector<Clock::time_point> times_;
};

// Members are initialised in declaration order, so the pool and logger exist before the manager is
// built with them.
struct RecordingFixture {
    std::shared_ptr<RecordingPool> pool = std::make_shared<RecordingPool>();
    std::shared_ptr<zd::testing::RecordingLogger> logger = std::make_shared<zd::testing::RecordingLogger>();
    std::shared_ptr<zd::TimerManagerImpl> manager = std::make_shared<zd::TimerManagerImpl>(pool, logger);
};

struct LiveFixture {
    std::shared_ptr<zd::testing::RecordingLogger> logger = std::make_shared<zd::testing::RecordingLogger>();
    std::shared_ptr<zd::ThreadPoolImpl> pool = std::make_shared<zd::ThreadPoolImpl>(2, logger);
    std::shared_ptr<zd::TimerManagerImpl> manager = std::make_shared<zd::TimerManagerImpl>(pool, logger);
    // The pool is started once here, so every LiveFixture test has two live workers.
    LiveFixture() { pool->start(); }
    ~LiveFixture() {
        // The manager is reset before the pool stops, so timers still pending are dropped first.
        // Members are then destroyed in reverse order: manager, pool, logger.
        manager->reset();
        pool->stop();
    }
};

TEST(UniqueIdGenerator, WrapsFromMaxToMin) {
    // Range 1 to 3: ids count up to the maximum and wrap back to the minimum, giving 1,2,3,1,2,3,1
    // for seven calls.
    zd::UniqueIdGenerator generator(1, 3);
    std::vector<std::uint32_t> ids;
    for (int i = 0; i < 7; ++i) ids.push_back(generator.createUniqueId());
    EXPECT_THAT(ids, ::testing::ElementsAre(1, 2, 3, 1, 2, 3, 1));
    // The last id was 1, below the new minimum 5, so the next id is 5, then 6, then a wrap back to
    // 5.
    generator.setMinValue(5);
    generator.setMaxValue(6);
    EXPECT_EQ(generator.createUniqueId(), 5u);
    EXPECT_EQ(generator.createUniqueId(), 6u);
    EXPECT_EQ(generator.createUniqueId(), 5u);
    EXPECT_EQ(generator.getMinValue(), 5u);
    EXPECT_EQ(generator.getMaxValue(), 6u);
}

TEST(TimerManager, EqualDeadlinesFireInIdOrder) {
    RecordingFixture f;
    Calls calls;
    // Trace with ids 1 to 3: far gets 1 and "two" gets 2. Stopping far frees 1, so "three" gets 3
    // and the wrap gives "one" id 1. All three share one deadline, so the hand-over order must
    // follow the ids 1,2,3, not the start order.
    f.manager->setTimerIdGenerator(std::make_unique<zd::UniqueIdGenerator>(1, 3));
    const auto deadline = Clock::now() + 100ms;
    const auto far = f.manager->startTimer(calls.note("far"), 10s);  // id 1
    EXPECT_EQ(f.manager->startTimer(calls.note("two"), deadline), 2);
    EXPECT_TRUE(f.manager->stopTimer(far));  // frees id 1
    EXPECT_EQ(f.manager->startTimer(calls.note("three"), deadline), 3);
    EXPECT_EQ(f.manager->startTimer(calls.note("one"), deadline), 1);  // queued last, lowest id
    ASSERT_TRUE(f.pool->waitFor(3));
    // runAll runs the tasks in hand-over order, so the names show the order the manager chose.
    f.pool->runAll();
    EXPECT_THAT(calls.names(), ::testing::ElementsAre("one", "two", "three"));
}

TEST(TimerManager, EarlierAndPastDeadlinesAreHonouredAtOnce) {
    RecordingFixture f;
    Calls calls;
    const auto start = Clock::now();
    // The late timer is set first. The 30 ms one must still wake the thread early, and the past
    // deadline must be handed over with no wait.
    f.manager->startTimer(calls.note("late"), 1500ms);
    f.manager->startTimer(calls.note("soon"), 30ms);
    f.manager->startTimer(calls.note("past"), start - 1s);
    ASSERT_TRUE(f.pool->waitFor(2));
    // Entry 0 is the past deadline, under 500 ms. Entry 1 is "soon", at or after 30 ms but under
    // 1000 ms, which shows the manager did not sleep on the 1500 ms deadline.
    EXPECT_LT(f.pool->at(0) - start, 500ms);  // the past one, without waiting for anything
    EXPECT_GE(f.pool->at(1) - start, 30ms);
    EXPECT_LT(f.pool->at(1) - start, 1000ms);
    f.pool->runAll();
    EXPECT_THAT(calls.names(), ::testing::ElementsAre("past", "soon"));
}

// The timer thread is held up for 150 ms by another expiry while a 60 ms
// interval timer falls due. A strict timer keeps its phase and fires its
// missed expiry at once; a relaxed one waits a full interval.
TEST(TimerManager, StrictAndRelaxedIntervalsAfterAStall) {
    for (const bool relaxed : {false, true}) {
        RecordingFixture f;
        Calls calls;
        // Trace: the interval is due at 60 ms. The stall timer at 10 ms sleeps 150 ms inside its
        // hand-over, so the timer thread is busy until about 160 ms. Entry 0 is the stall, and
        // entry 1 is the interval's first expiry, handed over late at about 160 ms.
        f.manager->startIntervalTimer(calls.note("interval"), relaxed, 60ms);
        f.pool->stallNext(150ms);
        f.manager->startTimer(calls.note("stall"), 10ms);
        ASSERT_TRUE(f.pool->waitFor(3));
        // First two expiries of the interval timer; the hand-over times carry
        // a little scheduling noise, so the bounds leave room around 0 and 60 ms.
        const auto gap = f.pool->at(2) - f.pool->at(1);
        if (relaxed) {
            EXPECT_GE(gap, 50ms) << "relaxed";
        } else {
            EXPECT_LT(gap, 40ms) << "strict";
        }
        // Stops the interval timer so it does not keep firing into the pool after the loop body.
        f.manager->reset();
    }
}

TEST(TimerManager, StopAfterHandOverStillRunsTheCallback) {
    RecordingFixture f;
    Calls calls;
    const auto id = f.manager->startTimer(calls.note("fired"), 1ms);
    ASSERT_TRUE(f.pool->waitFor(1));
    // The expiry was already handed over, so stopTimer reports false. It does not take the task
    // back: the kept callback still runs.
    EXPECT_FALSE(f.manager->stopTimer(id));
    f.pool->runAll();
    EXPECT_THAT(calls.names(), ::testing::ElementsAre("fired"));
}

TEST(TimerManager, UnknownIdsChangeNothing) {
    RecordingFixture f;
    EXPECT_FALSE(f.manager->stopTimer(5));
    EXPECT_FALSE(f.manager->delayTimer(5, 10ms));
    EXPECT_FALSE(f.manager->restartTimer(5, 10ms));
    const auto id = f.manager->startTimer([] {}, 10s);
    // id + 1 was never issued, so stopping it fails and the real timer is left alone. A second
    // stop of a freed id fails too.
    EXPECT_FALSE(f.manager->stopTimer(static_cast<std::uint16_t>(id + 1)));
    EXPECT_TRUE(f.manager->stopTimer(id));
    EXPECT_FALSE(f.manager->stopTimer(id));
}

TEST(TimerManager, DelayMovesTheDeadlineAndRestartCountsFromNow) {
    RecordingFixture f;
    const auto start = Clock::now();
    const auto delayed = f.manager->startTimer([] {}, 40ms);
    const auto restarted = f.manager->startTimer([] {}, 5s);
    // delayTimer adds to the deadline: 40 + 60 gives a hand-over no earlier than 100 ms after
    // start.
    EXPECT_TRUE(f.manager->delayTimer(delayed, 60ms));
    ASSERT_TRUE(f.pool->waitFor(1));
    EXPECT_GE(f.pool->at(0) - start, 100ms);

    const auto restartCall = Clock::now();
    EXPECT_TRUE(f.manager->restartTimer(restarted, 30ms));  // earlier than its old deadline
    ASSERT_TRUE(f.pool->waitFor(2));
    // The restarted timer fires 30 ms after the restart call. The 2 s bound shows it did not keep
    // its old 5 s deadline.
    EXPECT_GE(f.pool->at(1) - restartCall, 30ms);
    EXPECT_LT(f.pool->at(1) - restartCall, 2s);
}

TEST(TimerManager, IdsWrapToOneAndSkipIdsStillInUse) {
    RecordingFixture f;
    const auto longLiving = f.manager->startTimer([] {}, 60s);
    EXPECT_EQ(longLiving, 1);
    // Ids 2 to 65535 are each issued and freed at once, so the generator reaches its maximum and
    // wraps.
    for (std::uint32_t i = 2; i <= 0xFFFF; ++i) {
        const auto id = f.manager->startTimer([] {}, 60s);
        ASSERT_EQ(id, i);
        f.manager->stopTimer(id);
    }
    // Id 1 is still held by the long-living timer: the next timer gets 2.
    const auto fresh = f.manager->startTimer([] {}, 60s);
    EXPECT_EQ(fresh, 2);
    EXPECT_TRUE(f.manager->stopTimer(fresh));
    EXPECT_TRUE(f.manager->stopTimer(longLiving));
    // Once free, 1 comes round again.
    f.manager->setTimerIdGenerator(std::make_unique<zd::UniqueIdGenerator>(1, 0xFFFF));
    EXPECT_EQ(f.manager->startTimer([] {}, 60s), 1);
}

// The first hand-over throws inside enqueue, so "lost" never reaches the pool. The manager logs
// the exception and still hands over "next" at 20 ms.
TEST(TimerManager, FailingHandOverIsLoggedAndTheThreadGoesOn) {
    RecordingFixture f;
    Calls calls;
    f.pool->throwNext();
    f.manager->startTimer(calls.note("lost"), 1ms);
    f.manager->startTimer(calls.note("next"), 20ms);
    ASSERT_TRUE(f.pool->waitFor(1));
    f.pool->runAll();
    EXPECT_THAT(calls.names(), ::testing::ElementsAre("next"));
    EXPECT_TRUE(f.logger->contains("Caught exception in timer thread: pool broken"));
}

TEST(TimerManager, ResetAndDestructionFireNothing) {
    // The fixture is heap-held so it can be destroyed in the middle of the test while a copy of
    // the pool pointer watches for hand-overs.
    auto f = std::make_unique<RecordingFixture>();
    f->manager->startTimer([] {}, 20ms);
    f->manager->startIntervalTimer([] {}, false, 20ms);
    // Reset drops both the pending one-shot and the interval timer, so neither reaches the pool.
    EXPECT_TRUE(f->manager->reset());
    f->manager->startTimer([] {}, 50ms);
    auto pool = f->pool;
    f.reset();  // destroys the manager with the request pending
    // Nothing for 100 ms, well past the 50 ms deadline: the request was dropped along with the
    // manager.
    EXPECT_FALSE(pool->waitFor(1, 100ms));
}

TEST(Timer, StartNeedsAManager) {
    // Built without a manager, start throws runtime_error with this message and leaves the timer
    // inactive.
    zd::Timer timer(7, [](unsigned int) {}, false);
    try {
        timer.start();
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "TimerManager not set");
    }
    EXPECT_FALSE(timer.isActive());
}

TEST(Timer, OneShotEndsInactiveIntervalStaysActive) {
    RecordingFixture f;
    std::vector<unsigned int> ids;
    zd::Timer oneShot(f.manager, 7, [&ids](unsigned int id) { ids.push_back(id); }, false);
    zd::Timer interval(f.manager, 8, [&ids](unsigned int id) { ids.push_back(id); }, true);
    // The one-shot gets the integral-duration overload, the interval a 5 ms chrono duration with a
    // relaxed interval.
    oneShot.setDuration(1U);
    interval.setDuration(5ms);
    interval.setIntervalTimer(true, true);
    EXPECT_TRUE(interval.hasRelaxedInterval());
    oneShot.start();
    // ids will show id 7 only once, so this second start made no second request.
    oneShot.start();  // already active: no second request
    interval.start();
    EXPECT_TRUE(oneShot.isActive());
    // ids is written only by callbacks run inside runAll on the test thread, so it needs no lock.
    ASSERT_TRUE(f.pool->waitFor(3));
    interval.stop();
    f.pool->runAll();
    // isActive is read after runAll, so the one-shot is inactive once its expiry has run. The
    // interval is inactive only because of stop, and expiries it handed over before the stop still
    // call back, as the count of 8 shows.
    EXPECT_FALSE(oneShot.isActive());
    EXPECT_FALSE(interval.isActive());
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 7U), 1);
    EXPECT_GE(std::count(ids.begin(), ids.end(), 8U), 2);
}

TEST(Timer, RetriggerStartsAnInactiveTimerAndRestartsAnActiveOne) {
    RecordingFixture f;
    zd::Timer timer(f.manager, 1, [](unsigned int) {}, false);
    timer.setDuration(10s);
    // The first retrigger starts the inactive timer, and the second restarts the active one; it
    // stays active both times.
    timer.retrigger();
    EXPECT_TRUE(timer.isActive());
    timer.retrigger();
    EXPECT_TRUE(timer.isActive());
    timer.stop();
    EXPECT_FALSE(timer.isActive());
    timer.addDelay(10ms);  // on a stopped timer: nothing to move
}

// A module's stop resets the shared manager; timers of other owners must be
// startable again afterwards (a resumed client would otherwise never time out).
TEST(Timer, ManagerResetLeavesTimersStartable) {
    RecordingFixture f;
    std::vector<unsigned int> ids;
    zd::Timer oneShot(f.manager, 1, [&ids](unsigned int id) { ids.push_back(id); }, false);
    zd::Timer interval(f.manager, 2, [&ids](unsigned int id) { ids.push_back(id); }, true);
    oneShot.setDuration(10s);
    interval.setDuration(10s);
    oneShot.start();
    interval.start();
    ASSERT_TRUE(f.manager->reset());
    // Reset drops both requests and marks their timers inactive, so they can be started again.
    EXPECT_FALSE(oneShot.isActive());
    EXPECT_FALSE(interval.isActive());

    zd::Timer other(f.manager, 3, [&ids](unsigned int id) { ids.push_back(id); }, false);
    other.setDuration(10s);
    other.start();
    // other's request is new after the reset, so a stop from a timer whose request the reset
    // dropped must leave it running.
    interval.stop();  // must not stop the new request of another timer
    EXPECT_TRUE(other.isActive());

    oneShot.setDuration(1U);
    oneShot.start();
    EXPECT_TRUE(oneShot.isActive());
    ASSERT_TRUE(f.pool->waitFor(1));
    f.pool->runAll();
    // Only the restarted one-shot is due, so its id is the only one called back; other's 10 s
    // deadline is still far off.
    EXPECT_EQ(ids, std::vector<unsigned int>{1});
    other.stop();
}

TEST(Timer, CallbackMayRestartItsOwnTimerOnTheLivePool) {
    LiveFixture f;
    // Callbacks run on pool workers, so the count is atomic.
    std::atomic<int> fired{0};
    Calls calls;
    zd::Timer timer(f.manager, 3, nullptr, false);
    auto done = calls.note("done");
    // When it fires the timer is inactive, so start inside the callback makes a fresh request.
    // Trace: firings 1 and 2 restart, and firing 3 calls done.
    timer.setTimerCallback([&](unsigned int) {
        if (++fired < 3) {
            timer.start();
        } else {
            done();
        }
    });
    timer.setDuration(2ms);
    timer.start();
    ASSERT_TRUE(calls.waitFor(1));
    EXPECT_EQ(fired.load(), 3);
}

TEST(Timer, ThrowingCallbackIsLoggedAndTimersKeepRunning) {
    LiveFixture f;
    Calls calls;
    // With no callback, calling it throws on the worker; ThreadPoolImpl logs it like any other
    // task exception.
    zd::Timer empty(f.manager, 1, false);  // no callback: throws std::bad_function_call on the worker
    zd::Timer throwing(f.manager, 2, [](unsigned int) { throw std::runtime_error("callback failed"); }, false);
    zd::Timer good(f.manager, 3, [&calls](unsigned int) { calls.note("good")(); }, false);
    empty.setDuration(1ms);
    throwing.setDuration(1ms);
    good.setDuration(20ms);
    empty.start();
    throwing.start();
    good.start();
    // Two pool threads: the good timer may fire before the failing ones are
    // logged, so each record is awaited on its own.
    ASSERT_TRUE(calls.waitFor(1));
    // Each failure is logged with the exception's what() text after the pool's fixed prefix.
    EXPECT_TRUE(f.logger->waitFor("Caught exception in thread pool task: callback failed"));
    EXPECT_TRUE(f.logger->waitFor("Caught exception in thread pool task: bad_function_call"));
}

TEST(Timer, DestroyedTimerMakesItsQueuedExpiryHarmless) {
    RecordingFixture f;
    bool called = false;
    {
        // The timer is destroyed while its expiry waits in the pool.
        zd::Timer timer(f.manager, 1, [&called](unsigned int) { called = true; }, false);
        timer.setDuration(1ms);
        timer.start();
        ASSERT_TRUE(f.pool->waitFor(1));
    }
    // Running the orphaned task must not call the callback of a timer that no longer exists.
    f.pool->runAll();  // the expiry outlived its timer
    EXPECT_FALSE(called);
}

TEST(DataTimer, CallsBackWithTheLatestDatum) {
    RecordingFixture f;
    std::vector<std::pair<unsigned int, std::string>> seen;
    zd::DataTimer<std::string> timer(
        f.manager, 9, [&seen](unsigned int id, std::string data) { seen.emplace_back(id, data); }, false);
    timer.setData("first");
    timer.setDuration(1ms);
    timer.start();
    ASSERT_TRUE(f.pool->waitFor(1));
    // Set after the hand-over but before the task runs: the callback receives "second", so the
    // datum is read when the task runs.
    timer.setData("second");
    f.pool->runAll();
    EXPECT_THAT(seen, ::testing::ElementsAre(std::make_pair(9U, std::string("second"))));
    // A one-shot DataTimer is inactive after its callback has run, like a plain Timer.
    EXPECT_FALSE(timer.isActive());
}

TEST(StartAndForgetTimer, StartsOnlyWithAManager) {
    RecordingFixture f;
    Calls calls;
    zd::StartAndForgetTimer withoutManager;
    // Without a manager, start has no effect and "never" is never handed over.
    withoutManager.start(1ms, calls.note("never"));
    zd::StartAndForgetTimer timer(f.manager);
    timer.start(1ms, calls.note("duration"));
    ASSERT_TRUE(f.pool->waitFor(1));
    // The time-point overload with Clock::now() is already due, so it is handed over straight
    // away.
    timer.start(Clock::now(), calls.note("deadline"));
    ASSERT_TRUE(f.pool->waitFor(2));
    f.pool->runAll();
    EXPECT_THAT(calls.names(), ::testing::ElementsAre("duration", "deadline"));
}

TEST(TimeMonitor, MeasuresMicrosecondsSinceStart) {
    zd::TimeMonitor monitor;
    monitor.start();
    const auto first = monitor.elapsed();
    EXPECT_GE(first, 0);
    // elapsed counts microseconds, so a 2 ms sleep must add at least 2000 to the first reading.
    std::this_thread::sleep_for(2ms);  // the measured interval itself, not a wait for a thread
    EXPECT_GE(monitor.elapsed(), first + 2000);
}

}  // namespace
