// Change detection, callbacks and method status of the service-client bases.

#include <gtest/gtest.h>

#include <stdexcept>

#include "CoreTestHarness.h"

namespace hora::test {
namespace {

// The two samples differ in type and in other fields, so no list holding one of them equals a list
// holding only the other.
TimemasterSynch_Time sampleA() { return timeSample(TimeType::UTC, 0, 2024, 5, 1, 10, 0, 0); }
TimemasterSynch_Time sampleB() { return timeSample(TimeType::CustomerTime, 3, 2024, 5, 1, 12, 0, 0); }

// Keeps every list pointer the time callback received, in order, so tests can count calls and
// inspect the lists.
struct Recorded {
    std::vector<std::shared_ptr<std::vector<TimemasterSynch_Time>>> calls;
};

class TimemasterBaseTest : public ::testing::Test {
protected:
    // The callbacks are set before initialize; the time callback is registered after it and before
    // start, which according to the registration test does not call it at once, so recorded starts
    // empty.
    void SetUp() override {
        client.setImplausibleCallback([this](const zd::TransactionId& id, const zd::ServiceImplausibleEvent& event) {
            implausible.emplace_back(id.value, event.status);
        });
        client.setErrorCallback([this](const zd::TransactionId&, const zd::ServiceErrorEvent& event) {
            errors.push_back(event);
        });
        client.initialize();
        client.registerTimeCallback([this](auto list) { recorded.calls.push_back(list); });
    }

    // The result tells whether the client took the list as a change and passed it on to the
    // receiver.
    bool update(std::vector<TimemasterSynch_Time> list) { return client.updateTime(list); }

    FakeTimemasterSynch client;
    Recorded recorded;
    std::vector<std::pair<uint32_t, zd::ServiceImplausibleStatus>> implausible;
    std::vector<zd::ServiceErrorEvent> errors;
};

TEST_F(TimemasterBaseTest, ChangeRuleComparesListsAsMultisets) {
    TimemasterSynch_Time absentSecond = sampleA();
    absentSecond.second.reset();
    struct Case {
        const char* name;
        std::vector<TimemasterSynch_Time> before;
        std::vector<TimemasterSynch_Time> after;
        bool changed;
    };
    // Lists are equal when they hold the same elements the same number of times: the multiplicity
    // case has length 3 on both sides yet A once against A twice, and an unset second field does
    // not equal the sample's set value.
    const std::vector<Case> cases = {
        {"same list", {sampleA(), sampleB()}, {sampleA(), sampleB()}, false},
        {"opposite order", {sampleA(), sampleB()}, {sampleB(), sampleA()}, false},
        {"same length, other multiplicities", {sampleA(), sampleB(), sampleB()}, {sampleA(), sampleA(), sampleB()}, true},
        {"other length", {sampleA()}, {sampleA(), sampleA()}, true},
        {"absent member against 0", {sampleA()}, {absentSecond}, true},
        {"two empty lists", {}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Forgetting the stored list makes every "before" list a change, so an unchanged "after"
        // leaves one call and a changed one makes two.
        client.resetDataValues();
        recorded.calls.clear();
        EXPECT_TRUE(update(c.before));
        EXPECT_EQ(c.changed, update(c.after));
        ASSERT_EQ(c.changed ? 2u : 1u, recorded.calls.size());
        // The last call carries the new list, not the stored one.
        EXPECT_EQ(c.after.size(), recorded.calls.back()->size());
    }
}

// With nothing stored, even an empty list is a change; after resetDataValues the getter returns
// null and the same list is new again, giving three calls.
TEST_F(TimemasterBaseTest, FirstEmptyListIsAChangeAndResetForgetsTheList) {
    EXPECT_TRUE(update({}));
    ASSERT_EQ(1u, recorded.calls.size());
    EXPECT_TRUE(recorded.calls[0]->empty());
    EXPECT_TRUE(update({sampleA()}));
    client.resetDataValues();
    EXPECT_EQ(nullptr, client.getCurrentTime());
    EXPECT_TRUE(update({sampleA()}));
    EXPECT_EQ(3u, recorded.calls.size());
}

// Clearing the receiver's list and growing the getter's list both leave the stored list at one
// element.
TEST_F(TimemasterBaseTest, ReceiversGetCopiesOfTheirOwn) {
    update({sampleA()});
    recorded.calls[0]->clear();
    auto current = client.getCurrentTime();
    ASSERT_EQ(1u, current->size());
    current->push_back(sampleB());
    EXPECT_EQ(1u, client.getCurrentTime()->size());
}

TEST_F(TimemasterBaseTest, RegistrationCallsAtOnceOnlyOnARunningOrStoppedClient) {
    int calls = 0;
    // Starts non-null, so the null check below shows that the time callback itself ran and was
    // handed the empty pointer.
    std::shared_ptr<std::vector<TimemasterSynch_Time>> received = std::make_shared<std::vector<TimemasterSynch_Time>>();
    client.registerStandbytimeCallback([&](auto) { ++calls; });
    EXPECT_EQ(0, calls);  // initialized
    client.start();
    client.registerTimeCallback([&](auto list) {
        ++calls;
        received = list;
    });
    EXPECT_EQ(1, calls);
    EXPECT_EQ(nullptr, received);  // nothing received yet: an empty pointer
}

// When the receiver throws, updateTime lets the exception through and keeps sampleA; because
// sampleB was never stored, sending it again still counts as a change.
TEST_F(TimemasterBaseTest, ThrowingCallbackLeavesTheListUnaccepted) {
    update({sampleA()});
    client.registerTimeCallback([](auto) { throw std::logic_error("Too many open requests."); });
    EXPECT_THROW(update({sampleB()}), std::logic_error);
    ASSERT_EQ(1u, client.getCurrentTime()->size());
    EXPECT_EQ(sampleA(), client.getCurrentTime()->at(0));
    client.registerTimeCallback([this](auto list) { recorded.calls.push_back(list); });
    EXPECT_TRUE(update({sampleB()}));  // the same list again reaches the receiver
}

TEST_F(TimemasterBaseTest, ErrorAndImplausibleEventsFollowTheirRules) {
    using E = zd::ServiceErrorStatus;
    using I = zd::ServiceImplausibleStatus;
    const auto set = ServiceClientTimemasterSynch::METHOD_ID__CUSTOMERTIMEOFFSET_SET;
    // Each ERROR report makes an event even with the same status, while three NO_ERROR reports add
    // only one, so only the change away from an error is reported.
    for (int i = 0; i < 3; ++i) client.updateErrorStatus(7, E::ERROR, set, false);
    EXPECT_EQ(3u, errors.size());
    for (int i = 0; i < 3; ++i) client.updateErrorStatus(7, E::NO_ERROR, set, false);
    EXPECT_EQ(4u, errors.size());

    const auto time = ServiceClientTimemasterSynch::METHOD_ID__TIME;
    // A repeated IMPLAUSIBLE is dropped unless the last argument forces it; the forced one keeps
    // transaction id 9.
    client.updateImplausibleStatus(9, I::IMPLAUSIBLE, time, false);
    client.updateImplausibleStatus(9, I::IMPLAUSIBLE, time, false);
    EXPECT_EQ(1u, implausible.size());
    client.updateImplausibleStatus(9, I::IMPLAUSIBLE, time, true);
    ASSERT_EQ(2u, implausible.size());
    EXPECT_EQ(9u, implausible[1].first);

    // Unknown methods share index 0 but the event keeps the given identifier.
    client.updateErrorStatus(1, E::ERROR, 99, false);
    EXPECT_EQ(99, errors.back().methodId);
    // The error status of the unknown method ID reads ERROR after the report for method 99,
    // although the event kept 99 as its method.
    EXPECT_EQ(E::ERROR, client.getErrorStatus(ServiceClientTimemasterSynch::METHOD_ID__UNKNOWN));

    // A reset is silent; the next report counts as a change again.
    client.resetDataStates();
    EXPECT_EQ(I::NO_INFORMATION, client.getImplausibleStatus(time));
    client.updateImplausibleStatus(9, I::IMPLAUSIBLE, time, false);
    EXPECT_EQ(3u, implausible.size());
}

// This client takes no transaction id: every event carries INVALID_ID, an unforced repeat of ERROR
// is dropped, the forced one passes and the new implausible report counts, three events in all.
TEST(Rtd2BaseTest, StatusReportsCarryNoTransactionAndRepeatOnlyWhenForced) {
    FakeRtd2 client;
    std::vector<uint32_t> ids;
    client.setErrorCallback([&](const zd::TransactionId& id, const zd::ServiceErrorEvent&) { ids.push_back(id.value); });
    client.setImplausibleCallback(
        [&](const zd::TransactionId& id, const zd::ServiceImplausibleEvent&) { ids.push_back(id.value); });
    const auto method = ServiceClientRtd2::METHOD_ID__TIMEZONEINFORMATION;
    client.updateErrorStatus(zd::ServiceErrorStatus::ERROR, method, false);
    client.updateErrorStatus(zd::ServiceErrorStatus::ERROR, method, false);
    EXPECT_EQ(1u, ids.size());
    client.updateErrorStatus(zd::ServiceErrorStatus::ERROR, method, true);
    client.updateImplausibleStatus(zd::ServiceImplausibleStatus::IMPLAUSIBLE, method, false);
    EXPECT_EQ((std::vector<uint32_t>{zd::TransactionId::INVALID_ID, zd::TransactionId::INVALID_ID,
                                     zd::TransactionId::INVALID_ID}),
              ids);
    EXPECT_EQ(0x6122, client.getServiceId());
}

// No change detection here: the same certificate twice reaches the callback twice, and registering
// on a started client hands the current certificate to the earlier callback and the new one, a
// first then b.
TEST(TypeIdAccessBaseTest, EveryUpdateReachesEveryCallback) {
    FakeTypeIdAccess client;
    client.initialize();
    std::vector<std::string> calls;
    client.registerCertificateCallback([&](auto bytes) { calls.push_back("a" + std::to_string(bytes->size())); });
    EXPECT_TRUE(calls.empty());
    const std::vector<unsigned char> certificate{1, 2, 3};
    client.updateCertificate(certificate);
    client.updateCertificate(certificate);
    EXPECT_EQ((std::vector<std::string>{"a3", "a3"}), calls);
    client.start();
    client.registerCertificateCallback([&](auto bytes) { calls.push_back("b" + std::to_string(bytes->size())); });
    EXPECT_EQ((std::vector<std::string>{"a3", "a3", "a3", "b3"}), calls);
    EXPECT_EQ(certificate, *client.getCurrentCertificate());
    EXPECT_EQ(0, client.getServiceId());
}

}  // namespace
}  // namespace hora::test
