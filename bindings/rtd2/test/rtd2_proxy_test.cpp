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
#include "ac/com/json/serialization/Serialization_helper.h"
#include "proxy_test_support.h"
#include "random_records.h"
#include "rtd2_samples.h"
#include "rtd2_wire.h"
#include "test_bytes.h"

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
        R"({"1_incident":{"1_id":"Event_update_rx","2_service_id":{"1_id":"Service_id","string":)"
        R"("krg::services::rtd2::Rtd2"},)"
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

TEST_F(Rtd2ProxyTest, QueueKeepsTheNewestHundredAndCountsTheDropped) {
    auto proxy = build();
    auto& notifier = proxy->timezoneInformation.notifier();
    proxy->timezoneInformation.Subscribe(kReplace, 100);
    send(*proxy, 0, 100);
    EXPECT_EQ(notifier.event().dropped_count(), 0);
    EXPECT_EQ(notifier.event().received_count(), 100);
    send(*proxy, 100);
    EXPECT_EQ(notifier.event().dropped_count(), 1);
    EXPECT_EQ(notifier.event().received_count(), 101);
    ASSERT_TRUE(notifier.update_cache());
    const auto cache = notifier.cache();
    ASSERT_EQ(cache.size(), 100u);
    EXPECT_EQ(hours(*cache.front()), 1);
    EXPECT_EQ(hours(*cache.back()), 100);
}

// Undecodable and foreign payloads leave the queue and the subscriber alone;
// only the decoding failure is traced, with the time-zone event's index.
TEST_F(Rtd2ProxyTest, PayloadsThatAreNotSamplesChangeOnlyTheTrace) {
    ara::log::testing::ScopedThreshold threshold(ara::log::LogLevel::kInfo);
    ara::log::testing::LogCapture capture;
    std::atomic<int> calls{0};
    auto proxy = build();
    auto& notifier = proxy->timezoneInformation.notifier();
    notifier.set_receive_handler([&] { ++calls; });  // never reads: one call per arming
    subscribe(*proxy);
    ASSERT_TRUE(provider.notify(kTimezoneEvent, {0x00, 0x00, 0x00, 0x08, 0x00}));  // array longer than the payload
    ASSERT_TRUE(provider.notify(kTimezoneEvent, encode(sample(1)), 3));           // not serialized bytes
    send(*proxy, 2);
    ASSERT_TRUE(eventually([&] { return calls.load() == 1; }));
    EXPECT_EQ(notifier.event().received_count(), 1);
    EXPECT_EQ(capture.count(R"("1_id":"Event_deserialize_exception")"), 1u);
    EXPECT_TRUE(capture.contains(
        R"({"1_incident":{"1_id":"Event_deserialize_exception","2_service_id":{"1_id":"Service_id","string":)"
        R"("krg::services::rtd2::Rtd2"},"3_instance_id":{"1_id":"Instance_id","2_string":"nav"},"4_event_id":7},)"
        R"("2_data":{"1_string":"Deserialization calculated invalid end position."}})"));
    EXPECT_FALSE(capture.contains("Event_update_rx"));  // debug is off: no sample record is built
    ASSERT_TRUE(notifier.update_cache());
    EXPECT_EQ(hours(*notifier.cache().back()), 2);
}

// A byte list deep inside a layer sample whose length runs past the payload:
// the sample is dropped and its trace record carries the decoder's text.
TEST_F(Rtd2ProxyTest, LayerSampleWithAByteListPastThePayloadIsTracedAndDropped) {
    using rtd2test::member;
    using rtd2test::with_length;
    ara::log::testing::ScopedThreshold threshold(ara::log::LogLevel::kInfo);
    ara::log::testing::LogCapture capture;
    auto proxy = build();
    ASSERT_TRUE(proxy);
    auto& field = proxy->dynamicContentLayer;
    field.Subscribe(kReplace, 1);
    ASSERT_TRUE(eventually([&] { return field.GetSubscriptionState() == Subscription_state::subscribed; }));
    // data > referenced attributes > their array > one attribute > its
    // clothoid order > that array > one segment id list of 16 bytes.
    const auto segments = with_length(hora_test::bytes("70 00 00 00 00 10"));
    const auto attribute = with_length(member(0x7003, member(0x7000, segments)));
    const std::uint16_t event = field.notifier().event_index();
    const auto sample = rtd2test::one_element(member(0x7001, member(0x7000, member(0x7000, attribute))));
    ASSERT_TRUE(provider.notify(event, sample));
    ASSERT_TRUE(eventually([&] { return capture.count(R"("1_id":"Event_deserialize_exception")") == 1; }));
    EXPECT_TRUE(capture.contains(R"("4_event_id":)" + std::to_string(event) +
                                 R"(},"2_data":{"1_string":"Deserialization calculated invalid end position."}})"));
    EXPECT_EQ(field.notifier().event().received_count(), 0);
    field.Unsubscribe();
}

TEST_F(Rtd2ProxyTest, SampleRecordIsWrittenBeforeTheSubscriberHearsOfTheSample) {
    ara::log::testing::ScopedThreshold threshold(ara::log::LogLevel::kDebug);
    ara::log::testing::LogCapture capture;
    Latch called;
    std::atomic<bool> traced_first{false};
    auto proxy = build();
    proxy->timezoneInformation.notifier().set_receive_handler([&] {
        traced_first = capture.contains(R"("1_id":"Event_update_rx")");
        called.open();
    });
    subscribe(*proxy);
    ASSERT_TRUE(provider.notify(kTimezoneEvent, encode(sample(4))));
    ASSERT_TRUE(called.wait());
    EXPECT_TRUE(traced_first.load());
}

namespace {
/// A subscription-state handler that records the states it is given and can
/// be held inside its next call.
struct State_recorder {
    void operator()(Subscription_state s) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            states.push_back(s);
        }
        if (hold_next.exchange(false)) {
            entered.open();
            go_on.wait();
        }
    }
    std::vector<Subscription_state> seen() {
        std::lock_guard<std::mutex> lock(mutex);
        return states;
    }
    std::mutex mutex;
    std::vector<Subscription_state> states;
    std::atomic<bool> hold_next{false};
    Latch entered, go_on;
};
constexpr auto kSubscribed = Subscription_state::subscribed;
constexpr auto kNotSubscribed = Subscription_state::not_subscribed;
constexpr auto kPending = Subscription_state::subscription_pending;
}  // namespace

// Reports that arrive while the state task is busy are coalesced: only the
// newest reaches the handler, and a state equal to the delivered one not at all.
TEST_F(Rtd2ProxyTest, SubscriptionStateReportsAreCoalesced) {
    State_recorder recorder;
    auto proxy = build();
    auto& notifier = proxy->timezoneInformation.notifier();
    notifier.set_subscription_state_handler([&](Subscription_state s) { recorder(s); });

    recorder.hold_next = true;
    notifier.on_subscription_state_change(kPending);
    ASSERT_TRUE(recorder.entered.wait());
    notifier.on_subscription_state_change(kSubscribed);
    notifier.on_subscription_state_change(kNotSubscribed);
    recorder.go_on.open();
    ASSERT_TRUE(eventually([&] { return recorder.seen().size() == 2; }));
    EXPECT_EQ(proxy->timezoneInformation.GetSubscriptionState(), kNotSubscribed);

    notifier.on_subscription_state_change(kNotSubscribed);  // already delivered: no call
    notifier.on_subscription_state_change(kPending);
    ASSERT_TRUE(eventually([&] { return recorder.seen().size() >= 3; }));
    EXPECT_EQ(recorder.seen(), (std::vector<Subscription_state>{kPending, kNotSubscribed, kPending}));
}

// The state task queues a re-run for a report that came during its handler.
// A report that arrives after that, while other work holds the strand, is
// the newest state and must be the one delivered last.
TEST_F(Rtd2ProxyTest, ReportAfterAQueuedReRunIsNotReplacedByAnOlderOne) {
    State_recorder recorder;
    Latch in_receive_handler, leave_receive_handler;
    auto proxy = build();
    auto& notifier = proxy->timezoneInformation.notifier();
    notifier.set_receive_handler([&] {
        in_receive_handler.open();
        leave_receive_handler.wait();
    });
    subscribe(*proxy);  // the runtime's reports end here; the test reports from now on
    notifier.set_subscription_state_handler([&](Subscription_state s) { recorder(s); });

    recorder.hold_next = true;
    notifier.on_subscription_state_change(kPending);
    ASSERT_TRUE(recorder.entered.wait());
    notifier.on_subscription_state_change(kSubscribed);  // taken up by the re-run
    send(*proxy, 1);
    notifier.on_event_sample();  // the receive dispatch is queued behind the held state task
    recorder.go_on.open();       // the re-run is queued behind the dispatch
    ASSERT_TRUE(in_receive_handler.wait());
    notifier.on_subscription_state_change(kNotSubscribed);  // queued behind the re-run
    leave_receive_handler.open();
    // The state is published before the handler is called: wait for the handler.
    ASSERT_TRUE(eventually([&] { return recorder.seen().size() >= 2; }));
    EXPECT_EQ(recorder.seen(), (std::vector<Subscription_state>{kPending, kNotSubscribed}));
    EXPECT_EQ(proxy->timezoneInformation.GetSubscriptionState(), kNotSubscribed);
}

// The time-zone client may drop its proxy from the field's own receive
// handler: the running task and the strand touch nothing of it afterwards.
TEST_F(Rtd2ProxyTest, ProxyDestroyedFromItsOwnReceiveHandler) {
    for (int round = 0; round < 10; ++round) {
        Latch destroyed;
        auto holder = std::make_shared<std::unique_ptr<Rtd2Proxy>>(build());
        ASSERT_TRUE(*holder);
        (*holder)->timezoneInformation.notifier().set_receive_handler([holder, &destroyed] {
            holder->reset();
            destroyed.open();
        });
        (*holder)->timezoneInformation.Subscribe(kReplace, 1);
        ASSERT_TRUE(provider.notify(kTimezoneEvent, encode(sample(round))));
        ASSERT_TRUE(destroyed.wait());
        // Wait for the pool to finish the strand's run, so that a fault shows
        // up in this round under the sanitizers.
        auto& pool = ac::com::runtime::Component_singleton::get_thread_pool_factory().get_thread_pool(0);
        ASSERT_TRUE(eventually([&] { return pool.outstanding_work() == 0; }));
    }
}

TEST_F(Rtd2ProxyTest, DestroyingTheProxyWaitsForARunningReceiveHandler) {
    Latch in_handler, leave;
    std::atomic<bool> handler_done{false};
    auto proxy = build();
    proxy->timezoneInformation.notifier().set_receive_handler([&] {
        in_handler.open();
        leave.wait();
        handler_done = true;
    });
    subscribe(*proxy);
    send(*proxy, 1);
    ASSERT_TRUE(in_handler.wait());
    std::atomic<bool> done_when_destroyed{false};
    std::thread destroyer([&] {
        proxy.reset();
        done_when_destroyed = handler_done.load();
    });
    leave.open();
    destroyer.join();
    EXPECT_TRUE(done_when_destroyed.load());
}

namespace {
/// Replaces every present string by printable text, so that the trace of a
/// random record is a record and not the JSON library's UTF-8 error.
struct Printable_strings {
    template <class M>
    void operator()(eb::com::optional<M>& member, ac::com::someip::serialization::Structure_tag) {
        if (!member) return;
        if constexpr (std::is_same<M, std::string>::value) {
            *member = "text " + std::to_string(member->size());
        } else if constexpr (ac::com::someip::serialization::is_tlv_struct<M>::value) {
            member->visit(*this);
        } else if constexpr (ac::com::someip::serialization::is_record_vector<M>::value) {
            for (auto& element : *member) element.visit(*this);
        }
    }
};

/// Subscribes one map-layer field, sends it a sample with members present at
/// random and checks the decoded sample and its trace record.
template <class Field>
void check_layer_field(Test_provider& provider, Field& field, ara::log::testing::LogCapture& capture, unsigned seed) {
    using Element = typename std::decay_t<decltype(field.notifier())>::sample_type::value_type;
    const std::uint16_t event = field.notifier().event_index();
    SCOPED_TRACE(event);
    std::mt19937 rng(seed);
    hora_test::RandomFiller filler(rng);
    std::vector<Element> sent(2);
    Printable_strings printable;
    for (auto& e : sent) {
        e = filler.record<Element>();
        e.visit(printable);
    }

    Latch received;
    field.notifier().set_receive_handler([&] { received.open(); });
    field.Subscribe(kReplace, 1);
    ASSERT_TRUE(eventually([&] { return field.GetSubscriptionState() == Subscription_state::subscribed; }));
    ASSERT_TRUE(provider.notify(event, encode(sent)));
    ASSERT_TRUE(received.wait());
    ASSERT_TRUE(field.notifier().update_cache());
    EXPECT_EQ(*field.notifier().cache().back(), sent);
    const std::string trace = ac::com::json::serialization::detail::Serialization_helper::serialize(
        ac::com::cpp_binding::log::incidents::Event_update_rx{{rtd2::Rtd2::service_name, "nav"}, event}, sent);
    EXPECT_EQ(trace.rfind(R"({"1_incident":{"1_id":"Event_update_rx")", 0), 0u);
    EXPECT_TRUE(capture.contains(trace));
    field.Unsubscribe();
}
}  // namespace

// The map-layer fields are not subscribed by the program, but each receives,
// decodes and traces its samples like `timezoneInformation` once subscribed.
TEST_F(Rtd2ProxyTest, EveryLayerFieldDecodesAndTracesItsSamples) {
    ara::log::testing::ScopedThreshold threshold(ara::log::LogLevel::kDebug);
    ara::log::testing::LogCapture capture;
    auto proxy = build();
    ASSERT_TRUE(proxy);
    check_layer_field(provider, proxy->automatedParkingLayer, capture, 1);
    check_layer_field(provider, proxy->dynamicContentLayer, capture, 2);
    check_layer_field(provider, proxy->egoPositionLayer, capture, 3);
    check_layer_field(provider, proxy->laneLayer, capture, 4);
    check_layer_field(provider, proxy->linkLayerLongRange, capture, 5);
    check_layer_field(provider, proxy->linkLayerShortRange, capture, 6);
    check_layer_field(provider, proxy->positioningObjectsLayer, capture, 7);
    EXPECT_EQ(capture.count(R"("1_id":"Event_update_rx")"), 7u);
}
