// A consumer of the Time service on the in-process runtime, against the
// skeleton set up as the time provider does it: first values, set handlers
// that accept or refuse, publications from the provider's own thread.

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "ac/com/runtime/skeleton_testing.h"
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

    // Subscribes; the runtime asks the field for its current value.
    Subscription& times = subscribe(kTimesEvent);
    Subscription& settings = subscribe(kSettingsEvent);
    ASSERT_TRUE(ac::com::runtime::testing::request_event_update(kService, kInstance, kTimesEvent));
    EXPECT_EQ(decode<DT_times_struct>(times.wait_for(1).at(0)), times_of(100));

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
    EXPECT_EQ(decode<DT_timeSettings_struct>(settings.wait_for(1).at(0)), settings_of(60));

    // A refused set gets its error answer and changes nothing.
    Answer refused = call(kSetSettings, encode(settings_of(5000)));
    ASSERT_TRUE(refused.answered);
    EXPECT_EQ(refused.code, 0x01);
    EXPECT_TRUE(refused.payload.empty());
    EXPECT_EQ(decode<DT_timeSettings_struct>(call(kGetSettings, {}).payload), settings_of(60));
    EXPECT_EQ(settings.samples().size(), 1u);

    skeleton->stop_offer_service();
    EXPECT_EQ(call(kGetTimes, {}).code, 0xFF);

    // Offered again (the provider restarts), it answers with what it kept.
    skeleton->offer_service();
    EXPECT_EQ(decode<DT_timeSettings_struct>(call(kGetSettings, {}).payload), settings_of(60));
}

}  // namespace
}  // namespace skeltest
