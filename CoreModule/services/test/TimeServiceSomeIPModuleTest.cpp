// The SOME/IP Time module: the mapping of its records, publication of the
// core's times and settings, and set requests of the service's clients.

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "ClientTestSupport.h"
#include "hora/CommonDefinitions.h"
#include "hora/InMemoryStateManager.h"
#include "hora/TimeServiceSomeIPModuleImpl.h"
#include "hora/TimeSomeIPMapper.h"

namespace hora::test {
namespace {

namespace dt = krg::services::time::datatypes;
using ac::com::runtime::testing::Test_consumer;

// Builds a fixed core time of 2026-03-09 07:05:01, where only the type, the offset in minutes and
// the quality vary. Expected strings therefore differ only in their offset suffix. A quality of 1
// is accepted, while the table shows 0 and 3 refused.
HORA_DT_time_struct coreTime(TimeType type, std::int32_t offsetMinutes = 0, std::uint32_t quality = 1) {
    HORA_DT_time_struct t;
    t.type = type;
    t.year = 2026;
    t.month = 3;
    t.day = 9;
    t.hour = 7;
    t.minute = 5;
    t.second = 1;
    t.timezoneOffset = offsetMinutes;
    t.unixSeconds = 1773040000;
    t.quality = quality;
    t.pltOffsetSeconds = 10;
    t.pltOffsetNanoSeconds = 5;
    return t;
}

// --- mapper ----------------------------------------------------------------------

TEST(TimeSomeIPMapper, TimesShowOnlyValuesAClientMayUse) {
    // Each row holds the inputs of one mapping and the outputs expected. nullopt means the mapper
    // must leave that member out.
    struct Case {
        const char* what;
        HORA_DT_time_struct time;
        std::uint32_t standby;
        std::uint32_t vehicleOff;
        std::optional<std::uint32_t> expectStandby;
        std::optional<std::uint32_t> expectVehicleOff;
        std::optional<std::string> expectTime;
        bool expectPltOffset;
    };
    HORA_DT_time_struct pltEdge = coreTime(TimeType::UTC);
    // The largest platform offset in seconds that the test expects to pass. It is stored through
    // int32 and read back as unsigned, and together with 999999999 ns it forms the limit case.
    pltEdge.pltOffsetSeconds = static_cast<std::int32_t>(0xFFFFFFFBu);
    pltEdge.pltOffsetNanoSeconds = 999999999;
    HORA_DT_time_struct pltSecondsOut = pltEdge;
    // One second past the limit, so the whole pltOffset must be dropped.
    pltSecondsOut.pltOffsetSeconds = static_cast<std::int32_t>(0xFFFFFFFCu);
    HORA_DT_time_struct pltNanosOut = pltEdge;
    // Nanoseconds equal to a full second are out of range and drop pltOffset.
    pltNanosOut.pltOffsetNanoSeconds = 1000000000;
    // Standby passes at 129600 but drops at 129601 and 0x1FFFF. Vehicle-off passes at 4093 and
    // 16372 but drops at 4094, 4095 and 16373. Qualities 0 and 3 remove the time, date, unix time
    // and pltOffset, while standby and vehicle-off keep their own checks. UTC prints +00:00
    // despite an offset of 60, while customer time prints 60 as +01:00 and -90 as -01:30.
    const Case cases[] = {
        {"UTC ignores its offset", coreTime(TimeType::UTC, 60), 129600, 16372, 129600u, 16372u,
         std::string("07:05:01.000+00:00"), true},
        {"customer time east", coreTime(TimeType::CustomerTime, 60), 129601, 4093, std::nullopt, 4093u,
         std::string("07:05:01.000+01:00"), true},
        {"customer time west", coreTime(TimeType::CustomerTime, -90), 0x1FFFF, 4094, std::nullopt, std::nullopt,
         std::string("07:05:01.000-01:30"), true},
        {"bad quality 0", coreTime(TimeType::UTC, 0, 0), 5, 4095, 5u, std::nullopt, std::nullopt, false},
        {"bad quality 3", coreTime(TimeType::CustomerTime, 0, 3), 5, 16373, 5u, std::nullopt, std::nullopt, false},
        {"platform offset at its limits", pltEdge, 0, 0, 0u, 0u, std::string("07:05:01.000+00:00"), true},
        {"platform offset seconds out of range", pltSecondsOut, 0, 0, 0u, 0u, std::string("07:05:01.000+00:00"),
         false},
        {"platform offset nanoseconds out of range", pltNanosOut, 0, 0, 0u, 0u, std::string("07:05:01.000+00:00"),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto out = TimeSomeIPMapper::mapTime(c.time, {c.standby}, {c.vehicleOff});
        EXPECT_EQ(out.standby, c.expectStandby);
        EXPECT_EQ(out.vehicleOffTime, c.expectVehicleOff);
        EXPECT_EQ(out.time, c.expectTime);
        EXPECT_EQ(out.pltOffset.has_value(), c.expectPltOffset);
        // Every type other than CustomerTime, Invalid included, maps to service type 2, and
        // CustomerTime maps to 1.
        EXPECT_EQ(static_cast<std::uint32_t>(*out.type), c.time.type == TimeType::CustomerTime ? 1u : 2u);
        EXPECT_EQ(out.date.has_value(), c.expectTime.has_value());
        EXPECT_EQ(out.unixTime.has_value(), c.expectTime.has_value());
    }
    // The expected nanosecond offset is the seconds read as unsigned, times 10^9, plus the
    // nanoseconds. It is computed in 64 bits because 0xFFFFFFFB * 1000000000 + 999999999 far
    // exceeds 32.
    EXPECT_EQ(*TimeSomeIPMapper::mapTime(pltEdge, {0}, {0}).pltOffset, 0xFFFFFFFBull * 1000000000ull + 999999999ull);
    // The date is printed as year-month-day with zero padding, so 2026, 3 and 9 give 2026-03-09.
    EXPECT_EQ(*TimeSomeIPMapper::mapTime(coreTime(TimeType::UTC), {0}, {0}).date, "2026-03-09");
    EXPECT_EQ(TimeSomeIPMapper::mapTime(coreTime(TimeType::Invalid), {0}, {0}).type, dt::DT_Time_times_type{2});
}

TEST(TimeSomeIPMapper, SettingsAndRequests) {
    HORA_DT_timeSettings_struct settings;
    settings.id = TIME_SETTINGS_ID;
    settings.mode = TimeSettingsMode::Manual;
    settings.isAutomaticModeAvailable = true;
    settings.dstActive = true;
    settings.timeZoneOffset = -300;
    auto out = TimeSomeIPMapper::mapTimeSettings(settings);
    // Manual mode maps to service timeMode 2 while automatic mode is available.
    EXPECT_EQ(out.timeMode, dt::DT_Time_timeSettings_timeMode{2});
    EXPECT_EQ(out.dstActive, true);
    EXPECT_EQ(out.timeZoneOffset, -300);
    ASSERT_TRUE(out.id);
    EXPECT_EQ(out.id->at(0), 0x28);
    EXPECT_EQ(out.id->at(15), 0x33);
    settings.isAutomaticModeAvailable = false;
    // Without automatic mode the timeMode is left out. An empty id leaves the id out rather than
    // failing.
    settings.id.clear();
    out = TimeSomeIPMapper::mapTimeSettings(settings);
    EXPECT_FALSE(out.timeMode);
    EXPECT_FALSE(out.id);
    // An id that is neither empty nor TIME_SETTINGS_ID, here "short", makes the mapper throw
    // std::runtime_error.
    settings.id = "short";
    EXPECT_THROW(TimeSomeIPMapper::mapTimeSettings(settings), std::runtime_error);

    dt::DT_timeSettings_struct request;
    request.timeMode = dt::DT_Time_timeSettings_timeMode{3};
    request.id = std::array<std::uint8_t, 16>{};
    // timeMode 3 matches no core mode, so the update carries no mode. The unset dstActive and
    // offset stay unset as well.
    auto update = TimeSomeIPMapper::mapFromServiceTimeSettings(request);
    EXPECT_EQ(update.id, TIME_SETTINGS_ID);
    EXPECT_FALSE(update.mode || update.dstActive || update.timeZoneOffset);

    dt::DT_times_struct times;
    times.type = dt::DT_Time_times_type{5};
    times.time = std::string("10:00:00");
    // Type 5 is unknown and maps to Invalid, while the time string passes through unchanged and
    // the unset date stays unset.
    auto timeUpdate = TimeSomeIPMapper::mapFromServiceTime(times);
    EXPECT_EQ(timeUpdate.type, TimeType::Invalid);
    EXPECT_EQ(timeUpdate.time, std::string("10:00:00"));
    EXPECT_FALSE(timeUpdate.date);
}

// --- module ----------------------------------------------------------------------

/// The core's entry as the module sees it.
class FakeCore : public TimeInInterface {
public:
    // Counts each call and records its source. When refuse is set it throws the core's refusal
    // text. Otherwise it answers with customer time at UTC+01:00, using hour 11 when the request
    // carries a time.
    HORA_DT_time_struct updateCustomerTime(const HORA_DT_updateTime_struct& request, InputInterfaceType source) override {
        ++customerCalls;
        lastSource = source;
        if (refuse) throw std::invalid_argument("Customer time can not be set in Automatic Time Mode");
        HORA_DT_time_struct t = coreTime(TimeType::CustomerTime, 60);
        if (request.time) t.hour = 11;
        return t;
    }
    // Echoes the requested mode and offset, defaulting to Manual and 0, so a set's answer shows
    // what the core accepted.
    HORA_DT_timeSettings_struct updateTimeSettings(const HORA_DT_updateTimeSettings_struct& request,
                                                   InputInterfaceType) override {
        HORA_DT_timeSettings_struct s;
        s.id = TIME_SETTINGS_ID;
        s.isAutomaticModeAvailable = true;
        s.mode = request.mode.value_or(TimeSettingsMode::Manual);
        s.timeZoneOffset = request.timeZoneOffset.value_or(0);
        return s;
    }
    // Atomic because the module calls the core on its method threads while the test reads these
    // values.
    std::atomic<int> customerCalls{0};
    std::atomic<bool> refuse{false};
    InputInterfaceType lastSource = InputInterfaceType::INTERNAL;
};

constexpr std::uint16_t kSettingsEvent = 0;
constexpr std::uint16_t kTimesEvent = 1;
constexpr std::uint16_t kSetSettings = 1;
constexpr std::uint16_t kGetTimes = 2;
constexpr std::uint16_t kSetTimes = 3;

class TimeModule : public ::testing::Test {
protected:
    // The collaborators and the state manager's values must be set before initialize, which fails
    // without them. Standby 600 and vehicle-off 12 equal what publish() sends.
    void SetUp() override {
        module->setLogger(env.logger);
        module->setTimeInInterface(core);
        module->setStateManager(stateManager);
        stateManager->setCurrentStandbyTime({600});
        stateManager->setCurrentVehicleOffTime({12});
        ASSERT_TRUE(module->initialize());
        ASSERT_TRUE(module->start());
        // Tests call methods right away, so this waits until the consumer sees the offer.
        ASSERT_TRUE(consumer.wait_available());
    }
    void TearDown() override {
        module->stop();
        module->shutdown();
    }
    std::vector<dt::DT_times_struct> timesNotification(std::size_t count) {
        auto all = consumer.wait_events(kTimesEvent, count);
        // Returns the count-th times event (1-based), decoded. If fewer than count events arrived
        // during the consumer's wait, it returns an empty list instead.
        return all.size() < count ? std::vector<dt::DT_times_struct>{} : decode_sample<dt::DT_times_struct>(all[count - 1]);
    }
    void publish() {
        // Publishes UTC and customer time at UTC+01:00, with standby 600 and vehicle-off 12.
        module->getTimeOutInterface()->publishTimes(
            {coreTime(TimeType::UTC), coreTime(TimeType::CustomerTime, 60)}, {600}, {12});
    }

    ClientEnvironment env;
    std::shared_ptr<FakeCore> core = std::make_shared<FakeCore>();
    std::shared_ptr<InMemoryStateManager> stateManager = std::make_shared<InMemoryStateManager>();
    std::shared_ptr<TimeServiceSomeIPModuleImpl> module =
        std::make_shared<TimeServiceSomeIPModuleImpl>(std::chrono::milliseconds(0));
    Test_consumer consumer{krg::services::time::Time::service_name, krg::services::time::Time::instance_specifier};
};

TEST_F(TimeModule, PublicationsReachTheFieldsAndEveryOneNotifies) {
    // Before any publication, the times field holds an empty list.
    auto initial = consumer.call(kGetTimes, {});
    ASSERT_TRUE(initial);
    EXPECT_TRUE(decode_sample<dt::DT_times_struct>(initial->payload).empty());
    consumer.subscribe(kTimesEvent);
    consumer.subscribe(kSettingsEvent);
    publish();
    publish();
    auto second = timesNotification(3);  // the value at subscription, then two publications
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(*second[0].time, "07:05:01.000+00:00");
    EXPECT_EQ(*second[1].time, "07:05:01.000+01:00");
    EXPECT_EQ(second[1].standby, 600u);

    HORA_DT_timeSettings_struct settings;
    settings.id = TIME_SETTINGS_ID;
    settings.dstActive = true;
    module->publishTimeSettings(settings);
    // The settings publication arrives as the second event, after the value sent at subscription.
    auto notified = consumer.wait_events(kSettingsEvent, 2);
    ASSERT_EQ(notified.size(), 2u);
    EXPECT_EQ(decode_sample<dt::DT_timeSettings_struct>(notified[1]).at(0).dstActive, true);
    EXPECT_TRUE(env.logged(Level::DEBUG, "sending settings DST: 1 Mode: 2 Offset: 0"));
    EXPECT_TRUE(env.logged(Level::DEBUG, "Sending times vector with size 2"));
}

TEST_F(TimeModule, ASetOfTimesChangesOnlyTheCustomerTime) {
    publish();
    ASSERT_TRUE(env.logged(Level::DEBUG, "Sending times vector with size 2"));
    dt::DT_times_struct fakeUtc;
    fakeUtc.type = dt::DT_Time_times_type{2};
    fakeUtc.time = std::string("23:59:59.000+00:00");
    dt::DT_times_struct customer;
    customer.type = dt::DT_Time_times_type{1};
    customer.time = std::string("11:05:01");
    dt::DT_times_struct unknown;
    unknown.type = dt::DT_Time_times_type{5};
    // Sends a UTC time, a customer time and a type-5 record, and only the customer time is meant
    // for the core.
    auto reply = consumer.call(kSetTimes, encode_sample(std::vector<dt::DT_times_struct>{fakeUtc, customer, unknown}));
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->code, 0);
    auto answer = decode_sample<dt::DT_times_struct>(reply->payload);
    ASSERT_EQ(answer.size(), 2u);  // the unknown type is not published: left out
    EXPECT_EQ(*answer[0].time, "07:05:01.000+00:00");  // the published UTC time, not the client's
    // FakeCore answers hour 11 because the request carried a time. The +01:00 comes from the
    // core's offset of 60 minutes.
    EXPECT_EQ(*answer[1].time, "11:05:01.000+01:00");
    EXPECT_EQ(answer[1].vehicleOffTime, 12u);
    // There is exactly one core call: neither the UTC record nor the unknown record is forwarded.
    EXPECT_EQ(core->customerCalls.load(), 1);
    EXPECT_EQ(core->lastSource, InputInterfaceType::SOMEIP);
    EXPECT_TRUE(env.logged(Level::INFO, "Received request to set Times"));
    // The field holds the answer.
    auto value = consumer.call(kGetTimes, {});
    ASSERT_TRUE(value);
    EXPECT_EQ(decode_sample<dt::DT_times_struct>(value->payload), answer);
}

TEST_F(TimeModule, ARefusedSetIsAnsweredWithAnErrorAndLeavesTheField) {
    publish();
    ASSERT_TRUE(env.logged(Level::DEBUG, "Sending times vector with size 2"));
    core->refuse = true;
    dt::DT_times_struct customer;
    customer.type = dt::DT_Time_times_type{1};
    auto reply = consumer.call(kSetTimes, encode_sample(std::vector<dt::DT_times_struct>{customer}));
    ASSERT_TRUE(reply);
    // The core's std::invalid_argument becomes a nonzero reply code and an ERROR log carrying its
    // text.
    EXPECT_NE(reply->code, 0);
    EXPECT_TRUE(env.logged(Level::ERROR,
                           "Error while setting CustomerTime: Customer time can not be set in Automatic Time Mode"));
    auto value = consumer.call(kGetTimes, {});
    // The two times from the earlier publish remain the field's value.
    EXPECT_EQ(decode_sample<dt::DT_times_struct>(value->payload).size(), 2u);
}

TEST_F(TimeModule, ASetOfSettingsTakesTheCoresResultAsTheFieldsValue) {
    consumer.subscribe(kSettingsEvent);
    dt::DT_timeSettings_struct request;
    request.timeMode = dt::DT_Time_timeSettings_timeMode{1};
    request.timeZoneOffset = 120;
    // Both the reply and the notification must carry what the core returned, here mode 1 and
    // offset 120.
    auto reply = consumer.call(kSetSettings, encode_sample(std::vector<dt::DT_timeSettings_struct>{request}));
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->code, 0);
    auto answer = decode_sample<dt::DT_timeSettings_struct>(reply->payload);
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(answer[0].timeMode, dt::DT_Time_timeSettings_timeMode{1});
    EXPECT_EQ(answer[0].timeZoneOffset, 120);
    auto notified = consumer.wait_events(kSettingsEvent, 2);
    ASSERT_EQ(notified.size(), 2u);
    // The second event is checked because the first is the value sent at subscription.
    EXPECT_EQ(decode_sample<dt::DT_timeSettings_struct>(notified[1]), answer);
}

TEST_F(TimeModule, WithoutTheCoreASetFailsAndNothingIsLogged) {
    // With the fixture's core released, even an empty set must fail with a nonzero code and log no
    // ERROR.
    core.reset();
    auto reply = consumer.call(kSetTimes, encode_sample(std::vector<dt::DT_times_struct>{}));
    ASSERT_TRUE(reply);
    EXPECT_NE(reply->code, 0);
    EXPECT_EQ(env.logger->countAtLevel(Level::ERROR), 0u);
}

TEST_F(TimeModule, SuspendAndResumeKeepTheValuesAndOfferAgain) {
    publish();
    ASSERT_TRUE(env.logged(Level::DEBUG, "Sending times vector with size 2"));
    // stop, reinitialize and start form the suspend-and-resume sequence. The service is offered
    // anew, so availability must be awaited before reading.
    ASSERT_TRUE(module->stop());
    EXPECT_TRUE(env.logged(Level::INFO, "Stopped TimeServiceSomeIPModuleImpl"));
    ASSERT_TRUE(module->reinitialize());
    ASSERT_TRUE(module->start());
    ASSERT_TRUE(consumer.wait_available());
    auto value = consumer.call(kGetTimes, {});
    ASSERT_TRUE(value);
    // The two published times survive the suspend.
    EXPECT_EQ(decode_sample<dt::DT_times_struct>(value->payload).size(), 2u);
    // The module names SOMEIP as its source, the same value FakeCore records on sets.
    EXPECT_EQ(module->getInputInterfaceType(), InputInterfaceType::SOMEIP);
}

TEST(TimeModuleSetUp, RequiresTheCoreAndTheStateManager) {
    ClientEnvironment env;
    auto module = std::make_shared<TimeServiceSomeIPModuleImpl>();
    module->setLogger(env.logger);
    // initialize fails while the core or the state manager is missing and succeeds once both are
    // set. shutdown works without a preceding start.
    EXPECT_FALSE(module->initialize());
    auto core = std::make_shared<FakeCore>();
    module->setTimeInInterface(core);
    EXPECT_FALSE(module->initialize());
    module->setStateManager(std::make_shared<InMemoryStateManager>());
    EXPECT_TRUE(module->initialize());
    EXPECT_TRUE(module->shutdown());
}

}  // namespace
}  // namespace hora::test
