// The updater thread: one attempt per pass however often a subscription is
// scheduled, passes in arrival order, waiting subscriptions left alone until
// their time, unregistered subscriptions skipped, exceptions survived.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "SubscriptionHandling/SubscriptionUpdater.h"
#include "SubscriptionTestSupport.h"

namespace {

using namespace service_testing;
using Nubo::Service::SubscriptionUpdater;

const std::string ELEMENT = "/S/R/1e4c6a80-0000-1000-8000-00aabbccddee";

/// The attempts of several subscriptions in order, grouped by the pass of
/// the updater that made them.
class Journal {
public:
    /// Before the first attempt.
    void watch(const SubscriptionUpdater& updater) { m_updater = &updater; }
    /// On the updater thread, during an attempt (the pass count does not
    /// change during a pass).
    void note(const std::string& name) {
        const std::size_t pass = m_updater->passCount();
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_passes.empty() || m_lastPass != pass) m_passes.emplace_back();
        m_lastPass = pass;
        m_passes.back() += (m_passes.back().empty() ? "" : " ") + name;
        ++m_attempts;
    }
    std::size_t attempts() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_attempts;
    }
    /// One text per pass that attempted anything: the names in order.
    std::vector<std::string> passes() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_passes;
    }

private:
    const SubscriptionUpdater* m_updater = nullptr;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_passes;
    std::size_t m_lastPass = 0;
    std::size_t m_attempts = 0;
};

/// Counts attempts; done after `attemptsNeeded`. The first `failures`
/// attempts (or, with `failInIdleTime`, idle times) call `fail`.
class CountingSubscription : public SubscriptionObject {
public:
    CountingSubscription(const Nubo::Net::WebSocketProxy& c, const WebSocketRequestObject& r) : SubscriptionObject(c, r) {}
    FramePtr subscribedDataChanged(const FramePtr&) override { return FramePtr(); }
    unsigned int getIdleTime() const override {
        if (failInIdleTime) failNow();
        return idle;
    }
    bool tryToSendUpdate() override {
        if (journal != nullptr) journal->note(name);
        ++attempts;
        if (duringAttempt) duringAttempt();
        if (ac::com::runtime::testing::Latch* g = gate.load()) {
            entered.open();
            g->wait();
        }
        if (!failInIdleTime) failNow();
        return attempts >= attemptsNeeded;
    }
    bool canSendNow() const override { return true; }
    void handleNewScheduler() const override {}
    /// `ownPace` when set, else as often as it asks to be attempted.
    Poco::Int64 pace() const override {
        return ownPace >= 0 ? ownPace.load() : static_cast<Poco::Int64>(idle.load()) * 1000;
    }

    std::atomic<int> attempts{0};
    std::atomic<int> attemptsNeeded{1};
    mutable std::atomic<int> failures{0};
    std::function<void()> fail;
    bool failInIdleTime = false;
    std::atomic<unsigned int> idle{0};
    std::atomic<Poco::Int64> ownPace{-1};
    /// When set, each attempt waits for it (after opening `entered`).
    std::atomic<ac::com::runtime::testing::Latch*> gate{nullptr};
    ac::com::runtime::testing::Latch entered;
    /// Set before the subscription is first scheduled.
    Journal* journal = nullptr;
    std::string name;
    std::function<void()> duringAttempt;

private:
    void failNow() const {
        if (failures > 0 && failures-- > 0) fail();
    }
};

/// A pass no loaded machine reaches the end of: for tests of what one pass
/// attempts.
constexpr Poco::Int64 UNSPLIT_PASS_US = 60LL * 1000 * 1000;

class SubscriptionUpdaterTest : public ::testing::Test {
protected:
    Poco::SharedPtr<CountingSubscription> make() {
        return new CountingSubscription(client.proxy, subscribeFrame(ELEMENT));
    }
    /// One whose attempts go to the journal under `name`.
    Poco::SharedPtr<CountingSubscription> make(const std::string& name) {
        Poco::SharedPtr<CountingSubscription> s = make();
        s->name = name;
        s->journal = &journal;
        return s;
    }

    testing_support::ScopedCapture capture;
    Connections connections;
    Client client = connections.connect();
    /// Outlives the updaters of the tests.
    Journal journal;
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

TEST_F(SubscriptionUpdaterTest, EachPassTakesTheQueueInArrivalOrderOnce) {
    SubscriptionUpdater updater(SubscriptionUpdater::ThreadMaker(), UNSPLIT_PASS_US);
    journal.watch(updater);
    ac::com::runtime::testing::Latch gate;
    auto blocker = make("blocker");
    auto a = make("a");
    auto b = make("b");
    auto c = make("c");
    auto last = make("last");
    for (const auto& s : {blocker, a, b, c, last}) updater.add(s);
    blocker->gate = &gate;
    // Scheduled during the pass that attempts them: a while it still waits
    // in that pass, whose attempt of it comes after the schedule and serves
    // it; b during its own attempt, which the next pass attempts again.
    c->duringAttempt = [pa = a.get()] { pa->schedule(); };
    b->duringAttempt = [pb = b.get()] {
        if (pb->attempts == 1) pb->schedule();
    };
    blocker->schedule();
    ASSERT_TRUE(blocker->entered.wait());
    for (CountingSubscription* s : {c.get(), a.get(), b.get(), a.get(), c.get(), b.get()}) s->schedule();
    blocker->gate = nullptr;
    gate.open();
    EXPECT_TRUE(eventually([&] { return journal.attempts() >= 5; }));
    // Whatever else the passes before had queued comes before it.
    last->schedule();
    ASSERT_TRUE(eventually([&] { return last->attempts >= 1; }));
    EXPECT_EQ(journal.passes(), (std::vector<std::string>{"blocker", "c a b", "b", "last"}));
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

TEST_F(SubscriptionUpdaterTest, WaitingSubscriptionsAreLeftAloneUntilTheirTime) {
    // Passes come as often as the shortest wait: those that wait longer must
    // cost them nothing.
    SubscriptionUpdater updater;
    auto pacer = make();
    pacer->idle = 2;
    pacer->attemptsNeeded = 1000000;
    std::vector<Poco::SharedPtr<CountingSubscription>> waiting;
    for (int i = 0; i < 50; ++i) {
        waiting.push_back(make());
        waiting.back()->idle = 60000;
        waiting.back()->attemptsNeeded = 1000000;
        updater.add(waiting.back());
    }
    updater.add(pacer);
    for (const auto& s : waiting) s->schedule();
    pacer->schedule();
    ASSERT_TRUE(eventually([&] { return pacer->attempts >= 1; }));
    const int paced = pacer->attempts;
    ASSERT_TRUE(eventually([&] { return pacer->attempts >= paced + 50; }));
    int attemptedAgain = 0;
    for (const auto& s : waiting) attemptedAgain += s->attempts != 1 ? 1 : 0;
    EXPECT_EQ(attemptedAgain, 0);
    // Scheduled again, one of them is attempted in the next pass after all.
    waiting.front()->schedule();
    ASSERT_TRUE(eventually([&] { return waiting.front()->attempts >= 2; }));
    EXPECT_EQ(waiting.back()->attempts, 1);
}

TEST_F(SubscriptionUpdaterTest, RemovedWhileWaitingLeavesNothingBehind) {
    SubscriptionUpdater updater(SubscriptionUpdater::ThreadMaker(), UNSPLIT_PASS_US);
    ac::com::runtime::testing::Latch first;
    ac::com::runtime::testing::Latch after;
    auto blocker = make();
    blocker->gate = &first;
    auto s = make();
    s->idle = 20;
    s->attemptsNeeded = 1000000;
    // Attempted in the same pass right after it: once this one holds the
    // thread, s has been queued again, and no pass can take it before the
    // test lets the thread go.
    auto holder = make();
    holder->gate = &after;
    for (const auto& added : {blocker, s, holder}) updater.add(added);
    blocker->schedule();
    ASSERT_TRUE(blocker->entered.wait());
    s->schedule();
    holder->schedule();
    blocker->gate = nullptr;
    first.open();
    ASSERT_TRUE(holder->entered.wait());
    ASSERT_EQ(s->attempts, 1);
    ASSERT_TRUE(s->isQueuedAtUpdater());
    updater.remove(s);
    // Registered anew and never scheduled: the time it waited for is gone.
    updater.add(s);
    EXPECT_FALSE(s->isQueuedAtUpdater());
    after.open();
    EXPECT_TRUE(client.silentFor(std::chrono::milliseconds(100)));
    EXPECT_EQ(s->attempts, 1);
    s->schedule();
    ASSERT_TRUE(eventually([&] { return s->attempts > 1; }));
}

TEST_F(SubscriptionUpdaterTest, AFailureOfOneSubscriptionIsLoggedAndThePassGoesOn) {
    struct Case {
        const char* what;
        bool inIdleTime;
        std::function<void()> fail;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {"Poco exception from the attempt", false, [] { throw Poco::IllegalStateException("attempt failed"); },
         "'Illegal state: attempt failed'"},
        {"std exception from the attempt", false, [] { throw std::runtime_error("attempt failed"); },
         "'attempt failed'"},
        {"other exception from the attempt", false, [] { throw 7; }, "UNKNOWN exception"},
        {"Poco exception from the idle time", true, [] { throw Poco::IllegalStateException("no time"); },
         "'Illegal state: no time'"},
        {"std exception from the idle time", true, [] { throw std::bad_alloc(); }, "'std::bad_alloc'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Journal journal;
        testing_support::ScopedCapture captured;
        SubscriptionUpdater updater(SubscriptionUpdater::ThreadMaker(), UNSPLIT_PASS_US);
        journal.watch(updater);
        ac::com::runtime::testing::Latch gate;
        auto blocker = make();
        blocker->name = "blocker";
        blocker->journal = &journal;
        blocker->gate = &gate;
        auto failing = make();
        failing->name = "failing";
        failing->journal = &journal;
        failing->attemptsNeeded = 2;
        failing->failures = 1;
        failing->fail = c.fail;
        failing->failInIdleTime = c.inIdleTime;
        auto other = make();
        other->name = "other";
        other->journal = &journal;
        for (const auto& s : {blocker, failing, other}) updater.add(s);
        blocker->schedule();
        ASSERT_TRUE(blocker->entered.wait());
        failing->schedule();
        other->schedule();
        blocker->gate = nullptr;
        gate.open();
        const std::string logged =
            "Error: SubscriptionUpdater::processSchedule: Caught " + c.shown + " while call of update subscription";
        ASSERT_TRUE(eventually([&] { return captured->count(logged) >= 1; }));
        // The failed one waits for the next pass, which this starts (once
        // the other is out of this pass: scheduled while still ready here,
        // it would only be attempted here).
        ASSERT_TRUE(eventually([&] { return other->attempts >= 1; }));
        other->schedule();
        ASSERT_TRUE(eventually([&] { return journal.attempts() >= 5; }));
        EXPECT_EQ(journal.passes(), (std::vector<std::string>{"blocker", "failing other", "failing other"}));
        EXPECT_EQ(captured->count("Error: "), 1u);
    }
}

TEST_F(SubscriptionUpdaterTest, ASubscriptionThatAlwaysFailsDoesNotShortenTheSleep) {
    SubscriptionUpdater updater;
    auto s = make();
    s->failures = 1000000;
    s->fail = [] { throw std::runtime_error("attempt failed"); };
    updater.add(s);
    s->schedule();
    ASSERT_TRUE(eventually([&] { return capture->count("while call of update subscription") >= 1; }));
    // Queued for the next pass, which comes after the longest sleep.
    EXPECT_TRUE(client.silentFor(std::chrono::milliseconds(200)));
    EXPECT_EQ(s->attempts, 1);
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

TEST_F(SubscriptionUpdaterTest, AThreadThatCannotBeStartedIsStartedAgainWithoutAnotherSchedule) {
    // A periodic subscription schedules itself only when it is added: its
    // sends must not wait for another client's request.
    // The later start fails as well: it arranges the next one itself.
    std::atomic<int> starts{0};
    SubscriptionUpdater updater([&](std::function<void()> body) {
        if (++starts <= 2) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        return std::thread(std::move(body));
    });
    auto s = make();
    updater.add(s);
    s->schedule();
    ASSERT_TRUE(eventually([&] { return s->attempts >= 1; }));
    EXPECT_EQ(starts, 3);
    EXPECT_EQ(capture->count("while starting the thread"), 2u);
}

TEST_F(SubscriptionUpdaterTest, AThreadThatCannotBeStartedOrArrangedLaterIsStartedByTheNextSchedule) {
    // Without a connection manager no later start can be arranged.
    int starts = 0;
    SubscriptionUpdater updater([&](std::function<void()> body) {
        if (++starts == 1) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        return std::thread(std::move(body));
    });
    Poco::SharedPtr<CountingSubscription> s(
        new CountingSubscription(Nubo::Net::WebSocketProxy(client.proxy.socket(), nullptr), subscribeFrame(ELEMENT)));
    updater.add(s);
    s->schedule();
    EXPECT_EQ(capture->count("while starting the thread"), 1u);
    EXPECT_EQ(capture->count("no later start of the thread could be arranged"), 1u);
    // Queued, but no thread serves it: nothing may count on an attempt.
    EXPECT_FALSE(s->isQueuedAtUpdater());
    EXPECT_EQ(s->attempts, 0);
    s->schedule();
    ASSERT_TRUE(eventually([&] { return s->attempts >= 1; }));
    EXPECT_EQ(starts, 2);
}

TEST_F(SubscriptionUpdaterTest, ASubscriptionOfAShortPaceIsNotKeptBehindManyThatComeDueAtOnce) {
    // 300 of a long pace come due at once, each attempt then taking 1 ms:
    // one pass of all of them would keep the one of a 5 ms pace waiting for
    // 300 ms. It is attempted on time meanwhile, also when the 300 ask for
    // a short wait only (as one does that catches up on its interval).
    struct Case {
        unsigned int slowIdle;
        Poco::Int64 slowPace;
    };
    for (const Case c : {Case{200, -1}, Case{1, 1000000}}) {
        SCOPED_TRACE(c.slowIdle);
        SubscriptionUpdater updater;
        auto fast = make();
        fast->idle = 5;
        fast->attemptsNeeded = 1000000;
        std::atomic<int> slowDone{0};
        std::atomic<int> fastAtStart{-1};
        std::atomic<int> fastAtEnd{-1};
        std::vector<Poco::SharedPtr<CountingSubscription>> slow;
        for (int i = 0; i < 300; ++i) {
            slow.push_back(make());
            CountingSubscription* s = slow.back().get();
            s->idle = c.slowIdle;
            s->ownPace = c.slowPace;
            s->attemptsNeeded = 1000000;
            s->duringAttempt = [s, &slowDone, &fastAtStart, &fastAtEnd, f = fast.get()] {
                if (s->attempts != 2) return;
                const int done = ++slowDone;
                if (done == 50) fastAtStart = f->attempts.load();
                if (done == 250) fastAtEnd = f->attempts.load();
                const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1);
                while (std::chrono::steady_clock::now() < until) {
                }
            };
            updater.add(slow.back());
        }
        updater.add(fast);
        for (const auto& s : slow) s->schedule();
        fast->schedule();
        ASSERT_TRUE(eventually([&] { return slowDone >= 300; }));
        EXPECT_GE(fastAtEnd - fastAtStart, 10);
    }
}

TEST_F(SubscriptionUpdaterTest, OneOfALongerPaceIsNotPassedOverForGood) {
    // Thirty of a 10 ms pace whose attempts take 1 ms each keep the thread
    // busy for good; the one of a 20 ms pace still gets its turns.
    SubscriptionUpdater updater;
    auto longer = make();
    longer->idle = 20;
    longer->attemptsNeeded = 1000000;
    std::atomic<int> busyAttempts{0};
    std::vector<Poco::SharedPtr<CountingSubscription>> busy;
    for (int i = 0; i < 30; ++i) {
        busy.push_back(make());
        busy.back()->idle = 10;
        busy.back()->attemptsNeeded = 1000000;
        busy.back()->duringAttempt = [&busyAttempts] {
            ++busyAttempts;
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1);
            while (std::chrono::steady_clock::now() < until) {
            }
        };
        updater.add(busy.back());
    }
    updater.add(longer);
    longer->schedule();
    for (const auto& s : busy) s->schedule();
    ASSERT_TRUE(eventually([&] { return busyAttempts >= 30; }));
    const int before = longer->attempts;
    ASSERT_TRUE(eventually([&] { return busyAttempts >= 630; }));
    EXPECT_GE(longer->attempts - before, 3);
}

}  // namespace
