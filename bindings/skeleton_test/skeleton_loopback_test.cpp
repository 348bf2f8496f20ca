// A consumer of the Time service on the in-process runtime, against the
// skeleton set up as the time provider does it: first values, set handlers
// that accept or refuse, publications from the provider's own thread.

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "ac/com/runtime/testing.h"
#include "skeleton_test_support.h"

namespace skeltest {
namespace {

using krg::services::time::datatypes::DT_timeSettings_struct;
using krg::services::time::datatypes::DT_times_struct;

class Loopback_test : public Skeleton_test {
protected:
    /// Set up like the provider: empty arrays first, then handlers, then offer.
    void start_provider() {
        make_skeleton();
        skeleton->timeSettings.update({});
        skeleton->times.update({});
        skeleton->times.register_set_handler([](const Times& v) { return eb::com::make_ready_future(v); });
        skeleton->timeSettings.register_set_handler([](const Settings& v) {
            // Offsets beyond a day are refused, as the time core refuses them.
            for (const auto& s : v) {
                if (s.timeZoneOffset && (*s.timeZoneOffset > 1440 || *s.timeZoneOffset < -1440)) {
                    return failed_future<Settings>(
                        std::make_exception_ptr(std::invalid_argument("time zone offset out of range")));
                }
            }
            return eb::com::make_ready_future(v);
        });
        skeleton->offer_service();
    }
};

TEST_F(Loopback_test, ConsumerReadsSubscribesAndSets) {
    start_provider();
    skeleton->times.update(times_of(100));  // published before anyone subscribed

    // The consumer finds the instance.
    std::mutex mutex;
    std::condition_variable found_cv;
    std::vector<eb::com::runtime::Service_handle> found;
    auto search = ac::com::runtime::Component_singleton::get_service_finder().start_search(
        [&](std::vector<eb::com::runtime::Service_handle> handles) {
            std::lock_guard<std::mutex> lock(mutex);
            found = std::move(handles);
            found_cv.notify_all();
            return true;
        },
        kService, eb::com::runtime::Instance_id::Any);
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(found_cv.wait_for(lock, kWait, [&] { return !found.empty(); }));
        EXPECT_EQ(found[0].instance_id(), kInstance);
    }

    // Subscribes; each field sends it its current value.
    Subscription& times = subscribe(kTimesEvent);
    Subscription& settings = subscribe(kSettingsEvent);
    EXPECT_EQ(decode<DT_times_struct>(times.wait_for(1).at(0)), times_of(100));
    EXPECT_EQ(settings.wait_for(1).at(0), encode(Settings{}));

    // Each publication of the provider reaches it.
    std::thread provider([&] {
        skeleton->times.update(times_of(101));
        skeleton->times.update(times_of(102));
    });
    provider.join();
    auto got = times.wait_for(3);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(decode<DT_times_struct>(got[1]), times_of(101));
    EXPECT_EQ(decode<DT_times_struct>(got[2]), times_of(102));

    // A Get answers the newest value.
    EXPECT_EQ(decode<DT_times_struct>(call(kGetTimes, {}).payload), times_of(102));

    // It sets the time settings and sees them notified.
    Answer set = call(kSetSettings, encode(settings_of(60)));
    EXPECT_EQ(set.code, 0);
    EXPECT_EQ(decode<DT_timeSettings_struct>(set.payload), settings_of(60));
    EXPECT_EQ(decode<DT_timeSettings_struct>(settings.wait_for(2).at(1)), settings_of(60));

    // A refused set gets its error answer and changes nothing.
    Answer refused = call(kSetSettings, encode(settings_of(5000)));
    ASSERT_TRUE(refused.answered);
    EXPECT_EQ(refused.code, 0x01);
    EXPECT_TRUE(refused.payload.empty());
    EXPECT_EQ(decode<DT_timeSettings_struct>(call(kGetSettings, {}).payload), settings_of(60));
    EXPECT_EQ(settings.samples().size(), 2u);

    skeleton->stop_offer_service();
    EXPECT_EQ(call(kGetTimes, {}).code, 0xFF);

    // Offered again (the provider restarts), it answers with what it kept.
    skeleton->offer_service();
    EXPECT_EQ(decode<DT_timeSettings_struct>(call(kGetSettings, {}).payload), settings_of(60));
}

TEST_F(Loopback_test, LateSubscriberGetsTheCurrentValueAloneAndNothingAfterStop) {
    using ac::com::runtime::testing::Test_consumer;
    start_provider();
    skeleton->times.update(times_of(100));

    Test_consumer first(kService, kInstance);
    ASSERT_TRUE(first.wait_available());
    first.subscribe(kTimesEvent);
    EXPECT_EQ(first.wait_events(kTimesEvent, 1), std::vector<Bytes>{encode(times_of(100))});

    // A second subscriber gets the value too, and the first not again: a
    // later publication is the next thing the first one sees.
    Test_consumer second(kService, kInstance);
    second.subscribe(kTimesEvent);
    second.subscribe(kSettingsEvent);
    EXPECT_EQ(second.wait_events(kTimesEvent, 1), std::vector<Bytes>{encode(times_of(100))});
    EXPECT_EQ(second.wait_events(kSettingsEvent, 1), std::vector<Bytes>{encode(Settings{})})
        << "a field holding its first, empty value sends the empty array";
    skeleton->times.update(times_of(101));
    EXPECT_EQ(first.wait_events(kTimesEvent, 2), (std::vector<Bytes>{encode(times_of(100)), encode(times_of(101))}));
    EXPECT_EQ(second.wait_events(kTimesEvent, 2), (std::vector<Bytes>{encode(times_of(100)), encode(times_of(101))}));

    // Subscribing again is a new subscription: the value comes again.
    first.unsubscribe(kTimesEvent);
    first.subscribe(kTimesEvent);
    EXPECT_EQ(first.wait_events(kTimesEvent, 3).size(), 3u);

    // While the offer is stopped a subscription waits and gets nothing; the
    // next offer sends it the current value once.
    skeleton->stop_offer_service();
    Test_consumer late(kService, kInstance);
    late.subscribe(kTimesEvent);
    ASSERT_TRUE(eventually([&] { return late.subscription_state(kTimesEvent) == 2; }));
    EXPECT_TRUE(late.wait_events(kTimesEvent, 1, std::chrono::milliseconds(0)).empty());
    skeleton->offer_service();
    EXPECT_EQ(late.wait_events(kTimesEvent, 1), std::vector<Bytes>{encode(times_of(101))});
    skeleton->times.update(times_of(102));
    EXPECT_EQ(late.wait_events(kTimesEvent, 2), (std::vector<Bytes>{encode(times_of(101)), encode(times_of(102))}));
}

}  // namespace
}  // namespace skeltest
