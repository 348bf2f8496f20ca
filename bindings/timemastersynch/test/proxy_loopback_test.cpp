// The generated proxies against providers on the in-process runtime: found,
// built, fields received and decoded, Set and method calls answered.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "ac/com/runtime/Component_singleton.h"
#include "ac/com/runtime/testing.h"
#include "ara/log/testing.h"
#include "krg/services/timemastersynch/proxy/TimemasterSynchProxy.h"
#include "krg/services/verifyauthentictime/proxy/VerifyAuthenticTimeProxy.h"
#include "lokk/interfaces/typeidaccess/proxy/TypeIdAccessProxy.h"
#include "proxy_test_support.h"

namespace tms = krg::services::timemastersynch;
namespace vat = krg::services::verifyauthentictime;
namespace tia = lokk::interfaces::typeidaccess;
using ac::com::cpp_binding::Event_cache_update_policy;
using ac::com::runtime::testing::Test_provider;
using proxytest::eventually;
using Bytes = std::vector<std::uint8_t>;

namespace {

using proxytest::decode;
using proxytest::encode;
using proxytest::find_and_build;

// As a fixture member, the runtime is built before and destroyed after every provider and proxy
// that a test body creates.
class ProxyLoopback : public ::testing::Test {
protected:
    ac::com::runtime::Component_singleton runtime{false, ""};
};

}  // namespace

TEST_F(ProxyLoopback, TimemasterSynchReceivesTimeAndAnswersCustomerOffsetSets) {
    // The info threshold lets the proxy's construction entry reach the capture that is checked
    // below.
    ara::log::testing::ScopedThreshold threshold(ara::log::LogLevel::kInfo);
    ara::log::testing::LogCapture capture;
    Test_provider master(tms::TimemasterSynch::service_name, "1");
    Bytes set_request;
    // Method 2 is customerTimeOffset's Set, as the next test shows. The handler keeps the raw
    // request and echoes it with code 0, so the Set's answer equals the value sent.
    master.set_method_handler(2, [&](const Bytes& request) {
        set_request = request;
        return std::make_pair(std::uint8_t{0}, request);  // the master confirms the value
    });
    master.offer();
    auto proxy = find_and_build<tms::TimemasterSynch, tms::proxy::TimemasterSynchProxy>();
    ASSERT_TRUE(proxy);
    EXPECT_TRUE(capture.contains(R"("1_id":"Service_proxy_constructed")"));

    // Atomic because the receive handler runs on a notifier thread while the test polls from its
    // own.
    std::atomic<int> received{0};
    std::vector<tms::datatypes::DT_time_struct> last;
    auto& notifier = proxy->time.notifier();
    // update_cache pulls in the new samples; with the replace policy the cache's last entry is the
    // newest sample vector.
    notifier.set_receive_handler([&] {
        if (notifier.update_cache()) last = *notifier.cache().back();
        ++received;
    });
    proxy->time.Subscribe(Event_cache_update_policy::replace, 1);
    // The test waits for the subscribed state before notifying, so the sample has a subscriber to
    // reach.
    ASSERT_TRUE(eventually([&] {
        return proxy->time.GetSubscriptionState() == ac::com::cpp_binding::Subscription_state::subscribed;
    }));

    tms::datatypes::DT_time_struct utc;
    utc.type = tms::datatypes::DT_TimemasterSynch_time_type{2};
    utc.year = 2026u;
    utc.second = 59u;
    // Event index 2 is time's, per the next test; only type, year and second were set.
    ASSERT_TRUE(master.notify(2, encode(std::vector<tms::datatypes::DT_time_struct>{utc})));
    ASSERT_TRUE(eventually([&] { return received.load() == 1; }));
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(last[0], utc);
    // month was never set, so it must come back absent, not defaulted.
    EXPECT_FALSE(last[0].month.has_value());

    tms::datatypes::DT_customerTimeOffset_struct offset;
    offset.elementId = 1u;
    offset.sequenceNr = 7u;
    offset.offsetSeconds = -60;
    auto answer = proxy->customerTimeOffset.Set({offset}).get();
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(answer[0], offset);
    // The request's last bytes are compared with this fixed tail, and the whole request must also
    // decode to the same offset.
    const Bytes tail{0x20, 0x02, 0xFF, 0xFF, 0xFF, 0xC4};
    ASSERT_GE(set_request.size(), tail.size());
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), set_request.end() - tail.size()));
    EXPECT_EQ(decode<tms::datatypes::DT_customerTimeOffset_struct>(set_request)[0], offset);
}

// The notified fields atRequest, standbytime and time must get event indexes 0 to 2. The Sets of
// atResponse, customerTimeOffset and nextDstChange must go out as methods 1 to 3, matching the {3,
// 6} description.
TEST_F(ProxyLoopback, TimemasterSynchRegistersItsThreeEventsAndSetsUseTheirIndexes) {
    Test_provider master(tms::TimemasterSynch::service_name, "1");
    master.offer();
    auto proxy = find_and_build<tms::TimemasterSynch, tms::proxy::TimemasterSynchProxy>();
    ASSERT_TRUE(proxy);
    EXPECT_EQ(proxy->atRequest.notifier().event_index(), 0);
    EXPECT_EQ(proxy->standbytime.notifier().event_index(), 1);
    EXPECT_EQ(proxy->time.notifier().event_index(), 2);
    EXPECT_EQ(proxy->impl().description().num_events, 3);
    EXPECT_EQ(proxy->impl().description().num_methods, 6);

    // All three Sets are sent before any reply; the loop answers the requests in arrival order,
    // which must be 1, 2, 3.
    auto f1 = proxy->atResponse.Set({});
    auto f2 = proxy->customerTimeOffset.Set({});
    auto f3 = proxy->nextDstChange.Set({});
    std::vector<std::uint16_t> methods;
    for (int i = 0; i < 3; ++i) {
        auto r = master.wait_request();
        ASSERT_TRUE(r);
        methods.push_back(r->method_index);
        EXPECT_EQ(r->payload, (Bytes{0, 0, 0, 0}));  // an empty array
        // An empty-array reply resolves each future with an empty vector.
        r->reply(0, {0, 0, 0, 0});
    }
    EXPECT_EQ(methods, (std::vector<std::uint16_t>{1, 2, 3}));
    EXPECT_TRUE(f1.get().empty());
    EXPECT_TRUE(f2.get().empty());
    EXPECT_TRUE(f3.get().empty());
}

// Method 0 is atRequest's Set, echoed back, and event 0 is atResponse's Notify.
TEST_F(ProxyLoopback, VerifyAuthenticTimeForwardsRequestsAndReceivesPackages) {
    Test_provider service(vat::VerifyAuthenticTime::service_name, "vat");
    service.set_method_handler(0, [](const Bytes& r) { return std::make_pair(std::uint8_t{0}, r); });
    service.offer();
    auto proxy = find_and_build<vat::VerifyAuthenticTime, vat::proxy::VerifyAuthenticTimeProxy>();
    ASSERT_TRUE(proxy);

    // The latch lets the test block until the receive handler has run instead of polling.
    proxytest::Latch got;
    auto& notifier = proxy->atResponse.notifier();
    notifier.set_receive_handler([&] {
        notifier.update_cache();
        got.open();
    });
    proxy->atResponse.Subscribe(Event_cache_update_policy::replace, 1);
    vat::datatypes::DT_atResponse_struct package;
    package.elementId = 1u;
    package.kapsPackage = std::vector<std::uint8_t>{'a', '.', 'b'};
    ASSERT_TRUE(eventually([&] {
        return proxy->atResponse.GetSubscriptionState() == ac::com::cpp_binding::Subscription_state::subscribed;
    }));
    ASSERT_TRUE(service.notify(0, encode(std::vector<vat::datatypes::DT_atResponse_struct>{package})));
    ASSERT_TRUE(got.wait());
    EXPECT_EQ(notifier.cache().back()->at(0), package);

    vat::datatypes::DT_atRequest_struct request;
    request.elementId = 1u;
    request.challenge = std::string("c");
    EXPECT_EQ(proxy->atRequest.Set({request}).get().at(0), request);
}

// Each row is one reply to GetCertificate. It can be code 0 with a payload, a code of one of the
// method's errors, or a code outside them.
TEST_F(ProxyLoopback, GetCertificateRepliesTable) {
    Test_provider keys(tia::TypeIdAccess::service_name, "keys");
    keys.offer();
    auto proxy = find_and_build<tia::TypeIdAccess, tia::proxy::TypeIdAccessProxy>();
    ASSERT_TRUE(proxy);
    struct Case {
        std::uint8_t code;
        Bytes payload;
        const char* expected;  // certificate bytes as text, or the exception text
    };
    // Code 0 payloads start with a 4-byte length. Length 0 gives an empty certificate. Length 2
    // gives "ok" with the trailing byte ignored. Length 9 with one byte left must fail as a
    // transport exception.
    const Case cases[] = {
        {0, {0, 0, 0, 0}, ""},
        {0, {0, 0, 0, 2, 'o', 'k', 0xEE}, "ok"},
        {0, {0, 0, 0, 9, 1}, "Transport exception"},
        {23, {}, "TypeIdAccess::LOKK_ERROR_BUSY::23"},
        {21, {1, 2, 3}, "TypeIdAccess::LOKK_ERROR_TYPEID_NOT_SUPPORTED::21"},
        {2, {}, "Transport exception"},
        {0xFF, {}, "Service not available exception"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.code));
        auto future = proxy->GetCertificate(std::uint16_t{12});
        auto request = keys.wait_request();
        ASSERT_TRUE(request);
        EXPECT_EQ(request->method_index, 0);
        // typeId 12 goes untagged as two bytes, high byte first.
        EXPECT_EQ(request->payload, (Bytes{0x00, 0x0C}));
        request->reply(c.code, c.payload);
        // A success compares the certificate text and a failure compares the exception text, so an
        // unexpected outcome shows as a text mismatch.
        try {
            auto output = future.get();
            EXPECT_EQ(std::string(output.certificate.begin(), output.certificate.end()), c.expected);
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), c.expected);
            // For code 23 the reference dynamic_cast throws unless the error is the concrete
            // LOKK_ERROR_BUSY.
            if (c.code == 23) {
                EXPECT_EQ(dynamic_cast<const tia::TypeIdAccess::LOKK_ERROR_BUSY&>(e).error(), 23);
            }
        }
    }
}
