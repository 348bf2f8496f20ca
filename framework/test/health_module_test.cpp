/*
 * Tests HealthModuleImpl's life cycle and its alive-supervision thread against a fake health
 * manager. The fake records each checkpoint report with a timestamp under its mutex, then signals
 * a condition variable so a test can wait for a given number of reports. The fixture's configure
 * gives the module everything initialize needs. Each test then runs initialize, start, a wait for
 * reports, and stop. Stalls, failing results and throwing reports are queued on the fake before
 * start. Timing checks use steady_clock with bounds wide enough for scheduling jitter.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "ara/log/testing.h"
#include "test_logging.h"
#include "zd/health/HealthModuleImpl.h"

namespace {

using Clock = std::chrono::steady_clock;
using zd::BasicModule;
using zd::health::HealthCheckpoint;
using zd::health::HealthModuleImpl;
using namespace std::chrono_literals;

// Records the calls of the health module; can stall, fail or throw on demand.
class FakeHealthManager : public zd::health::HealthManagerBase {
public:
    // Writes "health status" to the logger it is handed and returns the configured result. Because
    // the result is set to false in the status-logging test, each call there also makes the module
    // log its failure message.
    bool logApplicationHealthStatus(zd::log::LoggerBase& logger) override {
        logger.debug("health status");
        std::lock_guard<std::mutex> lock(mutex_);
        ++statusLogs_;
        return statusLogResult_;
    }
    bool logSupervisionEntityHealthStatus(zd::log::LoggerBase&, HealthCheckpoint) override { return true; }

    // The report is recorded and one queued stall is taken under the lock. The sleep happens after
    // the lock is released, so reports() and waitForReports stay responsive while the module
    // thread is held up. A throwing report is recorded before the throw but skips the notify.
    bool reportCheckpointReached(HealthCheckpoint checkpoint) override {
        // A zero stall means the sleep below is skipped.
        std::chrono::milliseconds stall{0};
        bool result = true;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            reports_.push_back({Clock::now(), checkpoint});
            if (!stalls_.empty()) {
                stall = stalls_.front();
                // Stalls are used in queue order, one per report; with none queued the report
                // returns at once.
                stalls_.erase(stalls_.begin());
            }
            // The lock_guard releases the mutex while this exception unwinds, so later calls on
            // the fake do not deadlock.
            if (throwOnReport_) throw std::runtime_error("platform gone");
            result = reportResult_;
        }
        changed_.notify_all();
        // Stands for a module thread that is held up (scheduling, a slow platform call).
        if (stall.count() > 0) std::this_thread::sleep_for(stall);
        return result;
    }

    struct Report {
        Clock::time_point when;
        HealthCheckpoint checkpoint;
    };

    // Returns false if fewer than count reports exist when the timeout passes. The predicate also
    // covers reports recorded before the wait began, and spurious wakeups.
    bool waitForReports(std::size_t count, std::chrono::milliseconds timeout = 3s) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return reports_.size() >= count; });
    }
    // Returns a copy, so callers can inspect the reports without holding the lock while the module
    // thread keeps reporting.
    std::vector<Report> reports() {
        std::lock_guard<std::mutex> lock(mutex_);
        return reports_;
    }
    int statusLogs() {
        std::lock_guard<std::mutex> lock(mutex_);
        return statusLogs_;
    }
    void stallNextReport(std::chrono::milliseconds stall) {
        std::lock_guard<std::mutex> lock(mutex_);
        stalls_.push_back(stall);
    }
    void reportResult(bool result) {
        std::lock_guard<std::mutex> lock(mutex_);
        reportResult_ = result;
    }
    void throwOnReport() {
        std::lock_guard<std::mutex> lock(mutex_);
        throwOnReport_ = true;
    }
    void statusLogResult(bool result) {
        std::lock_guard<std::mutex> lock(mutex_);
        statusLogResult_ = result;
    }

private:
    // Guards every field below; changed_ is signalled after each recorded report.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Report> reports_;
    std::vector<std::chrono::milliseconds> stalls_;
    int statusLogs_ = 0;
    bool reportResult_ = true;
    bool throwOnReport_ = false;
    bool statusLogResult_ = true;
};

class HealthModuleTest : public ::testing::Test {
protected:
    // The "HEAL" context is the one the tests filter captured records by.
    HealthModuleTest() : logger_(zd::testing::makeLogger("HEAL")) {}

    // Sets the logger, manager, cycle in milliseconds and checkpoint. The life-cycle tests use
    // this set to get a successful initialize.
    void configure(unsigned int aliveCycleMs, HealthCheckpoint checkpoint = 1) {
        module_->setLogger(logger_);
        module_->setHealthManager(manager_);
        module_->setAliveSupervisionCyclicTime(aliveCycleMs);
        module_->setAliveSupervisionCheckpoint(checkpoint);
    }

    std::shared_ptr<zd::log::LoggerBase> logger_;
    std::shared_ptr<FakeHealthManager> manager_ = std::make_shared<FakeHealthManager>();
    // Held by shared_ptr so DestroyingARunningModuleStopsItsThread can destroy it mid-run with
    // reset.
    std::shared_ptr<HealthModuleImpl> module_ = std::make_shared<HealthModuleImpl>();
};

// Each of the first three cases leaves out one prerequisite: initialize must then return false and
// leave the status CREATED. The cyclic time is never set here, yet the last case succeeds.
TEST_F(HealthModuleTest, InitializeNeedsLoggerManagerAndCheckpoint) {
    struct Case {
        bool logger, manager, checkpoint, expected;
    };
    for (const Case c : {Case{false, true, true, false}, Case{true, false, true, false}, Case{true, true, false, false},
                         Case{true, true, true, true}}) {
        // A fresh module per case, so a successful case leaves no state behind for the next one.
        HealthModuleImpl module;
        if (c.logger) module.setLogger(logger_);
        if (c.manager) module.setHealthManager(manager_);
        if (c.checkpoint) module.setAliveSupervisionCheckpoint(1);
        EXPECT_EQ(module.initialize(), c.expected);
        EXPECT_EQ(module.getStatus(), c.expected ? BasicModule::Status::INITIALIZED : BasicModule::Status::CREATED);
    }
}

// Walks an operation table that records each call's return value and the status afterwards. The
// table shows several rules. stop and start succeed again on a module already stopped or running.
// shutdown succeeds only from STOPPED. After SHUTDOWN, initialize fails until the manager is set
// again.
TEST_F(HealthModuleTest, LifeCycleFollowsTheTransitionTable) {
    // A 10 s cycle gives no second report during the walk, so the final report count equals the
    // number of real starts.
    configure(10000);
    using S = BasicModule::Status;
    enum Op { INIT, REINIT, START, STOP, SHUTDOWN, SET_MANAGER };
    struct Step {
        Op op;
        bool result;
        S status;
    };
    const std::vector<Step> steps{
        {STOP, false, S::CREATED},     {REINIT, false, S::CREATED},   {SHUTDOWN, false, S::CREATED},
        {START, false, S::CREATED},    {INIT, true, S::INITIALIZED},  {STOP, false, S::INITIALIZED},
        {SHUTDOWN, false, S::INITIALIZED}, {REINIT, false, S::INITIALIZED}, {START, true, S::RUNNING},
        {START, true, S::RUNNING},     {INIT, false, S::RUNNING},     {REINIT, true, S::RUNNING},
        {SHUTDOWN, false, S::RUNNING}, {STOP, true, S::STOPPED},      {STOP, true, S::STOPPED},
        {START, true, S::RUNNING},     {STOP, true, S::STOPPED},      {REINIT, true, S::INITIALIZED},
        {START, true, S::RUNNING},     {STOP, true, S::STOPPED},      {SHUTDOWN, true, S::SHUTDOWN},
        {START, false, S::SHUTDOWN},   {STOP, false, S::SHUTDOWN},    {INIT, false, S::SHUTDOWN},
        {SET_MANAGER, true, S::SHUTDOWN}, {INIT, true, S::INITIALIZED},
    };
    int index = 0;
    std::size_t starts = 0;
    for (const auto& step : steps) {
        // The running index names the failing step in the gtest output.
        SCOPED_TRACE("step " + std::to_string(index++));
        bool result = true;
        switch (step.op) {
            case INIT: result = module_->initialize(); break;
            case REINIT: result = module_->reinitialize(); break;
            case START: {
                // Captured before start, because afterwards the status is RUNNING either way.
                const bool wasRunning = module_->getStatus() == S::RUNNING;
                result = module_->start();
                // Each real start reports at once; a start while running starts no second thread.
                if (result && !wasRunning) {
                    // Real starts happen at steps 8, 15 and 18, so this waits for 1, 2 and 3
                    // reports in turn. ASSERT ends the test if a report takes longer than the 3 s
                    // default.
                    ASSERT_TRUE(manager_->waitForReports(++starts));
                }
                break;
            }
            case STOP: result = module_->stop(); break;
            case SHUTDOWN: result = module_->shutdown(); break;
            case SET_MANAGER: module_->setHealthManager(manager_); break;
        }
        EXPECT_EQ(result, step.result);
        EXPECT_EQ(module_->getStatus(), step.status);
    }
    // Three starts give three reports. The REINIT while RUNNING at step 11 and the repeated START
    // at step 9 must add none.
    EXPECT_EQ(manager_->reports().size(), starts);
}

// reinitialize from STOPPED checks the logger again: with it cleared, the call fails and the
// status stays STOPPED.
TEST_F(HealthModuleTest, ReinitializeAfterStopNeedsLoggerAndManager) {
    configure(10000);
    ASSERT_TRUE(module_->initialize());
    ASSERT_TRUE(module_->start());
    ASSERT_TRUE(module_->stop());
    module_->setLogger(nullptr);
    EXPECT_FALSE(module_->reinitialize());
    EXPECT_EQ(module_->getStatus(), BasicModule::Status::STOPPED);
    module_->setLogger(logger_);
    EXPECT_TRUE(module_->reinitialize());
}

// With a 300 ms cycle, report i may not come before i × 300 ms after start. Report 2, for example,
// comes no sooner than 600 ms. The first report must come almost at once.
TEST_F(HealthModuleTest, ReportsAtOnceAndThenEveryCycle) {
    configure(300, 7);
    ASSERT_TRUE(module_->initialize());
    const auto started = Clock::now();
    ASSERT_TRUE(module_->start());
    ASSERT_TRUE(manager_->waitForReports(3));
    ASSERT_TRUE(module_->stop());
    const auto reports = manager_->reports();
    EXPECT_LT(reports[0].when - started, 250ms);  // not a cycle later
    for (std::size_t i = 1; i < reports.size(); ++i) {
        // Deadlines count from the cycle's start, never from a late report;
        // the first report itself may be late on a loaded machine.
        EXPECT_GE(reports[i].when - started, i * 300ms) << i;
        EXPECT_EQ(reports[i].checkpoint, 7);
    }
}

// With a 100 ms cycle, the first report stalls the thread for 250 ms, past the deadlines at 100
// and 200 ms. Exactly one warning is expected, not one per missed cycle. The next report should
// then follow a full cycle after the stall ends, rather than at once to catch up.
TEST_F(HealthModuleTest, ThreadHeldUpForSeveralCyclesWarnsOnceAndRestartsTheCycle) {
    ara::log::testing::LogCapture capture;
    configure(100);
    manager_->stallNextReport(250ms);
    ASSERT_TRUE(module_->initialize());
    ASSERT_TRUE(module_->start());
    ASSERT_TRUE(manager_->waitForReports(2));
    ASSERT_TRUE(module_->stop());

    const auto warnings = capture.records("HEAL");
    std::vector<std::string> jumps;
    for (const auto& record : warnings) {
        if (record.text.rfind("Time jump detected! ", 0) == 0) {
            EXPECT_EQ(record.level, ara::log::LogLevel::kWarn);
            jumps.push_back(record.text);
        }
    }
    ASSERT_EQ(jumps.size(), 1u);
    const std::string& text = jumps[0];
    ASSERT_EQ(text.substr(text.size() - 2), "ms");
    // The prefix "Time jump detected! " is 20 characters and the "ms" suffix is 2. For "Time jump
    // detected! 152ms" (25 characters), substr(20, 3) gives "152".
    const long delay = std::stol(text.substr(20, text.size() - 22));
    EXPECT_GE(delay, 150);
    EXPECT_LT(delay, 400);

    const auto reports = manager_->reports();
    // The stall sleep begins right after the first report is recorded, so reports[0].when plus 250
    // ms is about when it ended. The gap to the second report should be near one 100 ms cycle; the
    // lower bound of 95 allows for timer rounding.
    const auto sinceStallEnd = reports[1].when - (reports[0].when + 250ms);
    EXPECT_GE(sinceStallEnd, 95ms);
    EXPECT_LT(sinceStallEnd, 350ms);
}

// Every report returns false, yet reporting continues. With two reports or more there are at least
// two failure records, and stop ends the thread exactly once.
TEST_F(HealthModuleTest, FailedReportIsLoggedAndTheCycleGoesOn) {
    ara::log::testing::LogCapture capture;
    configure(30);
    manager_->reportResult(false);
    ASSERT_TRUE(module_->initialize());
    ASSERT_TRUE(module_->start());
    ASSERT_TRUE(manager_->waitForReports(2));
    ASSERT_TRUE(module_->stop());
    EXPECT_GE(capture.count("Reporting alive supervision checkpoint to platform failed!"), 2u);
    EXPECT_EQ(capture.count("Thread terminating..."), 1u);
}

// The first report throws. The thread logs the two messages below and ends, while the module
// itself stays RUNNING and can still be stopped. No second report is made.
TEST_F(HealthModuleTest, ExceptionEndsTheThreadButNotTheModule) {
    ara::log::testing::LogCapture capture;
    configure(30);
    manager_->throwOnReport();
    ASSERT_TRUE(module_->initialize());
    ASSERT_TRUE(module_->start());
    // Blocks until the thread has logged its final message, so the checks below see the thread's
    // full output.
    ASSERT_TRUE(capture.waitFor("Thread terminating..."));
    const auto texts = capture.texts("HEAL");
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], "Caught Exception in run");
    EXPECT_EQ(texts[1], "Thread terminating...");
    EXPECT_EQ(module_->getStatus(), BasicModule::Status::RUNNING);
    EXPECT_TRUE(module_->stop());
    EXPECT_EQ(manager_->reports().size(), 1u);
}

// Status logging runs only with a nonzero logging cycle and a platform threshold that admits
// debug. With 40 ms for both cycles, the four awaited reports span about three logging cycles,
// hence at least 3.
TEST_F(HealthModuleTest, HealthStatusIsLoggedOnlyWithACycleAndDebugRecords) {
    struct Case {
        unsigned int logCycleMs;
        bool debug;
        bool expectLogs;
    };
    for (const Case c : {Case{0, true, false}, Case{40, false, false}, Case{40, true, true}}) {
        SCOPED_TRACE(std::to_string(c.logCycleMs) + (c.debug ? " debug" : " info"));
        // A fresh manager per case, so statusLogs starts at zero.
        auto manager = std::make_shared<FakeHealthManager>();
        manager->statusLogResult(false);
        ara::log::testing::ScopedThreshold level(c.debug ? ara::log::LogLevel::kDebug : ara::log::LogLevel::kInfo);
        ara::log::testing::LogCapture capture;
        HealthModuleImpl module;
        module.setLogger(logger_);
        module.setHealthManager(manager);
        module.setAliveSupervisionCheckpoint(1);
        module.setAliveSupervisionCyclicTime(40);
        module.setHealthStatusLoggingCyclicTime(c.logCycleMs);
        ASSERT_TRUE(module.initialize());
        ASSERT_TRUE(module.start());
        ASSERT_TRUE(manager->waitForReports(4));
        ASSERT_TRUE(module.stop());
        if (c.expectLogs) {
            EXPECT_GE(manager->statusLogs(), 3);
            EXPECT_GE(capture.count("health status"), 3u);  // written to the module's own logger
            EXPECT_GE(capture.count("Logging health status failed!"), 3u);
        } else {
            EXPECT_EQ(manager->statusLogs(), 0);
        }
    }
}

// Resetting the only shared_ptr destroys the module while it is RUNNING. The capture is declared
// first so it outlives the module. By the time reset returns, the thread must have logged its exit
// once.
TEST_F(HealthModuleTest, DestroyingARunningModuleStopsItsThread) {
    ara::log::testing::LogCapture capture;
    configure(20);
    ASSERT_TRUE(module_->initialize());
    ASSERT_TRUE(module_->start());
    ASSERT_TRUE(manager_->waitForReports(1));
    module_.reset();
    EXPECT_EQ(capture.count("Thread terminating..."), 1u);
}

}  // namespace
