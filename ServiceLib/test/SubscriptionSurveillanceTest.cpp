// The timing watchdog of on-change subscriptions: thresholds, summaries, and
// starting and stopping its timer without deadlock.

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <vector>

#include "SubscriptionHandling/OnChangeSubscriptionObject.h"
#include "SubscriptionHandling/SubscriptionSurveillance.h"
#include "SubscriptionTestSupport.h"

namespace {

using namespace service_testing;
using ac::com::runtime::testing::Latch;
using Nubo::Service::OnChangeSubscriptionObject;
using Nubo::Service::SubscriptionSurveillance;

const std::string ELEMENT = "/S/R/1e4c6a80-0000-1000-8000-00aabbccddee";

class SurveillanceTest : public ::testing::Test {
protected:
    Poco::SharedPtr<OnChangeSubscriptionObject> watched(const std::shared_ptr<SubscriptionSurveillance>& s,
                                                        const std::string& extra = "") {
        return new OnChangeSubscriptionObject(client.proxy, subscribeFrame(ELEMENT, extra), s);
    }

    testing_support::ScopedCapture capture;
    Connections connections;
    Client client = connections.connect();
};

TEST_F(SurveillanceTest, WarnsOnlyAboutNewRecentMaxima) {
    auto surveillance = std::make_shared<SubscriptionSurveillance>();
    auto s = watched(surveillance, ",\"updatelimit\":1000");
    surveillance->evaluateLoading(600, s.get());
    surveillance->evaluateLoading(550, s.get());
    EXPECT_EQ(capture->count("SubscriptionSurveillance - high loading time: "), 1u);
    surveillance->evaluateTotal(1400, s.get());
    EXPECT_EQ(capture->count("high total time"), 0u);
    surveillance->evaluateTotal(1600, s.get());
    EXPECT_EQ(capture->count("high total time: 1600 ms for " + ELEMENT + "(update limit: 1000 ms)"), 1u);
    EXPECT_EQ(surveillance->recentMaxTotal(), 1600u);
}

// A start of 0 means the phase is not running: finishing it then measures
// nothing, not the time since the host's clock began.
TEST_F(SurveillanceTest, FinishingAPhaseThatDidNotStartLeavesTheMaximaAlone) {
    using Event = SubscriptionSurveillance::EventType;
    struct Case {
        const char* name;
        std::vector<Event> events;
    };
    const Case cases[] = {
        {"loading finished, never started", {Event::LOADING_FINISHED}},
        {"send decision, no change seen", {Event::SEND_DECISION}},
        {"loading finished after the update ended",
         {Event::DATA_CHANGED, Event::LOADING_STARTED, Event::UPDATE_FINISHED, Event::LOADING_FINISHED}},
        {"send decision after the update ended",
         {Event::DATA_CHANGED, Event::UPDATE_FINISHED, Event::LOADING_FINISHED, Event::SEND_DECISION}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto surveillance = std::make_shared<SubscriptionSurveillance>();
        auto s = watched(surveillance);
        for (const Event event : c.events) surveillance->update(s.get(), event);
        EXPECT_EQ(surveillance->recentMaxLoading(), 0u);
        EXPECT_EQ(surveillance->recentMaxTotal(), 0u);
    }
    EXPECT_EQ(capture->count("SubscriptionSurveillance - high "), 0u);
}

TEST_F(SurveillanceTest, TimerRunsWhileSubscriptionsExist) {
    auto surveillance = std::make_shared<SubscriptionSurveillance>(20);
    EXPECT_FALSE(surveillance->isTimerStarted());
    {
        auto s = watched(surveillance);
        EXPECT_TRUE(surveillance->isTimerStarted());
        surveillance->update(s.get(), SubscriptionSurveillance::DATA_CHANGED);
        surveillance->update(s.get(), SubscriptionSurveillance::SEND_DECISION);
        // The first tick writes the summary at notice level.
        EXPECT_TRUE(eventually([&] { return capture->count("SubscriptionSurveillance - max durations (ms): ") > 0; }));
        EXPECT_EQ(surveillance->watchedCount(), 1u);
    }
    EXPECT_FALSE(surveillance->isTimerStarted());
    EXPECT_EQ(surveillance->watchedCount(), 0u);
    EXPECT_EQ(surveillance->globalMaxTotal(), 0u);
    // Periodic subscriptions were never added: their events change nothing.
    surveillance->update(nullptr, SubscriptionSurveillance::DATA_CHANGED);
}

TEST_F(SurveillanceTest, RemovingTheLastWhileATickWaitsForTheTableDoesNotDeadlock) {
    Latch tickHeld;
    Latch stopping;
    std::atomic<int> ticks{0};
    auto surveillance = std::make_shared<SubscriptionSurveillance>(1);
    SubscriptionSurveillance::TestHooks hooks;
    // The first tick waits until the last subscription's removal is about to
    // stop the timer, then goes for the table lock.
    hooks.beforeTick = [&] {
        if (ticks++ != 0) return;
        tickHeld.open();
        stopping.wait();
    };
    hooks.beforeStop = [&] { stopping.open(); };
    surveillance->setTestHooks(hooks);
    auto s = watched(surveillance);
    ASSERT_TRUE(tickHeld.wait());

    std::atomic<bool> removed{false};
    std::thread remover([&] {
        s.reset();
        removed = true;
    });
    if (!eventually([&] { return removed.load(); }, std::chrono::seconds(3))) {
        // The removal and the tick wait for each other for good: no way to
        // end this test program in order.
        ADD_FAILURE() << "removing the last subscription deadlocked with a tick";
        std::abort();
    }
    remover.join();
    EXPECT_FALSE(surveillance->isTimerStarted());
}

TEST_F(SurveillanceTest, AddingAndRemovingWhileTicksRunEndsStopped) {
    auto surveillance = std::make_shared<SubscriptionSurveillance>(1);
    std::atomic<bool> done{false};
    std::thread churn([&] {
        for (int i = 0; i < 200; ++i) {
            auto s = watched(surveillance);
            surveillance->update(s.get(), SubscriptionSurveillance::DATA_CHANGED);
        }
        done = true;
    });
    const bool finished = eventually([&] { return done.load(); }, std::chrono::seconds(20));
    churn.join();
    EXPECT_TRUE(finished);
    EXPECT_FALSE(surveillance->isTimerStarted());
}

}  // namespace
