/*
 * Tests MessageSync, which hands DataMessageBase messages from any thread to one worker thread,
 * served by priority. Senders enqueue a message and then wait on its done event. The worker calls
 * processData and then destroyData. stop calls releaseSender on each unfinished message, and the
 * queued ones are then only destroyed. RecordingMessage stores each callback in atomics so the
 * test thread can read them, and Blocker keeps the worker busy so that a queue can build up behind
 * it.
 */
#include "Nubo/Util/MessageSync.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <Poco/Event.h>
#include <Poco/Exception.h>
#include <gtest/gtest.h>

#include "CaptureChannel.h"
#include "ac/com/runtime/testing_sync.h"

namespace {

using ac::com::runtime::testing::eventually;
using ac::com::runtime::testing::Latch;
using Nubo::Util::DataMessageBase;
using Nubo::Util::MessageSync;

/// Records what happened to it and runs an optional action in processData.
class RecordingMessage : public DataMessageBase {
public:
    // Without an action, processData only records that it ran.
    explicit RecordingMessage(std::function<void()> action = {}) : m_action(std::move(action)) {}
    void processData() override {
        processed = true;
        if (m_action) m_action();
    }
    // destroyData is called both after processing and when a stopped queue drops the message, so
    // tests can wait on done for either path.
    void destroyData() override {
        destroyed = true;
        done.set();  // releases a sender waiting for this message
    }
    // Counts calls so tests can check that each message is told at most once, and keeps whether it
    // was the running one.
    void releaseSender(bool running) override {
        releases.fetch_add(1);
        releasedRunning = running;
    }
    // Atomics, because the worker thread writes these while the test thread reads them.
    std::atomic<bool> processed{false};
    std::atomic<bool> destroyed{false};
    std::atomic<int> releases{0};
    std::atomic<bool> releasedRunning{false};
    Poco::Event done;

private:
    std::function<void()> m_action;
};

using Recording = Poco::AutoPtr<RecordingMessage>;

Recording message(std::function<void()> action = {}) { return Recording(new RecordingMessage(std::move(action))); }

/// A message that keeps the worker busy until the test lets it go.
struct Blocker {
    // running opens when the worker enters the message. release holds it there until the test
    // opens it, with a 10 s cap so a failing test cannot block the worker for good.
    Latch running;
    Latch release;
    Recording msg = message([this] {
        running.open();
        release.wait(std::chrono::seconds(10));
    });
};

TEST(MessageSyncTest, HandOverIsRefusedBeforeStartAndAfterStop) {
    MessageSync sync;
    EXPECT_FALSE(sync.isRunning());
    auto early = message();
    // Before start, the hand-over is refused and returns false.
    EXPECT_FALSE(sync.enqueueDataMessage(early, Nubo::Util::MESSAGE_PRIO_DEFAULT));
    sync.start();
    EXPECT_TRUE(sync.isRunning());
    auto during = message();
    EXPECT_TRUE(sync.enqueueDataMessage(during, Nubo::Util::MESSAGE_PRIO_DEFAULT));
    EXPECT_TRUE(during->done.tryWait(5000));
    sync.stop();
    auto late = message();
    EXPECT_FALSE(sync.enqueueDataMessage(late, Nubo::Util::MESSAGE_PRIO_DEFAULT));
    // isRunning can stay true for a while after stop, until the worker has ended, hence the
    // polling.
    EXPECT_TRUE(eventually([&] { return !sync.isRunning(); }));
    // Refused messages get no callback at all.
    EXPECT_FALSE(early->processed || early->destroyed || late->processed || late->destroyed);
}

TEST(MessageSyncTest, StartedAgainAfterStopServesAgain) {
    MessageSync sync;
    sync.start();
    sync.start();  // already running: nothing changes
    auto first = message();
    ASSERT_TRUE(sync.enqueueDataMessage(first, Nubo::Util::MESSAGE_PRIO_DEFAULT));
    ASSERT_TRUE(first->done.tryWait(5000));
    sync.stop();
    sync.start();
    EXPECT_TRUE(sync.isRunning());
    Poco::Thread::TID ranOn{};
    auto again = message([&] { ranOn = Poco::Thread::currentTid(); });
    ASSERT_TRUE(sync.enqueueDataMessage(again, Nubo::Util::MESSAGE_PRIO_DEFAULT));
    ASSERT_TRUE(again->done.tryWait(5000));
    EXPECT_TRUE(again->processed);
    // After the restart the message runs on the current worker, whose TID getWorkerTID reports.
    EXPECT_EQ(ranOn, sync.getWorkerTID());
}

TEST(MessageSyncTest, SenderGetsTheResultComputedOnTheWorkerThread) {
    MessageSync sync;
    sync.start();
    Poco::Thread::TID ranOn{};
    int result = 0;
    auto msg = message([&] {
        ranOn = Poco::Thread::currentTid();
        result = 42;
    });
    ASSERT_TRUE(sync.enqueueDataMessage(msg, Nubo::Util::MESSAGE_PRIO_DEFAULT));
    ASSERT_TRUE(msg->done.tryWait(5000));
    // done is set only after processData, so after the wait the test sees the result written on
    // the worker thread.
    EXPECT_EQ(result, 42);
    EXPECT_EQ(ranOn, sync.getWorkerTID());
    EXPECT_NE(ranOn, Poco::Thread::currentTid());
}

TEST(MessageSyncTest, LowerPriorityValueOvertakesQueuedMessages) {
    MessageSync sync;
    sync.start();
    Blocker blocker;
    std::mutex orderMutex;
    std::vector<int> order;
    auto record = [&](int id) {
        return message([&, id] {
            std::lock_guard<std::mutex> lock(orderMutex);
            order.push_back(id);
        });
    };
    // The blocker occupies the worker, so the four messages below queue up together before any
    // runs.
    ASSERT_TRUE(sync.enqueueDataMessage(blocker.msg, Nubo::Util::MESSAGE_PRIO_DEFAULT));
    ASSERT_TRUE(blocker.running.wait());
    auto first20 = record(1), check15 = record(2), second20 = record(3), second15 = record(4);
    sync.enqueueDataMessage(first20, static_cast<Nubo::Util::MESSAGE_PRIO>(20));
    sync.enqueueDataMessage(check15, static_cast<Nubo::Util::MESSAGE_PRIO>(15));
    sync.enqueueDataMessage(second20, static_cast<Nubo::Util::MESSAGE_PRIO>(20));
    sync.enqueueDataMessage(second15, static_cast<Nubo::Util::MESSAGE_PRIO>(15));
    blocker.release.open();
    ASSERT_TRUE(second20->done.tryWait(5000));
    ASSERT_TRUE(first20->done.tryWait(5000));
    std::lock_guard<std::mutex> lock(orderMutex);
    // The lower value runs first, and equal values keep their sending order: both 15s (2 then 4),
    // then both 20s (1 then 3).
    EXPECT_EQ(order, (std::vector<int>{2, 4, 1, 3}));
}

TEST(MessageSyncTest, StopLetsQueuedMessagesOnlyReleaseTheirSenders) {
    Blocker blocker;
    std::vector<Recording> queued;
    {
        MessageSync sync;
        sync.start();
        ASSERT_TRUE(sync.enqueueDataMessage(blocker.msg, Nubo::Util::MESSAGE_PRIO_DEFAULT));
        ASSERT_TRUE(blocker.running.wait());
        for (int i = 0; i < 3; ++i) {
            queued.push_back(message());
            ASSERT_TRUE(sync.enqueueDataMessage(queued.back(), Nubo::Util::MESSAGE_PRIO_DEFAULT));
        }
        sync.stop();
        // The blocker is released only after stop. It still finishes its own work, while the
        // queued messages are only destroyed.
        blocker.release.open();
        // Senders blocked on these messages are woken although the work
        // was never done.
        for (auto& m : queued) EXPECT_TRUE(m->done.tryWait(5000));
        EXPECT_TRUE(eventually([&] { return !sync.isRunning(); }));
    }  // the destructor's join returns
    for (auto& m : queued) {
        EXPECT_FALSE(m->processed);
        EXPECT_TRUE(m->destroyed);
    }
    EXPECT_TRUE(blocker.msg->processed && blocker.msg->destroyed);
}

// The stop tells every message it has not finished, at once, while the
// worker is still busy: the running one as running, the queued ones as
// never to run (and they never do). Each is told once; a message finished
// before is never told; after a new start messages run again.
TEST(MessageSyncTest, StopTellsEveryUnfinishedMessageAtOnceWhetherItRuns) {
    Blocker blocker;
    MessageSync sync;
    sync.start();
    auto finished = message();
    ASSERT_TRUE(sync.enqueueDataMessage(finished, Nubo::Util::MESSAGE_PRIO_DEFAULT));
    ASSERT_TRUE(finished->done.tryWait(5000));
    ASSERT_TRUE(sync.enqueueDataMessage(blocker.msg, Nubo::Util::MESSAGE_PRIO_DEFAULT));
    ASSERT_TRUE(blocker.running.wait());
    std::vector<Recording> queued;
    for (int priority : {20, 15, 20}) {
        queued.push_back(message());
        ASSERT_TRUE(sync.enqueueDataMessage(queued.back(), static_cast<Nubo::Util::MESSAGE_PRIO>(priority)));
    }
    // The second stop must not tell any message again, as the release counts of 1 below show.
    sync.stop();
    sync.stop();
    EXPECT_EQ(1, blocker.msg->releases.load());
    // The blocker, still inside processData, is told it is running; the queued messages are told
    // they are not.
    EXPECT_TRUE(blocker.msg->releasedRunning);
    for (auto& m : queued) {
        EXPECT_EQ(1, m->releases.load());
        EXPECT_FALSE(m->releasedRunning);
    }
    // A message that finished before the stop is never told.
    EXPECT_EQ(0, finished->releases.load());
    blocker.release.open();
    for (auto& m : queued) {
        ASSERT_TRUE(m->done.tryWait(5000));
        EXPECT_FALSE(m->processed);
    }
    EXPECT_TRUE(blocker.msg->destroyed);
    EXPECT_EQ(1, blocker.msg->releases.load());

    sync.start();
    auto again = message();
    ASSERT_TRUE(sync.enqueueDataMessage(again, Nubo::Util::MESSAGE_PRIO_DEFAULT));
    ASSERT_TRUE(again->done.tryWait(5000));
    EXPECT_TRUE(again->processed);
    sync.stop();
    // A message that ran to completion before this stop is not told either.
    EXPECT_EQ(0, again->releases.load());
}

// Senders on several threads hand over while the hand-over stops: a message
// told that it will not run never runs, and every message is told at most
// once, finished or dropped.
TEST(MessageSyncTest, MessagesToldAtAStopThatTheyWillNotRunNeverRun) {
    // Repeated, because the interleaving of senders and stop differs on each round.
    for (int round = 0; round < 20; ++round) {
        std::vector<Recording> sent;
        {
            MessageSync sync;
            sync.start();
            std::mutex sentMutex;
            Latch sending;
            std::vector<std::thread> senders;
            for (int t = 0; t < 3; ++t) {
                senders.emplace_back([&] {
                    for (int i = 0; i < 2000; ++i) {
                        auto msg = message();
                        // A sender ends at its first refusal, which comes once stop has run.
                        if (!sync.enqueueDataMessage(msg, Nubo::Util::MESSAGE_PRIO_DEFAULT)) return;
                        std::lock_guard<std::mutex> lock(sentMutex);
                        sent.push_back(msg);
                        // The latch opens after 50 accepted messages, so the stop comes while the
                        // senders are still sending.
                        if (sent.size() == 50) sending.open();
                    }
                });
            }
            const bool sendersBusy = sending.wait();
            sync.stop();
            for (auto& s : senders) s.join();
            ASSERT_TRUE(sendersBusy);
        }  // the destructor waits until the worker has ended
        for (auto& m : sent) {
            EXPECT_TRUE(m->destroyed);
            EXPECT_LE(m->releases.load(), 1);
            // A message released as not running must never have been processed.
            if (m->releases.load() == 1 && !m->releasedRunning) {
                EXPECT_FALSE(m->processed);
            }
        }
    }
}

TEST(MessageSyncTest, IdleWorkerEndsPromptlyAfterStop) {
    MessageSync sync;
    sync.start();
    sync.stop();
    // An idle worker must notice stop within 2 s.
    EXPECT_TRUE(eventually([&] { return !sync.isRunning(); }, std::chrono::seconds(2)));
}

TEST(MessageSyncTest, FailingWorkIsLoggedWithItsTextAndStillReleasesTheSender) {
    testing_support::ScopedCapture capture(6);
    MessageSync sync;
    sync.start();
    struct Case {
        std::function<void()> fail;
        const char* logged;
    };
    // A Poco exception is logged with its display text, a std::exception with what(), and anything
    // else as "unknown exception!". Each record starts with the worker's run() signature.
    const Case cases[] = {
        {[] { throw Poco::InvalidArgumentException("bad value"); },
         "Error: virtual void Nubo::Util::DataMessageWorker::run(): Invalid argument: bad value"},
        {[] { throw std::runtime_error("boom"); }, "Error: virtual void Nubo::Util::DataMessageWorker::run(): boom"},
        {[] { throw 7; }, "Error: virtual void Nubo::Util::DataMessageWorker::run(): unknown exception!"},
    };
    for (const Case& c : cases) {
        auto failing = message(c.fail);
        ASSERT_TRUE(sync.enqueueDataMessage(failing, Nubo::Util::MESSAGE_PRIO_DEFAULT));
        ASSERT_TRUE(failing->done.tryWait(5000)) << c.logged;
        // A throwing processData must still lead to destroyData, so its sender is woken.
        EXPECT_TRUE(failing->destroyed);
        // The record is awaited with eventually rather than read at once after done.
        EXPECT_TRUE(eventually([&] { return capture->count(c.logged) == 1; })) << c.logged;
    }
    auto next = message();
    // The worker keeps serving after the failures.
    ASSERT_TRUE(sync.enqueueDataMessage(next, Nubo::Util::MESSAGE_PRIO_DEFAULT));
    EXPECT_TRUE(next->done.tryWait(5000));
    EXPECT_TRUE(next->processed);
}

TEST(MessageSyncTest, QueueSizeIsLoggedAtNineNineteenAndSoOn) {
    testing_support::ScopedCapture capture(6);
    MessageSync sync;
    sync.start();
    Blocker blocker;
    ASSERT_TRUE(sync.enqueueDataMessage(blocker.msg, Nubo::Util::MESSAGE_PRIO_DEFAULT));
    ASSERT_TRUE(blocker.running.wait());
    std::vector<Recording> queued;
    // With the blocker running, the i-th queued message makes the queue size i. Records appear at
    // i = 9 and i = 19, so the running count is 0 before 9, 1 from 9 and 2 from 19.
    for (int i = 1; i <= 20; ++i) {
        queued.push_back(message());
        sync.enqueueDataMessage(queued.back(), Nubo::Util::MESSAGE_PRIO_DEFAULT);
        const std::size_t records = capture->count("Info: enqueueDataMessage: Message queue size increased to: ");
        EXPECT_EQ(records, static_cast<std::size_t>(i >= 19 ? 2 : i >= 9 ? 1 : 0)) << i;
    }
    EXPECT_EQ(capture->count("Message queue size increased to: 9"), 1u);
    EXPECT_EQ(capture->count("Message queue size increased to: 19"), 1u);
    blocker.release.open();
    ASSERT_TRUE(queued.back()->done.tryWait(5000));
    // As the worker drains the 20 queued messages, decreases are logged at 19 and at 9, once each.
    EXPECT_EQ(capture->count("Info: virtual void Nubo::Util::DataMessageWorker::run(): Message queue size decreased to: 19"), 1u);
    EXPECT_EQ(capture->count("Info: virtual void Nubo::Util::DataMessageWorker::run(): Message queue size decreased to: 9"), 1u);
}

TEST(MessageSyncTest, SendersOnSeveralThreadsAreServedOneAtATime) {
    MessageSync sync;
    sync.start();
    std::atomic<int> inside{0}, overlaps{0}, total{0};
    // inside counts the messages running at once; any value other than 0 on entry means two ran
    // together.
    auto work = [&] {
        if (inside.fetch_add(1) != 0) overlaps.fetch_add(1);
        total.fetch_add(1);
        inside.fetch_sub(1);
    };
    std::vector<std::thread> senders;
    for (int t = 0; t < 4; ++t) {
        senders.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                auto msg = message(work);
                if (sync.enqueueDataMessage(msg, Nubo::Util::MESSAGE_PRIO_DEFAULT)) msg->done.tryWait(5000);
            }
        });
    }
    for (auto& s : senders) s.join();
    // 4 senders times 200 messages gives 800, each run and none overlapping another.
    EXPECT_EQ(total.load(), 800);
    EXPECT_EQ(overlaps.load(), 0);
}

}  // namespace
