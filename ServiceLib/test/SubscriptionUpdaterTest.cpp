// The updater thread: one attempt per pass however often a subscription is
// scheduled, unregistered subscriptions skipped, exceptions survived.

#include <gtest/gtest.h>

#include "SubscriptionHandling/SubscriptionUpdater.h"
#include "SubscriptionTestSupport.h"

namespace {

using namespace service_testing;
using Nubo::Service::SubscriptionUpdater;

const std::string ELEMENT = "/S/R/1e4c6a80-0000-1000-8000-00aabbccddee";

/// Counts attempts; done after `attemptsNeeded`, throws while `throwing`.
class CountingSubscription : public SubscriptionObject {
public:
    CountingSubscription(const Nubo::Net::WebSocketProxy& c, const WebSocketRequestObject& r) : SubscriptionObject(c, r) {}
    FramePtr subscribedDataChanged(const FramePtr&) override { return FramePtr(); }
    unsigned int getIdleTime() const override { return idle; }
    bool tryToSendUpdate() override {
        ++attempts;
        if (ac::com::runtime::testing::Latch* g = gate.load()) {
            entered.open();
            g->wait();
        }
        if (throwing) throw Poco::IllegalStateException("attempt failed");
        return attempts >= attemptsNeeded;
    }
    bool canSendNow() const override { return true; }
    void handleNewScheduler() const override {}

    std::atomic<int> attempts{0};
    std::atomic<int> attemptsNeeded{1};
    std::atomic<bool> throwing{false};
    std::atomic<unsigned int> idle{0};
    /// When set, each attempt waits for it (after opening `entered`).
    std::atomic<ac::com::runtime::testing::Latch*> gate{nullptr};
    ac::com::runtime::testing::Latch entered;
};

class SubscriptionUpdaterTest : public ::testing::Test {
protected:
    Poco::SharedPtr<CountingSubscription> make() {
        return new CountingSubscription(client.proxy, subscribeFrame(ELEMENT));
    }

    testing_support::ScopedCapture capture;
    Connections connections;
    Client client = connections.connect();
};

TEST_F(SubscriptionUpdaterTest, ScheduledThriceAttemptedOnce) {
    SubscriptionUpdater updater;
    ac::com::runtime::testing::Latch gate;
    auto blocker = make();
    blocker->gate = &gate;
    auto s = make();
    updater.add(blocker);
    updater.add(s);
    EXPECT_EQ(updater.passCount(), 0u);  // no thread before the first schedule
    blocker->schedule();
    ASSERT_TRUE(blocker->entered.wait());
    // Three times while the thread is busy: one attempt in the next pass.
    s->schedule();
    s->schedule();
    s->schedule();
    blocker->gate = nullptr;
    gate.open();
    ASSERT_TRUE(eventually([&] { return s->attempts >= 1; }));
    EXPECT_TRUE(client.silentFor(std::chrono::milliseconds(50)));
    EXPECT_EQ(s->attempts, 1);
}

TEST_F(SubscriptionUpdaterTest, RemovedWhileQueuedIsSkippedQuietly) {
    SubscriptionUpdater updater;
    ac::com::runtime::testing::Latch gate;
    auto busy = make();
    busy->gate = &gate;
    auto removed = make();
    updater.add(busy);
    updater.add(removed);
    busy->schedule();
    ASSERT_TRUE(busy->entered.wait());
    // Queued while the thread is busy, removed before the next pass.
    removed->schedule();
    updater.remove(removed);
    gate.open();
    busy->gate = nullptr;
    busy->schedule();
    ASSERT_TRUE(eventually([&] { return busy->attempts >= 2; }));
    EXPECT_EQ(removed->attempts, 0);
    EXPECT_EQ(capture->count("Warning: "), 0u);
    EXPECT_EQ(capture->count("Error: "), 0u);
}

TEST_F(SubscriptionUpdaterTest, RetriesAfterIdleTimeNeverSpinning) {
    SubscriptionUpdater updater;
    auto s = make();
    s->attemptsNeeded = 1000000;
    s->idle = 0;  // due again at once: the updater still sleeps a little
    updater.add(s);
    s->schedule();
    ASSERT_TRUE(eventually([&] { return s->attempts >= 5; }));
    EXPECT_TRUE(client.silentFor(std::chrono::milliseconds(100)));
    EXPECT_LT(s->attempts, 500);
}

TEST_F(SubscriptionUpdaterTest, ExceptionRequeuesAndTheThreadGoesOn) {
    SubscriptionUpdater updater;
    auto s = make();
    s->throwing = true;
    s->idle = 10;
    updater.add(s);
    s->schedule();
    ASSERT_TRUE(eventually([&] { return s->attempts >= 1; }));
    s->throwing = false;
    s->attemptsNeeded = 0;
    // The failed attempt is retried in a later pass (the idle wait of 5 s
    // applies): a new schedule wakes it at once.
    s->schedule();
    ASSERT_TRUE(eventually([&] { return s->attempts >= 2; }));
    EXPECT_GE(capture->count("while call of update subscription"), 1u);
}

TEST_F(SubscriptionUpdaterTest, UnregisteredIsRefusedAndDestructorJoins) {
    auto s = make();
    {
        SubscriptionUpdater updater;
        updater.schedule(s.get());
        EXPECT_EQ(capture->count("addToSchedule: subscription not registered."), 1u);
        updater.add(s);
        s->idle = 5000;
        s->attemptsNeeded = 1000;
        s->schedule();
        ASSERT_TRUE(eventually([&] { return s->attempts >= 1; }));
    }
    const int attempts = s->attempts;
    EXPECT_TRUE(client.silentFor(std::chrono::milliseconds(30)));
    EXPECT_EQ(s->attempts, attempts);
}

}  // namespace
