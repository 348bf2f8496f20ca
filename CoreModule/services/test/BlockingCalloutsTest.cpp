// The clients of the consumed services share the runtime's proxy threads.
// Two of them may block there for seconds: the certificate fetch waits for
// the key service's answer, and a time-zone update waits for the core's lock
// while another entry holds it. The time master's notifications must still
// reach the core at once.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

#include "ClientTestSupport.h"
#include "hora/ServiceClientRtd2Impl.h"
#include "hora/ServiceClientTimemasterSynchImpl.h"
#include "hora/ServiceClientTypeIdAccessImpl.h"

namespace hora::test {
namespace {

using ac::com::runtime::testing::Latch;
using ac::com::runtime::testing::Test_provider;
namespace tms = krg::services::timemastersynch::datatypes;
namespace rtd2 = krg::services::rtd2::datatypes;

constexpr std::uint16_t kTimeEvent = 2;
constexpr std::uint16_t kTimezoneEvent = 7;
constexpr std::uint16_t kGetCertificate = 0;

std::vector<tms::DT_time_struct> times(std::uint32_t second) {
    tms::DT_time_struct t;
    t.type = tms::DT_TimemasterSynch_time_type{2};
    t.year = 2026u;
    t.second = second;
    return {t};
}

std::vector<rtd2::DT_timezoneInformation_struct> timeZones() {
    rtd2::DT_timezoneInformation_struct element;
    rtd2::DT_timezoneInformation info;
    info.timezoneDSTactive = true;
    element.timezoneInformation = info;
    return {element};
}

class BlockingCallouts : public ::testing::Test {
protected:
    void SetUp() override {
        env.setUp(*timeClient);
        env.setUp(*timeZoneClient);
        env.setUp(*certificateClient);
        timeClient->registerTimeCallback([this](std::shared_ptr<std::vector<TimemasterSynch_Time>> list) {
            (list->at(0).second == 1 ? firstTime : secondTime).open();
        });
        // Stands in for the core's entry, which waits for its lock.
        timeZoneClient->registerTimezoneInformationCallback([this](std::shared_ptr<std::vector<Rtd2_TimezoneInformation>>) {
            timeZoneWaiting.open();
            coreLockFree.wait();
        });
    }
    void TearDown() override {
        coreLockFree.open();
        // The fetch's remaining tries end at once with an error answer.
        keys.set_method_handler(kGetCertificate, [](const Bytes&) { return std::make_pair(std::uint8_t{23}, Bytes{}); });
        if (unanswered) unanswered->reply(23, {});
        for (zd::Service* client : {static_cast<zd::Service*>(timeClient.get()),
                                    static_cast<zd::Service*>(timeZoneClient.get()),
                                    static_cast<zd::Service*>(certificateClient.get())}) {
            client->stop();
            client->shutdown();
        }
    }

    ClientEnvironment env;
    Test_provider master{krg::services::timemastersynch::TimemasterSynch::service_name, "1"};
    Test_provider navigation{krg::services::rtd2::Rtd2::service_name, "nav"};
    Test_provider keys{lokk::interfaces::typeidaccess::TypeIdAccess::service_name, "keys"};
    std::shared_ptr<ServiceClientTimemasterSynchImpl> timeClient = std::make_shared<ServiceClientTimemasterSynchImpl>();
    std::shared_ptr<ServiceClientRtd2Impl> timeZoneClient = std::make_shared<ServiceClientRtd2Impl>();
    // Each try waits far longer than the test runs.
    std::shared_ptr<ServiceClientTypeIdAccessImpl> certificateClient =
        std::make_shared<ServiceClientTypeIdAccessImpl>(std::chrono::seconds(30), 5);
    Latch firstTime, secondTime, timeZoneWaiting, coreLockFree;
    std::optional<ac::com::runtime::testing::Request> unanswered;
};

TEST_F(BlockingCallouts, ATimeNotificationPassesAWaitingFetchAndAWaitingTimeZoneUpdate) {
    master.offer();
    navigation.offer();
    ASSERT_TRUE(timeClient->start());
    ASSERT_TRUE(timeZoneClient->start());
    // Sent again until the subscriptions are in place.
    ASSERT_TRUE(eventually([&] {
        master.notify(kTimeEvent, encode_sample(times(1)));
        return firstTime.wait(std::chrono::milliseconds(50));
    }));
    ASSERT_TRUE(eventually([&] {
        navigation.notify(kTimezoneEvent, encode_sample(timeZones()));
        return timeZoneWaiting.wait(std::chrono::milliseconds(50));
    }));
    keys.offer();  // no handler: the certificate request stays unanswered
    ASSERT_TRUE(certificateClient->start());
    unanswered = keys.wait_request();
    ASSERT_TRUE(unanswered);

    // Both callouts stay blocked far longer than this wait. Alone the
    // notification takes a few milliseconds (the target is 100 ms); the
    // bound leaves room for a machine loaded by sanitizer stress runs.
    ASSERT_TRUE(master.notify(kTimeEvent, encode_sample(times(2))));
    EXPECT_TRUE(secondTime.wait(std::chrono::seconds(1)));
}

}  // namespace
}  // namespace hora::test
