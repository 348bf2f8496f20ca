// The data distribution proxy on the in-process runtime against a test
// provider: discovery, the field `dataValuesHash` and `getDiagnosticDataValues`.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "ac/com/runtime/Component_singleton.h"
#include "ac/com/runtime/testing.h"
#include "ac/com/runtime/testing_sync.h"
#include "ara/log/testing.h"
#include "krg/services/diagnosticdatadistribution/proxy/DiagnosticDataDistributionProxy.h"
#include "test_bytes.h"

namespace {

using ac::com::cpp_binding::Event_cache_update_policy;
using ac::com::runtime::testing::eventually;
using ara::log::LogLevel;
using ara::log::testing::LogCapture;
using ara::log::testing::ScopedThreshold;
using hora_test::bytes;
using hora_test::hex;
namespace ddd = krg::services::diagnosticdatadistribution;
using Proxy = ddd::proxy::DiagnosticDataDistributionProxy;
using Provider = ac::com::runtime::testing::Test_provider;
using Bytes = std::vector<std::uint8_t>;

// The provider, every proxy handle and the expected trace records all use this name, so a mismatch
// would leave proxies unconnected and record checks failing.
const char* const kService = "krg::services::diagnosticdatadistribution::DiagnosticDataDistribution";
// Identity fragment carried by the event and method records for instance "1"; the find-service
// records spell the service key and instance differently, so they build their own text.
const std::string kIds = std::string(R"("2_service_id":{"1_id":"Service_id","string":")") + kService +
                         R"("},"3_instance_id":{"1_id":"Instance_id","2_string":"1"})";

/// A notification of one element with all three members.
Bytes hash_notification(std::uint32_t type, std::uint64_t hash) {
    // The fixed prefix is followed by the type as four bytes, a second fixed run, then the hash as
    // eight bytes, each written most significant byte first.
    Bytes out = bytes("0000001A 00000016 2001");
    for (int i = 3; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(type >> (8 * i)));
    for (std::uint8_t b : bytes("2002 00000000 3003")) out.push_back(b);
    // Shifts run from 56 down to 0; for hash 1000 the last eight bytes are 00 00 00 00 00 00 03
    // E8.
    for (int i = 7; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(hash >> (8 * i)));
    return out;
}

// Each test gets a fresh runtime and provider; runtime is declared first, so it is built before
// the provider and destroyed after it.
class Ddd_test : public ::testing::Test {
protected:
    Ddd_test()
        : runtime(std::make_unique<ac::com::runtime::Component_singleton>(false, "")), provider(kService, "1") {}

    // Builds the handle straight from the service name and instance "1" instead of finding it, so
    // the proxy targets the fixture's provider without a search.
    std::unique_ptr<Proxy> make_proxy() {
        return std::make_unique<Proxy>(Proxy::Handle_type(eb::com::runtime::Service_handle(kService, "1")));
    }
    auto& notifier(Proxy& p) { return p.dataValuesHash.notifier(); }
    /// Sends the notifications and waits until the shared event holds them.
    void send(Proxy& p, const std::vector<Bytes>& payloads) {
        // The index is read before notifying so the wait counts only this batch; a failed ASSERT
        // here returns from send alone and leaves a recorded failure for the caller.
        const auto end_before = notifier(p).event().m_end_sample_index.load();
        for (const Bytes& payload : payloads) ASSERT_TRUE(provider.notify(0, payload));
        ASSERT_TRUE(eventually([&] {
            // Waits for an exact advance: from an index of 5, two payloads must bring it to 7.
            return notifier(p).event().m_end_sample_index.load() == end_before + static_cast<long>(payloads.size());
        }));
    }

    std::unique_ptr<ac::com::runtime::Component_singleton> runtime;
    Provider provider;
};

TEST_F(Ddd_test, SearchReportsTheInstanceAndStopsWithItsTraces) {
    ScopedThreshold info(LogLevel::kInfo);
    LogCapture capture;
    // The search callback appends to reports while the test body reads it, so both sides take this
    // mutex.
    std::mutex mutex;
    std::vector<std::size_t> reports;
    auto search = Proxy::StartFindService(
        [&](std::vector<Proxy::Handle_type> handles) {
            std::lock_guard<std::mutex> lock(mutex);
            reports.push_back(handles.size());
        },
        eb::com::runtime::Instance_id::Any, ac::com::cpp_binding::logger());
    // Checked with contains rather than waitFor, so the start record must already be logged when
    // StartFindService returns; its data field holds the search id.
    EXPECT_TRUE(capture.contains(std::string(R"({"1_incident":{"1_id":"Find_service_start","2_service_id":{"1_id":"Service_id","2_char const*":")") +
                                 kService + R"("},"3_instance_id":{"1_id":"Instance_id","2_string":"*"}},"2_data":{"1_string":")" +
                                 std::to_string(search.id) + R"("}})"));
    provider.offer();
    ASSERT_TRUE(eventually([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return !reports.empty() && reports.back() == 1;
    }));
    // The record names the searched instance; the handle the found one.
    EXPECT_TRUE(capture.waitFor(std::string(R"({"1_incident":{"1_id":"Find_service_result","2_service_id":{"1_id":"Service_id","string":")") +
                                kService + R"("},"3_instance_id":{"1_id":"Instance_id","2_string":"*"}},)" +
                                R"("2_data":{"1_vector":[{"1_id":"Service_handle",)" + kIds + "}]}}"));

    Proxy::StopFindService(std::move(search));
    EXPECT_TRUE(capture.contains(std::string(R"({"1_incident":{"1_id":"Find_service_stop","2_service_id":{"1_id":"Service_id","2_char const*":")") +
                                 kService + R"("}}})"));
    // Count of reports at the stop; the final check demands it unchanged.
    std::size_t seen;
    {
        std::lock_guard<std::mutex> lock(mutex);
        seen = reports.size();
    }
    // Withdrawing and offering again produces changes the stopped search would report if it still
    // ran.
    provider.stop_offer();
    provider.offer();
    // Nothing is reported after the stop; a second search sees the instance.
    ac::com::runtime::testing::Latch found;
    // This second search opens the latch only once it sees the instance, so the re-offer has gone
    // through discovery before the first search's count is compared.
    auto second = Proxy::StartFindService([&](std::vector<Proxy::Handle_type> h) { if (!h.empty()) found.open(); },
                                          eb::com::runtime::Instance_id::Any, ac::com::cpp_binding::logger());
    EXPECT_TRUE(found.wait());
    Proxy::StopFindService(std::move(second));
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(reports.size(), seen);
}

TEST_F(Ddd_test, NotificationReachesTheHandlerAndIsTraced) {
    // Debug threshold, so the update and receive-handler records checked below reach the capture.
    ScopedThreshold debug(LogLevel::kDebug);
    provider.offer();
    auto proxy = make_proxy();
    std::atomic<int> calls{0};
    // The handler counts calls and pulls the new sample into the cache; without update_cache the
    // cache stays empty and the wait below never succeeds.
    notifier(*proxy).set_receive_handler([&] {
        ++calls;
        notifier(*proxy).update_cache();
    });
    proxy->dataValuesHash.Subscribe(Event_cache_update_policy::replace, 1);
    // Notifying only once the state reads subscribed, so the notification below goes to a
    // subscribed proxy.
    ASSERT_TRUE(eventually([&] { return proxy->dataValuesHash.GetSubscriptionState() ==
                                        ac::com::cpp_binding::Subscription_state::subscribed; }));
    LogCapture capture;
    // dataId absent: traced as null.
    ASSERT_TRUE(provider.notify(0, bytes("00000014 00000010 2001 00000000 3003 0000000000000007")));
    ASSERT_TRUE(eventually([&] { return calls.load() == 1 && notifier(*proxy).cache().size() == 1; }));
    const auto& sample = *notifier(*proxy).cache().front();
    ASSERT_EQ(sample.size(), 1u);
    EXPECT_EQ(sample[0].dataType, 0u);
    EXPECT_FALSE(sample[0].dataId);
    EXPECT_EQ(sample[0].hashValue, 7u);
    EXPECT_TRUE(capture.contains(
        R"({"1_incident":{"1_id":"Event_update_rx",)" + kIds +
        R"(,"4_event_id":0},"2_data":{"1_vector":[{"1_1WireType":2,"1_2DataID":1,"1_3optional":0,"2_1WireType":2,)"
        R"("2_2DataID":2,"2_3optional":null,"3_1WireType":3,"3_2DataID":3,"3_3optional":7}]}})"));
    EXPECT_TRUE(capture.contains(R"({"1_incident":{"1_id":"Event_receive_handler",)" + kIds + R"(,"4_event_id":0}})"));

    // An undecodable notification changes nothing and calls no handler.
    const auto end = notifier(*proxy).event().m_end_sample_index.load();
    // Compared with the index taken just before, so equality below means the rejected payload took
    // no slot; the expected text is the deserializer's exception message.
    ASSERT_TRUE(provider.notify(0, bytes("0000000E 0000000A 3001 0000000000000001")));
    EXPECT_TRUE(capture.waitFor(R"({"1_incident":{"1_id":"Event_deserialize_exception",)" + kIds +
                                R"(,"4_event_id":0},"2_data":{"1_string":"Invalid source tag wire type"}})"));
    EXPECT_EQ(notifier(*proxy).event().m_end_sample_index.load(), end);
    EXPECT_EQ(calls.load(), 1);
}

// Sizes 0 and 101 throw Invalid_argument_exception while 100 is accepted.
TEST_F(Ddd_test, SubscribeAcceptsCacheSizesOneToHundred) {
    provider.offer();
    auto proxy = make_proxy();
    for (std::size_t size : {std::size_t{0}, std::size_t{101}}) {
        EXPECT_THROW(proxy->dataValuesHash.Subscribe(Event_cache_update_policy::replace, size),
                     ac::com::Invalid_argument_exception);
    }
    // With no accepted subscription and nothing received, update_cache reports no new samples.
    EXPECT_FALSE(notifier(*proxy).update_cache());
    EXPECT_NO_THROW(proxy->dataValuesHash.Subscribe(Event_cache_update_policy::replace, 100));
}

/// The hash values of the cached samples, oldest first.
std::vector<std::uint64_t> cached_hashes(Proxy& proxy) {
    std::vector<std::uint64_t> out;
    // Assumes each cached sample holds at least one element with a hash; at(0) throws
    // std::out_of_range on an empty sample.
    for (const auto& sample : proxy.dataValuesHash.notifier().cache()) out.push_back(*sample->at(0).hashValue);
    return out;
}

// Runs both policies with cache sizes 1, 3 and 100, sending batches of 2, 1 and 2 and checking the
// cache against a model after each update_cache.
TEST_F(Ddd_test, CacheKeepsNewestOrLastSamplesUpToItsSize) {
    provider.offer();
    const std::vector<int> takes = {2, 1, 2};
    for (auto policy : {Event_cache_update_policy::replace, Event_cache_update_policy::accumulate}) {
        for (std::size_t size : {std::size_t{1}, std::size_t{3}, std::size_t{100}}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(policy)) + " size " + std::to_string(size));
            auto proxy = make_proxy();
            proxy->dataValuesHash.Subscribe(policy, size);
            std::vector<std::uint64_t> model;
            // Gives each run its own hash range: 1000 per unit of size plus 100 per policy value.
            std::uint64_t next = 1000 * size + 100 * static_cast<int>(policy);
            for (int take : takes) {
                std::vector<Bytes> batch;
                std::vector<std::uint64_t> fresh;
                for (int i = 0; i < take; ++i) {
                    fresh.push_back(next);
                    batch.push_back(hash_notification(0, next++));
                }
                send(*proxy, batch);
                ASSERT_TRUE(notifier(*proxy).update_cache());
                // Only the last size entries of one batch can stay: with size 1 and a batch of
                // two, only the second hash remains.
                if (fresh.size() > size) fresh.erase(fresh.begin(), fresh.end() - static_cast<long>(size));
                // Replace keeps only this update's samples; accumulate appends and trims, so size
                // 3 with batches (a,b), (c), (d,e) gives [a,b], [a,b,c], [c,d,e]. A full batch
                // gives the same either way.
                if (policy == Event_cache_update_policy::replace || fresh.size() == size) {
                    model = fresh;
                } else {
                    model.insert(model.end(), fresh.begin(), fresh.end());
                    if (model.size() > size) model.erase(model.begin(), model.end() - static_cast<long>(size));
                }
                EXPECT_EQ(cached_hashes(*proxy), model);
            }
            // Nothing new: newest N empties the cache, last N keeps it.
            EXPECT_FALSE(notifier(*proxy).update_cache());
            EXPECT_EQ(cached_hashes(*proxy).size(), policy == Event_cache_update_policy::replace ? 0u : model.size());
        }
    }
}

// --- getDiagnosticDataValues -------------------------------------------------

const char* const kReply = "0000001D 00000000 00000B19 0000000000000063 00000000 00000001 AA 00000000";

TEST_F(Ddd_test, CallSendsTheRequestAndReturnsTheResult) {
    ScopedThreshold debug(LogLevel::kDebug);
    LogCapture capture;
    provider.offer();
    auto proxy = make_proxy();
    auto future = proxy->getDiagnosticDataValues(0, ddd::datatypes::DT_ListOfIds{{0x0B19}});
    // Blocks until the provider receives the call, giving the test the request to inspect and
    // answer.
    auto request = provider.wait_request();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->method_index, 1);
    EXPECT_EQ(hex(request->payload), hex(bytes("00000000 0000000C 00000008 0000000000000B19")));
    request->reply(0, bytes(kReply));
    const auto output = future.get();
    EXPECT_EQ(output.result.dataId, 0x0B19u);
    EXPECT_EQ(output.result.hashValue, 0x63u);
    EXPECT_EQ(output.result.dataValues, Bytes{0xAA});
    EXPECT_EQ(output.result.diagReturnType, ddd::datatypes::DT_diagReturnType::E_OK);
    // The request record shows the first argument and the id list, with 0x0B19 printed as 2841.
    EXPECT_TRUE(capture.contains(R"({"1_incident":{"1_id":"Method_call_request_tx",)" + kIds +
                                 R"(,"4_method_id":1},"2_data":{"1_uint32":0,"2_generated_type":{"1_vector":[2841]}}})"));
    // The response record prints the read fields in decimal: 2841 for the id, 99 for hash 0x63 and
    // 170 for byte 0xAA.
    EXPECT_TRUE(capture.contains(R"({"1_incident":{"1_id":"Method_call_response_rx",)" + kIds +
                                 R"(,"4_method_id":1,"5_error_code":0},"2_data":{"1_generated_type":{"1_uint32":0,)"
                                 R"("2_uint32":2841,"3_uint64":99,"4_uint32":0,"5_vector":[170],"6_enum":0}}})"));

    // A continuation attached to a ready future runs at once on this thread.
    auto second = proxy->getDiagnosticDataValues(0, ddd::datatypes::DT_ListOfIds{{0x0442}});
    auto again = provider.wait_request();
    ASSERT_TRUE(again);
    again->reply(0, bytes(kReply));
    // Bounded wait, so a lost reply fails the test instead of hanging it.
    ASSERT_TRUE(second.wait_for(std::chrono::seconds(5)) == std::future_status::ready);
    // Stays default-constructed, matching no thread, if the continuation never runs, so the check
    // below then fails.
    std::thread::id ran_on;
    second.then([&](eb::com::Future<Proxy::Output>&& done) {
        ran_on = std::this_thread::get_id();
        done.get();
    });
    EXPECT_EQ(ran_on, std::this_thread::get_id());
}

enum class Failure { transport, not_available };

TEST_F(Ddd_test, ErrorRepliesFailTheFuture) {
    // Reply code and payload to send, the expected exception, the error_code it should carry, and
    // a fragment of the expected trace record.
    struct Case {
        std::uint8_t code;
        const char* payload;
        Failure failure;
        int error_code;
        std::string record;
    };
    // Codes 129, 130 and 134 come back as transport exceptions with that code, 255 as service not
    // available, unknown code 7 as transport 138, and an unreadable code-0 reply also as 138.
    const Case cases[] = {
        {129, "", Failure::transport, 129, R"("1_id":"Method_call_request_err",)" + kIds +
                                               R"(,"4_method_id":1,"5_error_code":129},"2_data":{"1_string":"Exception: Transport exception"}})"},
        {130, "", Failure::transport, 130, R"("5_error_code":130})"},
        {134, "", Failure::transport, 134, R"("5_error_code":134})"},
        {255, "", Failure::not_available, 0, R"("5_error_code":255},"2_data":{"1_string":"Exception: Service not available exception"}})"},
        {7, "", Failure::transport, 138, R"("1_id":"Method_call_response_invalid_code",)" + kIds +
                                             R"(,"4_method_id":1,"5_error_code":7})"},
        {0, "00000004 00", Failure::transport, 138, R"("1_id":"Method_call_deserializer_exception",)"},
    };
    ScopedThreshold error(LogLevel::kError);
    provider.offer();
    auto proxy = make_proxy();
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.code));
        // A fresh capture per case, so each record check sees only that case's output.
        LogCapture capture;
        auto future = proxy->getDiagnosticDataValues(0, ddd::datatypes::DT_ListOfIds{{0x0442}});
        auto request = provider.wait_request();
        ASSERT_TRUE(request);
        request->reply(c.code, bytes(c.payload));
        // get must throw; if it returns, ADD_FAILURE marks the case, and any other exception type
        // leaves the test as an error.
        try {
            future.get();
            ADD_FAILURE() << "no failure";
        } catch (const ac::com::Transport_exception& e) {
            EXPECT_EQ(c.failure, Failure::transport);
            EXPECT_EQ(e.error_code(), c.error_code);
            EXPECT_STREQ(e.what(), "Transport exception");
        } catch (const ac::com::Service_not_available_exception& e) {
            EXPECT_EQ(c.failure, Failure::not_available);
            EXPECT_STREQ(e.what(), "Service not available exception");
        }
        EXPECT_TRUE(capture.contains(c.record)) << c.record;
    }
}

TEST_F(Ddd_test, CallWhileTheServiceIsGoneThrowsAtOnce) {
    provider.offer();
    auto proxy = make_proxy();
    provider.stop_offer();
    // Waits until the client port no longer reports the service available, so the call below takes
    // the unavailable path.
    ASSERT_TRUE(eventually([&] {
        return proxy->impl().client_port()->service_state() != ac::com::cpp_binding::proxy::Client_port::kAvailable;
    }));
    // The exception comes from the call itself, not from a returned future.
    EXPECT_THROW(proxy->getDiagnosticDataValues(0, ddd::datatypes::DT_ListOfIds{{1}}),
                 ac::com::Service_not_available_exception);
    EXPECT_EQ(provider.requests_received(), 0u);
}

}  // namespace
