// The navigation data proxy against a test provider on the in-process
// runtime: found and built with its eight fields, `timezoneInformation`
// subscribed, received, decoded, queued and traced; teardown and the
// subscription-state task.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "ac/com/runtime/testing.h"
#include "ara/log/testing.h"
#include "krg/services/rtd2/proxy/Rtd2Proxy.h"
#include "proxy_test_support.h"
#include "rtd2_samples.h"

namespace rtd2 = krg::services::rtd2;
using ac::com::cpp_binding::Event_cache_update_policy;
using ac::com::cpp_binding::Subscription_state;
using ac::com::runtime::testing::Test_provider;
using proxytest::encode;
using proxytest::eventually;
using proxytest::Latch;
using rtd2::datatypes::DT_timezoneInformation_struct;
using rtd2::proxy::Rtd2Proxy;
using rtd2test::sample;
using Sample = std::vector<DT_timezoneInformation_struct>;

namespace {

constexpr auto kReplace = Event_cache_update_policy::replace;
constexpr std::uint16_t kTimezoneEvent = 7;

class Rtd2ProxyTest : public ::testing::Test {
protected:
    Rtd2ProxyTest() { provider.offer(); }

    std::unique_ptr<Rtd2Proxy> build() { return proxytest::find_and_build<rtd2::Rtd2, Rtd2Proxy>(); }

    /// Subscribes `timezoneInformation` as the time-zone client does and
    /// waits until the runtime reports it subscribed.
    static void subscribe(Rtd2Proxy& proxy) {
        proxy.timezoneInformation.Subscribe(kReplace, 1);
        ASSERT_TRUE(eventually([&] {
            return proxy.timezoneInformation.GetSubscriptionState() == Subscription_state::subscribed;
        }));
    }

    /// Sends time-zone samples told apart by hours first, first+1, ... and
    /// waits until the event queued them all.
    void send(Rtd2Proxy& proxy, std::int32_t first, int count = 1) {
        auto& event = proxy.timezoneInformation.notifier().event();
        const auto before = event.received_count();
        for (int i = 0; i < count; ++i) ASSERT_TRUE(provider.notify(kTimezoneEvent, encode(sample(first + i))));
        ASSERT_TRUE(eventually([&] { return event.received_count() == before + count; }));
    }

    static std::int32_t hours(const Sample& s) {
        return *s.at(0).timezoneInformation->timezoneST->timezoneOffsetUtcHours;
    }

    ac::com::runtime::Component_singleton runtime{false, ""};
    Test_provider provider{rtd2::Rtd2::service_name, "nav"};
};

}  // namespace

TEST_F(Rtd2ProxyTest, ClientReceivesDecodedTimezoneSamples) {
    ara::log::testing::ScopedThreshold threshold(ara::log::LogLevel::kDebug);
    ara::log::testing::LogCapture capture;
    std::mutex mutex;
    std::vector<Sample> received;
    auto proxy = build();
    ASSERT_TRUE(proxy);
    EXPECT_TRUE(capture.contains(R"("1_id":"Service_proxy_constructed")"));

    auto& field = proxy->timezoneInformation;
    field.notifier().set_receive_handler([&] {
        if (!field.notifier().update_cache()) return;
        Sample copy = *field.notifier().cache().back();
        std::lock_guard<std::mutex> lock(mutex);
        received.push_back(std::move(copy));
    });
    subscribe(*proxy);

    Sample two = sample(-5);
    two.push_back(rtd2test::full_element(9));
    two.back().timezoneInformation->timezoneDST.reset();
    ASSERT_TRUE(provider.notify(kTimezoneEvent, encode(two)));
    ASSERT_TRUE(eventually([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return received.size() == 1;
    }));
    {
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(received[0], two);
        EXPECT_FALSE(received[0][1].timezoneInformation->timezoneDST.has_value());
    }
    EXPECT_TRUE(capture.contains(
        R"({"1_incident":{"1_id":"Event_update_rx","2_service_id":{"1_id":"Service_id","string":"krg::services::rtd2::Rtd2"},)"
        R"("3_instance_id":{"1_id":"Instance_id","2_string":"nav"},"4_event_id":7},"2_data":{"1_vector":[{)"));
    EXPECT_TRUE(capture.contains(R"("1_id":"Field_subscribe")"));
    EXPECT_TRUE(capture.contains(R"("1_id":"Event_receive_handler")"));
}

TEST_F(Rtd2ProxyTest, EightFieldsWithTheirEventIndexes) {
    auto proxy = build();
    ASSERT_TRUE(proxy);
    EXPECT_EQ(proxy->impl().description().num_events, 8);
    EXPECT_EQ(proxy->impl().description().num_methods, 8);
    const std::vector<std::uint16_t> indexes{
        proxy->automatedParkingLayer.notifier().event_index(),   proxy->dynamicContentLayer.notifier().event_index(),
        proxy->egoPositionLayer.notifier().event_index(),        proxy->laneLayer.notifier().event_index(),
        proxy->linkLayerLongRange.notifier().event_index(),      proxy->linkLayerShortRange.notifier().event_index(),
        proxy->positioningObjectsLayer.notifier().event_index(), proxy->timezoneInformation.notifier().event_index()};
    EXPECT_EQ(indexes, (std::vector<std::uint16_t>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(proxy->laneLayer.GetSubscriptionState(), Subscription_state::not_subscribed);
    EXPECT_EQ(proxy->impl().service_info().service_id, "krg::services::rtd2::Rtd2");
}

TEST_F(Rtd2ProxyTest, GettersDeclareNoApplicationErrors) {
    auto check = [](auto field_tag) {
        using Get = typename decltype(field_tag)::Get;
        for (unsigned char code : {0, 255}) {
            for (const std::vector<unsigned char>& payload : {std::vector<unsigned char>{}, {1, 2, 3}}) {
                EXPECT_FALSE(ac::com::cpp_binding::Method_traits<Get>::GetApplicationErrorExceptionPtr(code, payload));
            }
        }
    };
    check(rtd2::Rtd2::automatedParkingLayer{});
    check(rtd2::Rtd2::dynamicContentLayer{});
    check(rtd2::Rtd2::egoPositionLayer{});
    check(rtd2::Rtd2::laneLayer{});
    check(rtd2::Rtd2::linkLayerLongRange{});
    check(rtd2::Rtd2::linkLayerShortRange{});
    check(rtd2::Rtd2::positioningObjectsLayer{});
    check(rtd2::Rtd2::timezoneInformation{});
}

TEST_F(Rtd2ProxyTest, ProxiesOfOneInstanceShareTheTimezoneEvent) {
    auto first = build();
    auto second = std::make_unique<Rtd2Proxy>(
        ac::com::cpp_binding::proxy::Proxy_impl<rtd2::Rtd2>::Handle_type(
            eb::com::runtime::Service_handle(rtd2::Rtd2::service_name, "nav")));
    EXPECT_EQ(&first->timezoneInformation.notifier().event(), &second->timezoneInformation.notifier().event());
    subscribe(*first);
    send(*first, 1);
    // The client replaces its proxy: the new one still sees the queued sample.
    first.reset();
    subscribe(*second);
    ASSERT_TRUE(second->timezoneInformation.notifier().update_cache());
    EXPECT_EQ(hours(*second->timezoneInformation.notifier().cache().back()), 1);
}
