// A stop of the hand-over while the worker is busy: the senders of queued
// work are released at once and their work never runs; the sender of the
// work that runs waits for its end, as that work may use what it holds; a
// new start serves again.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <vector>

#include <Poco/SynchronizedObject.h>

#include "Nubo/Util/DataWaitMessageBase.h"
#include "Nubo/Util/MessageSync.h"
#include "Nubo/Util/WorkerCall.h"
#include "ac/com/runtime/testing_sync.h"

namespace {

using ac::com::runtime::testing::Latch;
using Nubo::Util::DataWaitMessageBase;
using Nubo::Util::MessageSync;

/// A waiting message whose work can be held until the test lets it go.
class HeldWork : public DataWaitMessageBase {
public:
    explicit HeldWork(bool hold = false) : DataWaitMessageBase(new Poco::SynchronizedObject), m_hold(hold) {}
    void processData() override {
        ran = true;
        if (!m_hold) return;
        running.open();
        letGo.wait(std::chrono::seconds(10));
    }
    /// True when the sender has been woken (the signal stays until taken).
    bool senderWoken() { return getWaitObject()->tryWait(0); }

    std::atomic<bool> ran{false};
    Latch running;
    Latch letGo;

private:
    const bool m_hold;
};

class WorkerStopTest : public ::testing::Test {
protected:
    WorkerStopTest() { sync.start(); }
    ~WorkerStopTest() override { busy->letGo.open(); }

    /// Holds the worker with `busy`.
    void holdWorker() {
        ASSERT_TRUE(sync.enqueueDataMessage(busy, Nubo::Util::MESSAGE_PRIO_DEFAULT));
        ASSERT_TRUE(busy->running.wait());
    }

    MessageSync sync;
    Poco::AutoPtr<HeldWork> busy{new HeldWork(true)};
};

TEST_F(WorkerStopTest, QueuedSendersAreReleasedAtOnceRunningOnesWhenTheirWorkEnds) {
    holdWorker();
    std::vector<Poco::AutoPtr<HeldWork>> queued;
    for (int i = 0; i < 3; ++i) {
        queued.emplace_back(new HeldWork);
        ASSERT_TRUE(sync.enqueueDataMessage(queued.back(), Nubo::Util::MESSAGE_PRIO_DEFAULT));
    }
    std::atomic<bool> callRan{false};
    auto call = std::async(std::launch::async, [&] {
        return Nubo::Util::runOnWorker(
            sync, [&] { callRan = true; }, Nubo::Util::MESSAGE_PRIO_DEFAULT, "test");
    });
    sync.stop();
    for (auto& m : queued) EXPECT_TRUE(m->senderWoken());
    EXPECT_FALSE(busy->senderWoken());
    // The caller of work dropped at the stop learns that it did not run; it
    // may have been queued after the stop, which refuses it.
    ASSERT_EQ(std::future_status::ready, call.wait_for(std::chrono::seconds(5)));
    EXPECT_FALSE(call.get());

    busy->letGo.open();
    ASSERT_TRUE(busy->getWaitObject()->tryWait(5000));
    sync.start();  // waits until the stopped worker has ended
    for (auto& m : queued) EXPECT_FALSE(m->ran);
    EXPECT_FALSE(callRan);
}

TEST_F(WorkerStopTest, StartedAgainTheWorkerServesTheSendersAgain) {
    holdWorker();
    sync.stop();
    busy->letGo.open();
    sync.start();
    bool ran = false;
    EXPECT_TRUE(Nubo::Util::runOnWorker(
        sync, [&] { ran = true; }, Nubo::Util::MESSAGE_PRIO_DEFAULT, "test"));
    EXPECT_TRUE(ran);
    Poco::AutoPtr<HeldWork> next(new HeldWork);
    EXPECT_TRUE(Nubo::Util::sendAndWait(sync, Poco::AutoPtr<DataWaitMessageBase>(next.get(), true),
                                        Nubo::Util::MESSAGE_PRIO_DEFAULT, "test"));
    EXPECT_TRUE(next->ran);
}

}  // namespace
