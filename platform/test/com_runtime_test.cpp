// The runtime seen from raw providers and consumers: offers, event delivery
// to subscribers only, subscription states, requests and their answers, and
// the provider hearing of new subscribers.

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "ac/com/runtime/Component_singleton.h"
#include "ac/com/runtime/testing.h"
#include "com_test_support.h"

using ac::com::runtime::testing::Bytes;
using ac::com::runtime::testing::Test_consumer;
using ac::com::runtime::testing::Test_provider;
using comtest::eventually;

// Each test gets its own runtime and an unoffered provider for instance "7" of "test::Svc".
class ComRuntime : public ::testing::Test {
protected:
    ac::com::runtime::Component_singleton runtime{false, ""};
    Test_provider provider{"test::Svc", "7"};
};

TEST_F(ComRuntime, OnlyOneRuntimeAtATimeAndAccessorsNeedIt) {
    // While a runtime lives, exists is true and constructing a second one throws logic_error.
    EXPECT_TRUE(ac::com::runtime::Component_singleton::exists());
    EXPECT_THROW(ac::com::runtime::Component_singleton(false, ""), std::logic_error);
    auto& factory = ac::com::runtime::Component_singleton::get_thread_pool_factory();
    EXPECT_EQ(factory.get_thread_pool(0).num_threads(), ac::com::runtime::Component_singleton::kPool0Threads);
    EXPECT_EQ(factory.get_thread_pool(1).num_threads(), ac::com::runtime::Component_singleton::kPool1Threads);
    // Repeated calls return the same pool object; index 2 is beyond the two pools and throws
    // out_of_range.
    EXPECT_EQ(&factory.get_thread_pool(0), &factory.get_thread_pool(0));
    EXPECT_THROW(factory.get_thread_pool(2), std::out_of_range);
}

TEST_F(ComRuntime, EventsReachSubscribersOnlyAndStatesAreReported) {
    Test_consumer consumer("test::Svc", "7");
    Test_consumer bystander("test::Svc", "7");
    // notify reports false while the instance is not offered.
    EXPECT_FALSE(provider.notify(1, {1}));  // not offered
    provider.offer();
    ASSERT_TRUE(consumer.wait_available());
    consumer.subscribe(1);
    ASSERT_TRUE(eventually([&] { return consumer.subscription_state(1) == 0; }));
    ASSERT_TRUE(provider.notify(1, {1, 2}));
    // Event 2 has no subscriber, so the consumer's event 1 queue must hold only {1, 2}.
    ASSERT_TRUE(provider.notify(2, {9}));  // another event
    EXPECT_EQ(consumer.wait_events(1, 1), (std::vector<Bytes>{{1, 2}}));
    // The bystander never subscribed, so a short 50 ms wait suffices to show it receives nothing.
    EXPECT_TRUE(bystander.wait_events(1, 1, std::chrono::milliseconds(50)).empty());
    consumer.unsubscribe(1);
    // Unsubscribing sets state 1 at once, without waiting.
    EXPECT_EQ(consumer.subscription_state(1), 1);
    consumer.subscribe(1);
    ASSERT_TRUE(eventually([&] { return consumer.subscription_state(1) == 0; }));
    provider.stop_offer();
    // Ending the offer moves an active subscription back to state 1.
    ASSERT_TRUE(eventually([&] { return consumer.subscription_state(1) == 1; }));
}

TEST_F(ComRuntime, RequestsAreAnsweredDroppedOrRefused) {
    Test_consumer consumer("test::Svc", "7");
    // A call while not offered still returns a reply, with code 0xFF, rather than nothing.
    auto refused = consumer.call(0, {1});
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->code, 0xFF);

    provider.set_method_handler(3, [](const Bytes& r) { return std::make_pair(std::uint8_t{0x81}, Bytes(r.rbegin(), r.rend())); });
    provider.offer();
    auto answered = consumer.call(3, {1, 2, 3});
    ASSERT_TRUE(answered);
    EXPECT_EQ(answered->code, 0x81);
    EXPECT_EQ(answered->payload, (Bytes{3, 2, 1}));

    // The request is taken and dropped unanswered, so the consumer's call returns no reply.
    std::thread dropper([&] { auto r = provider.wait_request(); });  // taken and destroyed unanswered
    EXPECT_FALSE(consumer.call(4, {}));
    dropper.join();
}

TEST_F(ComRuntime, ProviderMayAnswerOnlyOnce) {
    Test_consumer consumer("test::Svc", "7");
    provider.offer();
    std::thread answerer([&] {
        auto r = provider.wait_request();
        ASSERT_TRUE(r);
        r->reply(0, {1});
        // Only the first reply counts, so the consumer sees payload {1}.
        r->reply(0, {2});  // ignored
    });
    auto reply = consumer.call(5, {});
    answerer.join();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->payload, (Bytes{1}));
}

namespace {

/// A provider that records the subscriptions it hears of and answers each
/// with a unicast numbered by arrival.
class Subscription_listener : public ac::com::runtime::Provider {
public:
    // One record per announced subscription.
    struct Heard {
        std::uint16_t event_index;
        std::thread::id thread;
        bool delivered;  // what the unicast returned
    };

    void on_request(std::uint16_t, eb::com::runtime::Serialized_payload, ac::com::runtime::Provider_reply) override {}

    void on_subscribe(std::uint16_t event_index, ac::com::runtime::Event_unicast unicast) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The n-th announcement (from 0) unicasts {0xAA, n}; the unicast is kept so the test can
        // later check where it still reaches.
        const auto number = static_cast<std::uint8_t>(m_heard.size());
        // Sending from here must not wait for the runtime.
        const bool delivered = unicast(eb::com::runtime::make_payload(Bytes{0xAA, number}));
        m_heard.push_back({event_index, std::this_thread::get_id(), delivered});
        m_unicasts.push_back(std::move(unicast));
        m_cv.notify_all();
    }

    /// Waits until `count` subscriptions were heard of; returns them all.
    std::vector<Heard> wait_heard(std::size_t count) {
        std::unique_lock<std::mutex> lock(m_mutex);
        // After 5 seconds the result may hold fewer than count entries; callers assert the size.
        m_cv.wait_for(lock, std::chrono::seconds(5), [&] { return m_heard.size() >= count; });
        return m_heard;
    }

    // at throws for an index never heard.
    ac::com::runtime::Event_unicast unicast(std::size_t i) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_unicasts.at(i);
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<Heard> m_heard;
    std::vector<ac::com::runtime::Event_unicast> m_unicasts;
};

}  // namespace

TEST(ComRuntimeSubscription, ProviderHearsOfEachSubscriptionWhileOfferedAndAnswersItAlone) {
    ac::com::runtime::Component_singleton runtime{false, ""};
    auto listener = std::make_shared<Subscription_listener>();
    ac::com::runtime::offer_service("test::Svc", "8", listener);
    Test_consumer a("test::Svc", "8");
    Test_consumer b("test::Svc", "8");

    // The announcement arrives on a thread other than the one calling subscribe, and its unicast
    // {0xAA, 0} reaches a before a's state is reported.
    a.subscribe(1);
    auto heard = listener->wait_heard(1);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].event_index, 1);
    EXPECT_NE(heard[0].thread, std::this_thread::get_id()) << "told inside the consumer's subscribe";
    EXPECT_TRUE(heard[0].delivered);
    EXPECT_EQ(a.wait_events(1, 1), (std::vector<Bytes>{{0xAA, 0}}));
    EXPECT_EQ(a.subscription_state(1), 0) << "the value arrived before the state was reported";

    // The second subscriber's unicast does not reach the first: a broadcast
    // sent after it is the next payload the first one sees.
    b.subscribe(1);
    // b's two subscriptions are announcements 1 and 2, so b gets {0xAA, 1} on event 1 and {0xAA,
    // 2} on event 2, while a's next payload on event 1 is the broadcast {0xBB}.
    b.subscribe(2);
    heard = listener->wait_heard(3);
    ASSERT_EQ(heard.size(), 3u);
    EXPECT_EQ(heard[1].event_index, 1);
    EXPECT_EQ(heard[2].event_index, 2);
    EXPECT_EQ(b.wait_events(1, 1), (std::vector<Bytes>{{0xAA, 1}}));
    EXPECT_EQ(b.wait_events(2, 1), (std::vector<Bytes>{{0xAA, 2}}));
    ASSERT_TRUE(ac::com::runtime::send_event("test::Svc", "8", 1, eb::com::runtime::make_payload(Bytes{0xBB})));
    EXPECT_EQ(a.wait_events(1, 2), (std::vector<Bytes>{{0xAA, 0}, {0xBB}}));
    EXPECT_EQ(b.wait_events(1, 2), (std::vector<Bytes>{{0xAA, 1}, {0xBB}}));

    // A subscription while the instance is not offered is not announced, not
    // even when the offer comes back; a unicast of an ended offer goes nowhere.
    ac::com::runtime::stop_offer_service("test::Svc", "8");
    // Once the offer ends, its unicast reports false.
    EXPECT_FALSE(listener->unicast(0)(eb::com::runtime::make_payload(Bytes{0xCC})));
    Test_consumer waiting("test::Svc", "8");
    waiting.subscribe(1);
    // A subscription made while not offered settles in state 2.
    ASSERT_TRUE(eventually([&] { return waiting.subscription_state(1) == 2; }));
    auto again = std::make_shared<Subscription_listener>();
    ac::com::runtime::offer_service("test::Svc", "8", again);
    // A new offer does not revive the earlier offer's unicast.
    EXPECT_FALSE(listener->unicast(0)(eb::com::runtime::make_payload(Bytes{0xCC})))
        << "an earlier offer's unicast reached the new one";
    Test_consumer later("test::Svc", "8");
    later.subscribe(3);
    // The new listener hears only later's event 3 subscription, numbered 0 by its own count;
    // waiting's event 1 subscription is never announced and it receives nothing.
    heard = again->wait_heard(1);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].event_index, 3) << "the waiting subscriber was announced";
    EXPECT_EQ(later.wait_events(3, 1), (std::vector<Bytes>{{0xAA, 0}}));
    EXPECT_TRUE(waiting.wait_events(1, 1, std::chrono::milliseconds(0)).empty());
    // The offer is ended before the runtime is destroyed.
    ac::com::runtime::stop_offer_service("test::Svc", "8");
}
