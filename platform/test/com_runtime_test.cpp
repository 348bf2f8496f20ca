// The runtime seen from raw providers and consumers: offers, event delivery
// to subscribers only, subscription states, requests and their answers.

#include <gtest/gtest.h>

#include "ac/com/runtime/Component_singleton.h"
#include "ac/com/runtime/testing.h"
#include "com_test_support.h"

using ac::com::runtime::testing::Bytes;
using ac::com::runtime::testing::Test_consumer;
using ac::com::runtime::testing::Test_provider;
using comtest::eventually;

class ComRuntime : public ::testing::Test {
protected:
    ac::com::runtime::Component_singleton runtime{false, ""};
    Test_provider provider{"test::Svc", "7"};
};

TEST_F(ComRuntime, OnlyOneRuntimeAtATimeAndAccessorsNeedIt) {
    EXPECT_TRUE(ac::com::runtime::Component_singleton::exists());
    EXPECT_THROW(ac::com::runtime::Component_singleton(false, ""), std::logic_error);
    auto& factory = ac::com::runtime::Component_singleton::get_thread_pool_factory();
    EXPECT_EQ(factory.get_thread_pool(0).num_threads(), ac::com::runtime::Component_singleton::kPool0Threads);
    EXPECT_EQ(factory.get_thread_pool(1).num_threads(), ac::com::runtime::Component_singleton::kPool1Threads);
    EXPECT_EQ(&factory.get_thread_pool(0), &factory.get_thread_pool(0));
    EXPECT_THROW(factory.get_thread_pool(2), std::out_of_range);
}

TEST_F(ComRuntime, EventsReachSubscribersOnlyAndStatesAreReported) {
    Test_consumer consumer("test::Svc", "7");
    Test_consumer bystander("test::Svc", "7");
    EXPECT_FALSE(provider.notify(1, {1}));  // not offered
    provider.offer();
    ASSERT_TRUE(consumer.wait_available());
    consumer.subscribe(1);
    ASSERT_TRUE(eventually([&] { return consumer.subscription_state(1) == 0; }));
    ASSERT_TRUE(provider.notify(1, {1, 2}));
    ASSERT_TRUE(provider.notify(2, {9}));  // another event
    EXPECT_EQ(consumer.wait_events(1, 1), (std::vector<Bytes>{{1, 2}}));
    EXPECT_TRUE(bystander.wait_events(1, 1, std::chrono::milliseconds(50)).empty());
    consumer.unsubscribe(1);
    EXPECT_EQ(consumer.subscription_state(1), 1);
    consumer.subscribe(1);
    ASSERT_TRUE(eventually([&] { return consumer.subscription_state(1) == 0; }));
    provider.stop_offer();
    ASSERT_TRUE(eventually([&] { return consumer.subscription_state(1) == 1; }));
}

TEST_F(ComRuntime, RequestsAreAnsweredDroppedOrRefused) {
    Test_consumer consumer("test::Svc", "7");
    auto refused = consumer.call(0, {1});
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->code, 0xFF);

    provider.set_method_handler(3, [](const Bytes& r) { return std::make_pair(std::uint8_t{0x81}, Bytes(r.rbegin(), r.rend())); });
    provider.offer();
    auto answered = consumer.call(3, {1, 2, 3});
    ASSERT_TRUE(answered);
    EXPECT_EQ(answered->code, 0x81);
    EXPECT_EQ(answered->payload, (Bytes{3, 2, 1}));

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
        r->reply(0, {2});  // ignored
    });
    auto reply = consumer.call(5, {});
    answerer.join();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->payload, (Bytes{1}));
}
