// Proxy method calls over the runtime: requests, return codes, futures,
// dropped and abandoned calls.

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "proxy_test_support.h"

using proxytest::eventually;
using proxytest::Latch;
using proxytest::RuntimeTest;
using fake::Numbers;
using Provider = ac::com::runtime::testing::Test_provider;

namespace {
// How a finished future ended, as classify sorts it.
enum class Outcome { value, transport, not_available, app_error };

struct Seen {
    Outcome outcome;
    // Transport error code; stays -1 for every other outcome.
    int code = -1;
};

// Calls get() and maps the value or the caught exception to an Outcome, also checking the what()
// texts of both runtime exceptions. Any other exception type leaves the test uncaught.
template <class T>
Seen classify(eb::com::Future<T>& f) {
    try {
        f.get();
        return {Outcome::value};
    } catch (const ac::com::Transport_exception& e) {
        EXPECT_STREQ(e.what(), "Transport exception");
        return {Outcome::transport, e.error_code()};
    } catch (const ac::com::Service_not_available_exception& e) {
        EXPECT_STREQ(e.what(), "Service not available exception");
        return {Outcome::not_available};
    } catch (const fake::App_error&) {
        return {Outcome::app_error};
    }
}
}  // namespace

class ComMethod : public RuntimeTest {
protected:
    // Offers instance "1" before creating the proxy for that handle, so every test starts with the
    // service available.
    ComMethod() : provider(fake::Service::kName, "1") {
        provider.offer();
        proxy = std::make_unique<fake::FakeProxy>(handle("1"));
    }
    Provider provider;
    std::unique_ptr<fake::FakeProxy> proxy;
};

TEST_F(ComMethod, SetterSendsTheValueAndReturnsTheReply) {
    ara::log::testing::ScopedThreshold threshold(ara::log::LogLevel::kDebug);
    ara::log::testing::LogCapture capture;
    // The setter must send method 0 with the encoded argument; the reply {5, 7} must come back
    // through the future, and debug traces must record both the request and the decoded reply.
    auto future = proxy->limit.Set({5, 6});
    auto request = provider.wait_request();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->method_index, 0);
    EXPECT_EQ(request->payload, fake::encode({5, 6}));
    request->reply(0, fake::encode({5, 7}));
    EXPECT_EQ(future.get(), (Numbers{5, 7}));
    EXPECT_TRUE(capture.contains(R"("1_id":"Method_call_request_tx")"));
    EXPECT_TRUE(capture.contains(R"("4_method_id":0,"5_error_code":0},"2_data":{"1_vector":[5,7]}})"));
}

TEST_F(ComMethod, ReturnCodesMapToResults) {
    ara::log::testing::ScopedThreshold threshold(ara::log::LogLevel::kInfo);
    ara::log::testing::LogCapture capture;
    struct Case {
        std::uint8_t code;
        std::vector<std::uint8_t> payload;
        Outcome outcome;
        int error_code;
        const char* record;
    };
    // Each case gives the provider's code and payload, the expected Outcome, the transport error
    // code and the record expected exactly once. Code 0 with count 2 but one byte fails decoding
    // and becomes 0x8A; 0x81, 0x82 and 0x86 pass through; 0xFF means not available; 0x01, 0x80,
    // 0x8A and 7 (a setter has no app errors) become 0x8A.
    const Case cases[] = {
        {0x00, fake::encode({1}), Outcome::value, -1, nullptr},
        {0x00, {0x00, 0x00, 0x00, 0x02, 0x01}, Outcome::transport, 0x8A, "\"Method_call_deserializer_exception\""},
        {0x81, {}, Outcome::transport, 0x81, "\"Method_call_request_err\""},
        {0x82, {}, Outcome::transport, 0x82, "\"Method_call_request_err\""},
        {0x86, {}, Outcome::transport, 0x86, "\"Method_call_request_err\""},
        {0xFF, {}, Outcome::not_available, -1, "\"Method_call_request_err\""},
        {0x01, {}, Outcome::transport, 0x8A, "\"Method_call_response_invalid_code\""},
        {0x80, {}, Outcome::transport, 0x8A, "\"Method_call_response_invalid_code\""},
        {0x8A, {}, Outcome::transport, 0x8A, "\"Method_call_response_invalid_code\""},
        {0x07, {1, 2}, Outcome::transport, 0x8A, "\"Method_call_response_invalid_code\""},  // no app errors on a setter
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.code));
        // Cleared each round so that count() sees only this call's records.
        capture.clear();
        // The handler holds c by reference; classify waits for the reply before the loop moves on.
        provider.set_method_handler(0, [&c](const std::vector<std::uint8_t>&) { return std::make_pair(c.code, c.payload); });
        auto f = proxy->limit.Set({1});
        Seen seen = classify(f);
        EXPECT_EQ(seen.outcome, c.outcome);
        EXPECT_EQ(seen.code, c.error_code);
        if (c.record) {
            // Waits for the record rather than checking at once, then requires exactly one copy.
            ASSERT_TRUE(capture.waitFor(c.record));
            EXPECT_EQ(capture.count(c.record), 1u);
        }
    }
}

TEST_F(ComMethod, PlainMethodSendsUntaggedArgumentAndMapsApplicationErrors) {
    ara::log::testing::ScopedThreshold threshold(ara::log::LogLevel::kDebug);
    ara::log::testing::LogCapture capture;
    std::vector<std::uint8_t> sent;
    // Keeps the raw request bytes and answers with code 7, which Method_traits of Lookup must turn
    // into App_error.
    provider.set_method_handler(1, [&](const std::vector<std::uint8_t>& request) {
        sent = request;
        return std::make_pair(std::uint8_t{7}, std::vector<std::uint8_t>{0xAA});
    });
    auto f = proxy->Lookup(std::uint16_t{12});
    EXPECT_EQ(classify(f).outcome, Outcome::app_error);
    // 12 is sent high byte first with no count: 00 0C.
    EXPECT_EQ(sent, (std::vector<std::uint8_t>{0x00, 0x0C}));
    EXPECT_TRUE(capture.contains(R"("2_data":{"1_uint16":12})"));
    EXPECT_TRUE(capture.contains(R"("2_data":{"1_string":"Exception: Fake::App_error::7"})"));
}

TEST_F(ComMethod, CallWhileNotAvailableThrowsAndSendsNothing) {
    ara::log::testing::ScopedThreshold threshold(ara::log::LogLevel::kVerbose);
    provider.stop_offer();
    // Waits until the client port's state is no longer 2, so the call below sees the stopped
    // offer.
    ASSERT_TRUE(eventually([&] { return proxy->impl().client_port()->service_state() != 2; }));
    // Capture starts only after the state change, so records from stopping the offer are not
    // counted.
    ara::log::testing::LogCapture capture;
    // The call must throw at once, log nothing even at verbose level and send no request.
    EXPECT_THROW(proxy->limit.Set({1}), ac::com::Service_not_available_exception);
    EXPECT_TRUE(capture.records().empty());
    EXPECT_EQ(provider.requests_received(), 0u);
}

TEST_F(ComMethod, OpenCallIsAnsweredNotAvailableWhenTheOfferStops) {
    auto f = proxy->limit.Set({1});
    auto request = provider.wait_request();  // kept, never answered
    ASSERT_TRUE(request);
    // The request is held but never answered; stopping the offer must then complete the open
    // future as not available.
    provider.stop_offer();
    EXPECT_EQ(classify(f).outcome, Outcome::not_available);
}

TEST_F(ComMethod, ContinuationRunsOnTheReplyThreadNeverInsideTheCall) {
    // The answer waits until the continuation is attached, so it is the reply
    // that runs it, however loaded the machine is.
    Latch attached;
    // Blocks until the latch opens, so the reply cannot arrive before then() has attached the
    // continuation.
    provider.set_method_handler(0, [&attached](const std::vector<std::uint8_t>& r) {
        EXPECT_TRUE(attached.wait());
        return std::make_pair(std::uint8_t{0}, r);
    });
    const auto caller = std::this_thread::get_id();
    std::promise<std::thread::id> ran_on;
    auto chained = proxy->limit.Set({3}).then([&](eb::com::Future<Numbers>&& ready) {
        ran_on.set_value(std::this_thread::get_id());
        return ready.get().at(0);
    });
    attached.open();
    EXPECT_EQ(chained.get(), 3u);
    // The continuation must have run on a thread other than the test's.
    EXPECT_NE(ran_on.get_future().get(), caller);
}

TEST_F(ComMethod, DroppedCallBreaksThePromiseAndRunsTheContinuationOnce) {
    std::atomic<int> calls{0};
    auto chained = proxy->limit.Set({1}).then([&](eb::com::Future<Numbers>&& ready) {
        ++calls;
        ready.get();
        return 0;
    });
    {
        // The request is destroyed without a reply, which must break the promise and pass
        // broken_promise through the continuation's ready.get().
        auto request = provider.wait_request();
        ASSERT_TRUE(request);
    }  // destroyed unanswered
    try {
        chained.get();
        ADD_FAILURE() << "no exception";
    } catch (const std::future_error& e) {
        EXPECT_EQ(e.code(), std::future_errc::broken_promise);
    }
    // The continuation runs exactly once even though its future failed.
    EXPECT_EQ(calls.load(), 1);
}

TEST_F(ComMethod, AbandonedCallIsTracedCancelledOnlyWhileOpen) {
    ara::log::testing::ScopedThreshold threshold(ara::log::LogLevel::kInfo);
    ara::log::testing::LogCapture capture;
    {
        // The provider keeps the request unanswered until the future is gone:
        // dropping it first would end the call (a broken promise) before the
        // future goes, and an ended call is not cancelled.
        std::optional<ac::com::runtime::testing::Request> request;
        {
            auto f = proxy->limit.Set({1});
            request = provider.wait_request();
            ASSERT_TRUE(request);
        }
    }
    // Exactly one cancelled record, for the future destroyed while its request was still open.
    EXPECT_EQ(capture.count("\"Method_call_request_cancelled\""), 1u);

    // The handler now echoes the request with code 0, so this call ends before its future goes and
    // must add no cancelled record.
    provider.set_method_handler(0, [](const std::vector<std::uint8_t>& r) { return std::make_pair(std::uint8_t{0}, r); });
    {
        auto f = proxy->limit.Set({1});
        f.get();
    }
    EXPECT_EQ(capture.count("\"Method_call_request_cancelled\""), 1u);
}

// A failure while storing a result must not throw a second exception out of
// the reply handler onto the runtime's reply thread.
TEST_F(ComMethod, SecondFailureInReplyHandlingStaysOffTheReplyThread) {
    ara::log::testing::ScopedThreshold threshold(ara::log::LogLevel::kInfo);
    ara::log::testing::LogCapture capture;
    auto f = proxy->limit.Set({1});
    {
        // Replaces the handler run when the result is stored, under the state's own mutex, so
        // storing the reply throws.
        std::lock_guard<std::mutex> lock(f.state()->mutex);
        f.state()->ready_handler = [] { throw std::runtime_error("ready handler failed"); };
    }
    auto request = provider.wait_request();
    ASSERT_TRUE(request);
    request->reply(0, fake::encode({4}));
    // The store failure must be logged, the value must still be readable, nothing may reach the
    // reply thread's exception record, and a deserializer exception record must appear.
    ASSERT_TRUE(capture.waitFor("Method reply could not be stored"));
    EXPECT_EQ(f.get(), (Numbers{4}));
    EXPECT_FALSE(capture.contains("Exception on runtime reply thread"));
    EXPECT_TRUE(capture.contains("\"Method_call_deserializer_exception\""));
}
