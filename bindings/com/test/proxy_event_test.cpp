// Proxy events: subscription, states, shared events, sample queue and cache,
// receive-handler dispatch and teardown.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include "proxy_test_support.h"

using ac::com::cpp_binding::Event_cache_update_policy;
using ac::com::cpp_binding::Subscription_state;
using proxytest::eventually;
using proxytest::Latch;
using proxytest::RuntimeTest;
using fake::Numbers;
using Provider = ac::com::runtime::testing::Test_provider;

namespace {
// Tests proxy events against a local Test_provider. It covers subscribing, subscription states,
// the one event object shared by proxies of one instance, its sample queue of 100, cache updates
// under replace and accumulate, receive-handler dispatch and teardown under traffic. The ComEvent
// fixture offers instance "1" for each test. send notifies samples and waits until the event's end
// index has moved. Handler results are polled with eventually or handed over through a Latch, and
// copy_samples_to_cache is also checked alone against a case table.
constexpr auto kReplace = Event_cache_update_policy::replace;
constexpr auto kAccumulate = Event_cache_update_policy::accumulate;

// Takes the first number of each cached sample, or 0 for an empty one, so a cache can be compared
// as a flat list.
std::vector<std::uint32_t> firsts(const std::vector<std::shared_ptr<const Numbers>>& cache) {
    std::vector<std::uint32_t> out;
    for (const auto& s : cache) out.push_back(s->empty() ? 0 : s->front());
    return out;
}
}  // namespace

class ComEvent : public RuntimeTest {
protected:
    // Every test starts with instance "1" offered, so a proxy for it can subscribe at once.
    ComEvent() : provider(fake::Service::kName, "1") { provider.offer(); }

    std::unique_ptr<fake::FakeProxy> make_proxy(const std::string& instance = "1") {
        return std::make_unique<fake::FakeProxy>(handle(instance));
    }
    auto& notifier(fake::FakeProxy& p) { return p.value.notifier(); }

    /// Sends samples {first}, {first+1}, ... and waits until the event holds them.
    void send(fake::FakeProxy& p, std::uint32_t first, int count = 1) {
        // The end index counts the samples stored in the event. Waiting for it to grow by count
        // makes the samples visible before send returns. A failed ASSERT here leaves only send,
        // not the test.
        const auto end_before = notifier(p).event().m_end_sample_index.load();
        for (int i = 0; i < count; ++i) ASSERT_TRUE(provider.notify(0, fake::encode({first + i})));
        ASSERT_TRUE(eventually([&] { return notifier(p).event().m_end_sample_index.load() == end_before + count; }));
    }

    Provider provider;
};

TEST_F(ComEvent, SubscribeRejectsCacheSizesOutsideTheQueue) {
    ara::log::testing::ScopedThreshold threshold(ara::log::LogLevel::kInfo);
    ara::log::testing::LogCapture capture;
    auto proxy = make_proxy();
    struct Case {
        std::size_t size;
        const char* incident;
        const char* text;
    };
    // 0 and 101 lie outside 1..100. Each must throw and leave exactly one incident trace.
    for (const Case& c : {Case{0, "Event_subscribe_with_cache_size_zero", "cache_size cannot be smaller than 1"},
                          Case{101, "Event_subscribe_with_cache_size_bigger_than_queue_length",
                               "cach_size cannot be bigger than Queue_length"}}) {
        SCOPED_TRACE(c.size);
        try {
            proxy->value.Subscribe(kReplace, c.size);
            ADD_FAILURE() << "no exception";
        } catch (const ac::com::Invalid_argument_exception& e) {
            EXPECT_STREQ(e.what(), c.text);
        }
        EXPECT_EQ(capture.count(c.incident), 1u);
        // A rejected Subscribe leaves the proxy unsubscribed, so update_cache reports false.
        EXPECT_FALSE(notifier(*proxy).update_cache());  // still not subscribed
    }
    // 100 is the largest cache size still accepted.
    EXPECT_NO_THROW(proxy->value.Subscribe(kReplace, 100));
}

TEST_F(ComEvent, LoopbackSampleReachesHandlerAndCache) {
    ara::log::testing::ScopedThreshold threshold(ara::log::LogLevel::kDebug);
    ara::log::testing::LogCapture capture;
    auto proxy = make_proxy();
    std::atomic<int> calls{0};
    std::vector<std::uint32_t> seen;
    // The handler fetches into the cache and flattens the samples. seen is read only after calls
    // shows that the handler has finished.
    notifier(*proxy).set_receive_handler([&] {
        notifier(*proxy).update_cache();
        for (auto& s : notifier(*proxy).cache()) seen.insert(seen.end(), s->begin(), s->end());
        ++calls;
    });
    proxy->value.Subscribe(kReplace, 1);
    ASSERT_TRUE(eventually([&] { return proxy->value.GetSubscriptionState() == Subscription_state::subscribed; }));
    ASSERT_TRUE(provider.notify(0, fake::encode({7, 8})));
    ASSERT_TRUE(eventually([&] { return calls.load() == 1; }));
    EXPECT_EQ(seen, (std::vector<std::uint32_t>{7, 8}));
    // At debug level, the received sample is traced as Event_update_rx with its numbers, and the
    // subscription shows up as Field_subscribe.
    EXPECT_TRUE(capture.contains(
        R"({"1_incident":{"1_id":"Event_update_rx","2_service_id":{"1_id":"Service_id","string":"test::Fake"},)"
        R"("3_instance_id":{"1_id":"Instance_id","2_string":"1"},"4_event_id":0},"2_data":{"1_vector":[7,8]}})"));
    EXPECT_TRUE(capture.contains(R"("1_id":"Field_subscribe")"));
}

TEST_F(ComEvent, SubscriptionStatesFollowSubscribeUnsubscribeAndOffers) {
    auto proxy = make_proxy();
    auto state = [&] { return proxy->value.GetSubscriptionState(); };
    EXPECT_EQ(state(), Subscription_state::not_subscribed);
    proxy->value.Subscribe(kReplace, 1);
    ASSERT_TRUE(eventually([&] { return state() == Subscription_state::subscribed; }));
    // Withdrawing the offer drops the state to not_subscribed, and the next offer restores
    // subscribed without a new Subscribe call.
    provider.stop_offer();
    ASSERT_TRUE(eventually([&] { return state() == Subscription_state::not_subscribed; }));
    provider.offer();
    ASSERT_TRUE(eventually([&] { return state() == Subscription_state::subscribed; }));
    proxy->value.Unsubscribe();
    ASSERT_TRUE(eventually([&] { return state() == Subscription_state::not_subscribed; }));

    provider.stop_offer();
    proxy->value.Subscribe(kReplace, 1);  // waits for an offer
    ASSERT_TRUE(eventually([&] { return state() == Subscription_state::subscription_pending; }));
    provider.offer();
    ASSERT_TRUE(eventually([&] { return state() == Subscription_state::subscribed; }));
}

TEST_F(ComEvent, StateReportsAreCoalescedBeforeTheTaskRuns) {
    auto proxy = make_proxy();
    std::vector<Subscription_state> handled;
    notifier(*proxy).set_subscription_state_handler([&](Subscription_state s) { handled.push_back(s); });
    // Hold every pool thread so the state task cannot run yet.
    Latch release;
    std::atomic<int> held{0};
    // One blocking task per pool thread holds every thread until release opens; held confirms that
    // all of them are inside.
    for (std::size_t i = 0; i < pool0().num_threads(); ++i)
        pool0().post([&] {
            ++held;
            release.wait();
        });
    ASSERT_TRUE(eventually([&] { return held.load() == static_cast<int>(pool0().num_threads()); }));
    // Both changes arrive while no thread is free, and together they end at not_subscribed, the
    // state the proxy started in.
    notifier(*proxy).on_subscription_state_change(Subscription_state::subscribed);
    notifier(*proxy).on_subscription_state_change(Subscription_state::not_subscribed);
    release.open();
    Latch drained;
    auto strand = ac::com::Strand::make(pool0());
    // The notifier's task was queued first; a fresh item behind it on every
    // worker proves it ran.
    for (std::size_t i = 0; i < pool0().num_threads(); ++i) pool0().post([] {});
    // Zero outstanding work means the queued state task has run.
    ASSERT_TRUE(eventually([&] { return pool0().outstanding_work() == 0; }));
    EXPECT_EQ(proxy->value.GetSubscriptionState(), Subscription_state::not_subscribed);
    // The coalesced change ends where it began, so the handler is never called.
    EXPECT_TRUE(handled.empty());
}

TEST_F(ComEvent, ProxiesOfOneInstanceShareOneEvent) {
    auto a = make_proxy();
    auto b = make_proxy();
    auto other = make_proxy("2");
    // Two proxies of instance 1 share one event, while instance 2 has its own.
    EXPECT_EQ(&notifier(*a).event(), &notifier(*b).event());
    EXPECT_NE(&notifier(*a).event(), &notifier(*other).event());

    std::atomic<int> a_calls{0}, b_calls{0};
    notifier(*a).set_receive_handler([&] { ++a_calls; });
    notifier(*b).set_receive_handler([&] { ++b_calls; });
    a->value.Subscribe(kReplace, 1);
    // Both proxies subscribe on the shared event with different policies and cache sizes.
    b->value.Subscribe(kAccumulate, 2);
    send(*a, 1);
    ASSERT_TRUE(eventually([&] { return a_calls.load() == 1 && b_calls.load() == 1; }));
    EXPECT_TRUE(notifier(*a).update_cache());
    EXPECT_TRUE(notifier(*b).update_cache());
    EXPECT_EQ(notifier(*a).cache().front().get(), notifier(*b).cache().front().get());  // one decoded sample

    const void* shared = &notifier(*a).event();
    // Dropping b leaves the event alive, because a still uses it.
    b.reset();
    EXPECT_EQ(&notifier(*a).event(), shared);
    send(*a, 2);  // the event still receives
    // Once a is gone too, a new proxy gets a fresh event whose end index starts over, so one
    // sample gives 1.
    a.reset();
    auto later = make_proxy();
    later->value.Subscribe(kReplace, 1);
    send(*later, 3);  // a new event, registered again under the same entry
    EXPECT_EQ(notifier(*later).event().m_end_sample_index.load(), 1);
}

TEST(ComEventCache, CopySamplesToCacheTable) {
    using ac::com::cpp_binding::proxy::detail::copy_samples_to_cache;
    // Builds a queue of count samples holding single numbers that count up from first.
    auto queue_of = [](std::uint32_t first, std::uint32_t count) {
        std::deque<std::shared_ptr<const Numbers>> q;
        for (std::uint32_t i = 0; i < count; ++i) q.push_back(std::make_shared<const Numbers>(Numbers{first + i}));
        return q;
    };
    struct Case {
        const char* name;
        Event_cache_update_policy policy;
        std::size_t cache_size;
        std::vector<std::uint32_t> cached;
        std::uint32_t queued;        // samples 1..queued, first index = first_index
        std::int64_t first_index;
        std::int64_t consumed;
        bool result;
        std::vector<std::uint32_t> expected;
    };
    // Replace, size 1, samples 1..3 at indices 0..2, none consumed: only 3 is kept. With all three
    // consumed, replace empties the cache and returns false. Accumulate, size 3, {1,2} cached,
    // consumed 2: the new 3 and 4 are appended and the oldest dropped, giving {2,3,4}. When the 4
    // new samples reach the cache size 2, the cache is replaced by the newest, 3 and 4.
    const Case cases[] = {
        {"replace keeps the newest", kReplace, 1, {}, 3, 0, 0, true, {3}},
        {"replace without news empties", kReplace, 1, {3}, 3, 0, 3, false, {}},
        {"accumulate drops the oldest cached", kAccumulate, 3, {1, 2}, 4, 0, 2, true, {2, 3, 4}},
        {"accumulate appends", kAccumulate, 5, {1}, 3, 0, 1, true, {1, 2, 3}},
        {"full batch replaces even when accumulating", kAccumulate, 2, {9}, 4, 0, 0, true, {3, 4}},
        {"lag beyond the queue takes the newest", kReplace, 100, {}, 100, 50, 10, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::shared_ptr<const Numbers>> cache;
        for (auto v : c.cached) cache.push_back(std::make_shared<const Numbers>(Numbers{v}));
        auto queue = queue_of(1, c.queued);
        std::int64_t consumed = c.consumed;
        EXPECT_EQ(copy_samples_to_cache(cache, c.policy, c.cache_size, queue, consumed, c.first_index), c.result);
        // In every case consumed ends at first_index + queued, one past the last queued index.
        EXPECT_EQ(consumed, c.first_index + static_cast<std::int64_t>(c.queued));
        // The lag case is checked by count. Its indices 50..149 all lie beyond consumed 10, and
        // the whole queue of 100 lands in the cache, starting at sample 1.
        if (std::string(c.name).rfind("lag", 0) == 0) {
            EXPECT_EQ(cache.size(), 100u);
            EXPECT_EQ(cache.front()->front(), 1u);
        } else {
            EXPECT_EQ(firsts(cache), c.expected);
        }
    }
}

TEST_F(ComEvent, QueueKeepsTheNewestHundredSamples) {
    auto proxy = make_proxy();
    proxy->value.Subscribe(kReplace, 100);
    // The 101 samples 0..100 overflow the queue of 100. The oldest, at index 0, is dropped, so
    // indices run from 1 to 101 and the cache holds samples 1..100.
    send(*proxy, 0, 101);
    EXPECT_EQ(notifier(*proxy).event().m_first_sample_index.load(), 1);
    EXPECT_EQ(notifier(*proxy).event().m_end_sample_index.load(), 101);
    ASSERT_TRUE(notifier(*proxy).update_cache());
    auto cache = notifier(*proxy).cache();
    ASSERT_EQ(cache.size(), 100u);
    EXPECT_EQ(cache.front()->front(), 1u);
    EXPECT_EQ(cache.back()->front(), 100u);
}

TEST_F(ComEvent, UndecodableOrForeignPayloadChangesOnlyTheTrace) {
    ara::log::testing::ScopedThreshold threshold(ara::log::LogLevel::kInfo);
    ara::log::testing::LogCapture capture;
    auto proxy = make_proxy();
    proxy->value.Subscribe(kReplace, 1);
    send(*proxy, 1);
    ASSERT_TRUE(provider.notify(0, {0x00, 0x00, 0x00, 0x05, 0x01}));  // claims 5 numbers
    ASSERT_TRUE(provider.notify(0, fake::encode({99}), 3));          // not SOME/IP bytes
    send(*proxy, 2);
    // Only samples 1 and 2 were stored; neither bad payload moved the end index.
    EXPECT_EQ(notifier(*proxy).event().m_end_sample_index.load(), 2);
    // Only the short payload produces a deserialize trace under this name.
    EXPECT_EQ(capture.count("\"Event_deserialize_exception\""), 1u);
    EXPECT_TRUE(capture.contains(R"("2_data":{"1_string":"Read beyond the end of the data buffer"})"));
    ASSERT_TRUE(notifier(*proxy).update_cache());
    // With replace and size 1, the cache holds the newest valid sample, 2.
    EXPECT_EQ(firsts(notifier(*proxy).cache()), (std::vector<std::uint32_t>{2}));
}

TEST_F(ComEvent, HandlerRunsOncePerArming) {
    auto proxy = make_proxy();
    std::atomic<int> calls{0};
    notifier(*proxy).set_receive_handler([&] { ++calls; });  // never fetches
    proxy->value.Subscribe(kReplace, 1);
    // Three samples arrive, but the handler runs once, because only a fetch arms it again.
    send(*proxy, 1, 3);
    ASSERT_TRUE(eventually([&] { return calls.load() == 1; }));
    send(*proxy, 4, 2);
    // Not re-armed: further samples dispatch nothing. A fetch re-arms, and
    // the next sample dispatches once more.
    EXPECT_TRUE(notifier(*proxy).update_cache());
    // The fetch alone dispatches nothing; the count stays 1 until a new sample arrives.
    EXPECT_EQ(calls.load(), 1);
    send(*proxy, 6);
    ASSERT_TRUE(eventually([&] { return calls.load() == 2; }));
}

TEST_F(ComEvent, SamplesArrivingDuringTheHandlerLeadToExactlyOneMoreCall) {
    auto proxy = make_proxy();
    std::atomic<int> calls{0};
    Latch in_handler, go_on;
    notifier(*proxy).set_receive_handler([&] {
        // Fetching at the start of each call re-arms the handler every time.
        notifier(*proxy).update_cache();
        if (calls.fetch_add(1) == 0) {
            in_handler.open();
            go_on.wait();
        }
    });
    proxy->value.Subscribe(kReplace, 1);
    send(*proxy, 1);
    // The first call now blocks inside the handler while two more samples arrive.
    ASSERT_TRUE(in_handler.wait());
    send(*proxy, 2, 2);
    go_on.open();
    // The two samples that arrived during the first call lead to one call, not two.
    ASSERT_TRUE(eventually([&] { return calls.load() == 2; }));
    send(*proxy, 10);
    // A later sample still dispatches, so the handler stayed armed.
    ASSERT_TRUE(eventually([&] { return calls.load() == 3; }));
}

TEST_F(ComEvent, SubscribingWithQueuedSamplesDispatchesForTheNewestOnly) {
    auto first = make_proxy();
    first->value.Subscribe(kReplace, 1);
    // Samples 1..3 are stored in the shared event before the second proxy exists.
    send(*first, 1, 3);
    auto second = make_proxy();
    Latch called;
    notifier(*second).set_receive_handler([&] { called.open(); });
    // Subscribing dispatches at once because samples are queued, yet the accumulate cache of 10
    // receives only the newest sample, 3.
    second->value.Subscribe(kAccumulate, 10);
    ASSERT_TRUE(called.wait());
    ASSERT_TRUE(notifier(*second).update_cache());
    EXPECT_EQ(firsts(notifier(*second).cache()), (std::vector<std::uint32_t>{3}));
}

TEST_F(ComEvent, UpdateCacheWhenNotSubscribedFails) {
    ara::log::testing::ScopedThreshold threshold(ara::log::LogLevel::kInfo);
    ara::log::testing::LogCapture capture;
    auto proxy = make_proxy();
    // A proxy that never subscribed fails the fetch, and the attempt is traced once.
    EXPECT_FALSE(notifier(*proxy).update_cache());
    EXPECT_EQ(capture.count("Event_update_when_not_subscribed"), 1u);
    proxy->value.Unsubscribe();  // not subscribed: trace only
    EXPECT_EQ(capture.count("Field_unsubscribe"), 1u);
}

// A proxy deleted from its own receive handler: the running task and the
// strand touch nothing of it afterwards.
TEST_F(ComEvent, ProxyDeletedFromItsOwnHandlerIsSafe) {
    for (int round = 0; round < 20; ++round) {
        // The handler holds the shared_ptr, so the unique_ptr it resets stays alive while the
        // proxy is deleted.
        auto holder = std::make_shared<std::unique_ptr<fake::FakeProxy>>(make_proxy());
        Latch deleted;
        notifier(**holder).set_receive_handler([holder, &deleted] {
            holder->reset();
            deleted.open();
        });
        (*holder)->value.Subscribe(kReplace, 1);
        ASSERT_TRUE(provider.notify(0, fake::encode({1})));
        ASSERT_TRUE(deleted.wait());
        // Each round waits until no pool work is left, so its tasks have ended before deleted goes
        // out of scope.
        ASSERT_TRUE(eventually([&] { return pool0().outstanding_work() == 0; }));
    }
}

// No assertion: fails only by a hang (the ctest time-out), a crash or a
// sanitizer report.
TEST_F(ComEvent, TeardownUnderTrafficNeverHangs) {
    // The sender notifies without pause until stop, so every proxy below is created, subscribed
    // and destroyed while samples arrive.
    std::atomic<bool> stop{false};
    std::thread sender([&] {
        while (!stop) provider.notify(0, fake::encode({1}));
    });
    for (int round = 0; round < 50; ++round) {
        auto proxy = make_proxy();
        // Each proxy is destroyed at the end of its iteration while the sender keeps notifying.
        notifier(*proxy).set_receive_handler([&] { notifier(*proxy).update_cache(); });
        proxy->value.Subscribe(kReplace, 1);
        std::this_thread::yield();
    }
    stop = true;
    // The sender is stopped and joined before the fixture's provider is destroyed.
    sender.join();
}

using ComEventDeathTest = ComEvent;

TEST_F(ComEventDeathTest, ThrowingReceiveHandlerEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The first sample makes the handler throw, and the child must end with
    // Event_receive_handler_exception in its output.
    EXPECT_DEATH(
        {
            auto proxy = make_proxy();
            notifier(*proxy).set_receive_handler([] { throw std::runtime_error("handler failed"); });
            proxy->value.Subscribe(kReplace, 1);
            provider.notify(0, fake::encode({1}));
            Latch never;
            never.wait();
        },
        "Event_receive_handler_exception");
}

TEST_F(ComEventDeathTest, ThrowingStateHandlerEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Subscribing starts a state change whose handler throws a non-standard value. The expected
    // trace names service id "-", with the braces escaped for the death-test regex.
    EXPECT_DEATH(
        {
            auto proxy = make_proxy();
            notifier(*proxy).set_subscription_state_handler([](Subscription_state) { throw 1; });
            proxy->value.Subscribe(kReplace, 1);
            Latch never;
            never.wait();
        },
        R"(Event_state_handler_exception","2_service_id":\{"1_id":"Service_id","string":"-"\})");
}
