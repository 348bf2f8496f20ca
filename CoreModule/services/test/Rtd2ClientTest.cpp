// The time-zone client against a simulated navigation data service.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>

#include "ClientTestSupport.h"
#include "hora/ServiceClientRtd2Impl.h"

namespace hora::test {
namespace {

namespace dt = krg::services::rtd2::datatypes;
using ac::com::runtime::testing::Test_provider;

constexpr std::uint16_t kTimezoneEvent = 7;

// Fixes every field of a zone except the hour offset and the month. Minutes are 0, and the date is
// the 31st of 2021 at 03:00. This keeps the printed form checked in the first test predictable.
dt::DT_timezone zone(std::int32_t hours, std::uint8_t month) {
    dt::DT_timezone z;
    z.timezoneOffsetUtcHours = hours;
    z.timezoneOffsetUtcMinutes = std::uint8_t{0};
    z.year = std::uint16_t{2021};
    z.monthOfYear = month;
    z.dayOfMonth = std::uint8_t{31};
    z.hourOfDay = std::uint8_t{3};
    z.minuteOfHour = std::uint8_t{0};
    return z;
}

// Builds one list entry with every optional member present. Only the DST flag varies, so two
// entries compare unequal exactly when their flags differ.
dt::DT_timezoneInformation_struct element(bool dstActive) {
    dt::DT_timezoneInformation_struct e;
    std::array<std::uint8_t, 16> id{};
    // Byte i holds i*17, giving 0, 17, 34 and so on up to 15*17 = 255. That is the largest value a
    // uint8_t holds, so no byte wraps, and the printed id reads 0:0 through 15:255.
    for (std::size_t i = 0; i < id.size(); ++i) id[i] = static_cast<std::uint8_t>(i * 17);
    e.id = id;
    dt::DT_timezoneInformation info;
    dt::DT_timezoneInformationType type;
    type.timezoneInformationType = dt::timezoneInformationType_timezoneInformationType{1};
    info.type = type;
    // Standard time is UTC+1 from October and DST is UTC-5 from March. Both show up in the printed
    // text of the first test.
    info.timezoneST = zone(1, 10);
    info.timezoneDST = zone(-5, 3);
    info.timezoneDSTactive = dstActive;
    e.timezoneInformation = info;
    return e;
}

class TestableRtd2 : public ServiceClientRtd2Impl {
public:
    // Reads the proxy under proxyMutex_. It is true only when a proxy exists and its
    // timezoneInformation event reports subscribed, so a later push is not sent before anyone
    // listens.
    bool subscribed() {
        std::lock_guard<std::mutex> lock(proxyMutex_);
        return proxy_ && proxy_->timezoneInformation.GetSubscriptionState() ==
                             ac::com::cpp_binding::Subscription_state::subscribed;
    }
};

class Rtd2Client : public ::testing::Test {
protected:
    void SetUp() override {
        env.setUp(*client);
        client->registerTimezoneInformationCallback([this](std::shared_ptr<std::vector<Rtd2_TimezoneInformation>> list) {
            // Throws the core's busy text. The client is expected to catch it on the runtime's
            // thread and log it at ERROR rather than pass it on.
            if (coreBusy) throw std::logic_error("Too many open requests.");
            std::lock_guard<std::mutex> lock(mutex);
            received.push_back(list);
        });
    }
    void TearDown() override {
        client->stop();
        client->shutdown();
    }
    // received is filled on the runtime's thread, so the count is read under the same mutex.
    std::size_t receivedCount() {
        std::lock_guard<std::mutex> lock(mutex);
        return received.size();
    }
    void offerAndFind() {
        navigation.offer();
        ASSERT_TRUE(client->start());
        ASSERT_TRUE(eventually([&] { return client->subscribed(); }));
    }
    bool push(const std::vector<dt::DT_timezoneInformation_struct>& list) {
        return navigation.notify(kTimezoneEvent, encode_sample(list));
    }

    ClientEnvironment env;
    Test_provider navigation{krg::services::rtd2::Rtd2::service_name, "nav"};
    std::shared_ptr<TestableRtd2> client = std::make_shared<TestableRtd2>();
    std::mutex mutex;
    std::vector<std::shared_ptr<std::vector<Rtd2_TimezoneInformation>>> received;
    // Atomic because the callback reads it on the runtime's thread while the test body sets it.
    std::atomic<bool> coreBusy{false};
};

TEST_F(Rtd2Client, TimeZonesReachTheCoreConvertedAndPrinted) {
    offerAndFind();
    EXPECT_EQ(env.logger->count(Level::VERBOSE, "Service handles changed: Rtd21"), 1u);
    dt::DT_timezoneInformation_struct typeWithoutValue;
    typeWithoutValue.timezoneInformation = dt::DT_timezoneInformation{};
    typeWithoutValue.timezoneInformation->type = dt::DT_timezoneInformationType{};
    // Sends three entries: a full one, one with nothing set, and one whose information holds only
    // an empty type. The whole list reaches the core in one callback, and each element is printed.
    ASSERT_TRUE(push({element(true), dt::DT_timezoneInformation_struct{}, typeWithoutValue}));
    ASSERT_TRUE(eventually([&] { return receivedCount() == 1; }));
    const Rtd2_TimezoneInformation& first = received[0]->at(0);
    EXPECT_EQ(first.timezoneInformation->timezoneDST->timezoneOffsetUtcHours, -5);
    EXPECT_EQ(first.timezoneInformation->type->timezoneInformationType, 1u);
    // Byte 15 is 15*17 = 255, so the identifier survived decoding and conversion unchanged.
    EXPECT_EQ(first.id->at(15), 255);
    EXPECT_EQ(env.logger->count(Level::VERBOSE,
                                " (id={ 0:0 1:17 2:34 3:51 4:68 5:85 6:102 7:119 8:136 9:153 10:170 11:187 12:204 13:221 "
                                "14:238 15:255 } timezoneInformation= (type= (timezoneInformationType=1 timezoneST= "
                                "(timezoneOffsetUtcHours=1 timezoneOffsetUtcMinutes=0 year=2021 monthOfYear=10 "
                                "dayOfMonth=31 hourOfDay=3 minuteOfHour=0) timezoneDST= (timezoneOffsetUtcHours=-5 "
                                "timezoneOffsetUtcMinutes=0 year=2021 monthOfYear=3 dayOfMonth=31 hourOfDay=3 "
                                "minuteOfHour=0) timezoneDSTactive=1))"),
              1u);
    // Absent members print as ?, including a whole missing id and a whole missing information.
    EXPECT_EQ(env.logger->count(Level::VERBOSE, " (id=? timezoneInformation=?)"), 1u);
    // The group of the type stays open also when its value is absent.
    EXPECT_EQ(env.logger->count(Level::VERBOSE,
                                " (id=? timezoneInformation= (type= (timezoneInformationType=? timezoneST=? "
                                "timezoneDST=? timezoneDSTactive=?))"),
              1u);
}

TEST_F(Rtd2Client, OnlyChangedListsReachTheCore) {
    offerAndFind();
    ASSERT_TRUE(push({element(true), element(false)}));
    ASSERT_TRUE(eventually([&] { return receivedCount() == 1; }));
    ASSERT_TRUE(push({element(false), element(true)}));  // another order: no change
    ASSERT_TRUE(env.logged(Level::VERBOSE,
                           "Update discarded: No modification of converted Rtd2/TimezoneInformation detected."));
    auto changed = element(false);
    // Flipping the low bit turns byte 3 from 51 into 50. A single bit of the identifier is enough
    // to make the list count as changed.
    changed.id->at(3) ^= 1;  // one byte of the identifier
    ASSERT_TRUE(push({element(true), changed}));
    ASSERT_TRUE(eventually([&] { return receivedCount() == 2; }));
    auto noFlag = changed;
    // element(false) set the flag to false. An absent flag and a false flag compare different, so
    // removing it is a change.
    noFlag.timezoneInformation->timezoneDSTactive.reset();  // presence alone
    ASSERT_TRUE(push({element(true), noFlag}));
    ASSERT_TRUE(eventually([&] { return receivedCount() == 3; }));
}

TEST_F(Rtd2Client, ZonesRefusedByABusyCoreGetThroughWhenTheyComeAgain) {
    offerAndFind();
    coreBusy = true;
    ASSERT_TRUE(push({element(true)}));
    // The client catches the callback's exception and logs its text with file and line instead of
    // letting it reach the runtime.
    ASSERT_TRUE(env.logged(Level::ERROR,
                           "Caught exception: Too many open requests. File:CoreModule/services/Rtd2/"
                           "ServiceClientRtd2Impl Line:203"));
    coreBusy = false;
    // The refused list was not kept as the last list, so the identical list now passes the change
    // check.
    ASSERT_TRUE(push({element(true)}));
    ASSERT_TRUE(eventually([&] { return receivedCount() == 1; }));
}

TEST_F(Rtd2Client, AStoredListIsDroppedWhenTheServiceStaysAway) {
    offerAndFind();
    ASSERT_TRUE(push({element(true)}));
    ASSERT_TRUE(eventually([&] { return receivedCount() == 1; }));
    navigation.stop_offer();
    ASSERT_TRUE(env.logged(Level::VERBOSE, "Service handles gone: Rtd2"));
    // After the offer goes, the environment's 300 ms general service timeout has to run out before
    // the timeout is reported.
    ASSERT_TRUE(env.reported(zd::ServiceTimeout::GENERAL_SERVICE_TIMEOUT));
    // The timeout drops the stored list, which is why the same list later counts as new.
    EXPECT_EQ(client->getCurrentTimezoneInformation(), nullptr);
    navigation.offer();
    ASSERT_TRUE(env.reported(zd::ServiceTimeout::SERVICE_AVAILABLE));
    // Waits for the new subscription, or the push below could reach no subscriber.
    ASSERT_TRUE(eventually([&] { return client->subscribed(); }));
    ASSERT_TRUE(push({element(true)}));  // the same list as before counts as new
    ASSERT_TRUE(eventually([&] { return receivedCount() == 2; }));
}

}  // namespace
}  // namespace hora::test
