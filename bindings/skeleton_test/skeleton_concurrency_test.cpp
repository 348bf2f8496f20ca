// Requests of the Time skeleton running at the same time, and teardown while
// requests run.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "skeleton_test_support.h"

namespace skeltest {
namespace {

using krg::services::time::datatypes::DT_times_struct;

TEST_F(Skeleton_test, SetsRunInParallelInModeOne) {
    constexpr int kParallel = 3;
    offer();
    std::mutex mutex;
    std::condition_variable all_in;
    int entered = 0;
    std::atomic<int> saw_all{0};
    skeleton->times.register_set_handler([&](const Times& v) {
        std::unique_lock<std::mutex> lock(mutex);
        ++entered;
        all_in.notify_all();
        // Only requests that run at the same time can all get past here.
        if (all_in.wait_for(lock, kWait, [&] { return entered == kParallel; })) ++saw_all;
        // A ready future holding the requested value accepts each Set as sent, so every answer has
        // code 0.
        return eb::com::make_ready_future(v);
    });
    std::vector<std::future<Answer>> answers;
    // The calls go out asynchronously so all three are open together. A blocking call would wait
    // on the first handler, which itself waits for the other two.
    for (int i = 0; i < kParallel; ++i) answers.push_back(call_async(kSetTimes, encode(times_of(i))));
    for (auto& answer : answers) {
        // Twice kWait leaves room for a handler that used its whole kWait before it answered.
        ASSERT_EQ(answer.wait_for(kWait * 2), std::future_status::ready);
        EXPECT_EQ(answer.get().code, 0);
    }
    EXPECT_EQ(saw_all.load(), kParallel);
}

// A writer thread stores 200 values while 40 Gets and Sets run against it. Every answer must still
// decode as exactly one record, whichever store it raced with.
TEST_F(Skeleton_test, GetsAndStoresFromManyThreadsSeeWholeValues) {
    offer({}, times_of(0));
    constexpr int kStores = 200;
    std::thread writer([&] {
        for (int i = 1; i <= kStores; ++i) skeleton->times.update(times_of(static_cast<std::uint64_t>(i)));
    });
    std::vector<std::future<Answer>> answers;
    for (int i = 0; i < 40; ++i) {
        // Even i sends a Get, whose payload is ignored. Odd i sends a Set of times_of(1000 + i);
        // for example, i = 3 sets times_of(1003). Both kinds answer with a value.
        answers.push_back(call_async(i % 2 == 0 ? kGetTimes : kSetTimes, encode(times_of(1000 + i))));
    }
    writer.join();
    for (auto& answer : answers) {
        ASSERT_EQ(answer.wait_for(kWait), std::future_status::ready);
        Answer got = answer.get();
        EXPECT_EQ(got.code, 0);
        auto value = decode<DT_times_struct>(got.payload);
        ASSERT_EQ(value.size(), 1u);
        // The same date is expected from every stored or set value. So this shows only that each
        // answer is one complete record, not which store it came from.
        EXPECT_EQ(value[0].date, std::string("2026-12-14"));
    }
}

// Each teardown test runs once per value, through the Both instantiation below. One case stops the
// offer; the other destroys the skeleton.
enum class Teardown { stop_offer, destroy };

class Skeleton_teardown : public Skeleton_test, public ::testing::WithParamInterface<Teardown> {};

TEST_P(Skeleton_teardown, WaitsForTheRunningRequest) {
    offer({}, times_of(1));
    Latch entered;
    Latch release;
    std::atomic<bool> handler_done{false};
    // The handler signals that it has entered, then blocks until the test releases it. A teardown
    // that did not wait for it would return with handler_done still false.
    skeleton->times.register_set_handler([&](const Times& v) {
        entered.open();
        release.wait();
        handler_done = true;
        return eb::com::make_ready_future(v);
    });
    auto answer = call_async(kSetTimes, encode(times_of(2)));
    // Teardown must begin only once the request is inside the handler.
    ASSERT_TRUE(entered.wait());

    std::atomic<bool> done_when_returned{false};
    std::thread teardown([&] {
        if (GetParam() == Teardown::stop_offer) {
            skeleton->stop_offer_service();
        } else {
            skeleton.reset();
        }
        // This is read as soon as teardown returns, so it is true only if stopping or destroying
        // waited for the handler.
        done_when_returned = handler_done.load();
    });
    // The offer ends first; only then may the handler finish.
    ASSERT_TRUE(eventually([&] { return !service_offered(); }));
    // The handler is released only after the offer has ended, which keeps a teardown that returned
    // early detectable.
    release.open();
    teardown.join();
    EXPECT_TRUE(done_when_returned.load()) << "teardown returned while a request was running";
    // The runtime answered the open call when the offer stopped.
    ASSERT_EQ(answer.wait_for(kWait), std::future_status::ready);
    EXPECT_EQ(answer.get().code, 0xFF);
}

// Here the handler returns an unready future, so the request stays open after the handler returns.
// Teardown must wait for the promise as well.
TEST_P(Skeleton_teardown, WaitsForAPendingAnswer) {
    offer({}, times_of(1));
    std::mutex mutex;
    // The mutex guards this because the handler runs on a request thread while the test thread
    // polls it and completes it.
    std::unique_ptr<eb::com::Promise<Times>> pending;
    skeleton->times.register_set_handler([&](const Times&) {
        std::lock_guard<std::mutex> lock(mutex);
        pending = std::make_unique<eb::com::Promise<Times>>();
        return pending->get_future();
    });
    auto answer = call_async(kSetTimes, encode(times_of(2)));
    ASSERT_TRUE(eventually([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return pending != nullptr;
    }));

    std::atomic<bool> returned{false};
    std::atomic<bool> completed{false};
    std::atomic<bool> completed_when_returned{false};
    std::thread teardown([&] {
        if (GetParam() == Teardown::stop_offer) {
            skeleton->stop_offer_service();
        } else {
            skeleton.reset();
        }
        completed_when_returned = completed.load();
        returned = true;
    });
    ASSERT_TRUE(eventually([&] { return !service_offered(); }));
    // The offer has ended, yet teardown must still be blocked on the open answer.
    EXPECT_FALSE(returned.load());
    {
        std::lock_guard<std::mutex> lock(mutex);
        // This is set before set_value, so a teardown that returns only after the answer completes
        // reads true.
        completed = true;
        pending->set_value(times_of(3));  // stores, notifies and answers: the skeleton must still exist
    }
    teardown.join();
    EXPECT_TRUE(completed_when_returned.load());
    // Only the existence of an answer is checked, not its code.
    ASSERT_EQ(answer.wait_for(kWait), std::future_status::ready);
}

// Raw modes 0, 1 and 2 report themselves; 7 reports 0. A mode-0 processor refuses post and runs
// nothing. The other modes queue the task, and wait() lets it run exactly once.
TEST(Method_processors, FollowTheProcessingMode) {
    using ac::com::cpp_binding::Method_call_processing_mode;
    ac::com::static_thread_pool pool(2);
    // Each pair is a requested raw mode and the processing_mode that is expected back.
    const std::pair<std::uint8_t, std::uint8_t> cases[] = {{0, 0}, {1, 1}, {2, 2}, {7, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.first));
        auto processor = ac::com::cpp_binding::skeleton::make_method_processor(
            static_cast<Method_call_processing_mode>(c.first), pool);
        EXPECT_EQ(processor->processing_mode(), c.second);
        std::atomic<int> ran{0};
        const bool queued = processor->post([&] { ++ran; });
        processor->wait();
        EXPECT_EQ(queued, c.second != 0);
        EXPECT_EQ(ran.load(), c.second != 0 ? 1 : 0);
    }
    // Each processor went out of scope inside its loop pass, so the pool is stopped last.
    pool.stop();
}

// The handler counts how many calls are inside it at once. Under event_single_thread the peak
// across 8 async Sets must stay 1.
TEST_F(Skeleton_test, SequentialModeRunsOneRequestAtATime) {
    skeleton = std::make_unique<TimeSkeleton>(eb::com::runtime::Instance_id(kInstance),
                                              ac::com::cpp_binding::Method_call_processing_mode::event_single_thread);
    // The skeleton is built here instead of by make_skeleton so the mode can be chosen. prepare()
    // then stores values, and the handler is registered before the offer.
    prepare();
    std::atomic<int> inside{0};
    std::atomic<int> most{0};
    skeleton->times.register_set_handler([&](const Times& v) {
        const int now = ++inside;
        int seen = most.load();
        // This is a lock-free maximum: it raises most to now unless another call already raised it
        // as high. A failed compare_exchange_weak reloads seen.
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        // The yield widens the window in which an overlapping call would push inside to 2.
        std::this_thread::yield();
        --inside;
        return eb::com::make_ready_future(v);
    });
    skeleton->offer_service();
    std::vector<std::future<Answer>> answers;
    for (int i = 0; i < 8; ++i) answers.push_back(call_async(kSetTimes, encode(times_of(i))));
    for (auto& answer : answers) {
        ASSERT_EQ(answer.wait_for(kWait), std::future_status::ready);
        EXPECT_EQ(answer.get().code, 0);
    }
    EXPECT_EQ(most.load(), 1);
    // Answered in arrival order: the last Set is the stored value.
    EXPECT_EQ(decode<DT_times_struct>(call(kGetTimes, {}).payload), times_of(7));
}

// Runs the three Skeleton_teardown tests with both teardown kinds.
INSTANTIATE_TEST_SUITE_P(Both, Skeleton_teardown, ::testing::Values(Teardown::stop_offer, Teardown::destroy));

// A request thread can take the dispatcher just before the owner stops and
// destroys the skeleton, and then drop the last reference after the port is
// gone. Under AddressSanitizer a dispatcher that touched its port then fails.
TEST_P(Skeleton_teardown, DispatcherHeldPastItsPortLeavesThePortAlone) {
    namespace sk = ac::com::cpp_binding::skeleton;
    // The port and dispatcher are built directly, without a skeleton, so the test controls which
    // reference outlives the port.
    auto port = std::make_unique<sk::Pport>("held", eb::com::runtime::Instance_id("1"),
                                            ac::com::connector::Service_interface_description{});
    auto dispatcher = std::make_shared<sk::Method_dispatcher>(
        *port, sk::make_method_processor(
                   ac::com::cpp_binding::Method_call_processing_mode::event,
                   ac::com::runtime::Component_singleton::get_thread_pool_factory().get_thread_pool(1)));
    dispatcher->start();
    std::shared_ptr<sk::Method_dispatcher> held = dispatcher;  // as a request thread holds it
    // In the stop_offer case stop() runs twice, so a second stop must do no harm.
    if (GetParam() == Teardown::stop_offer) dispatcher->stop();
    held->stop();  // what the skeleton's teardown does in either case
    dispatcher.reset();
    port.reset();
    // The dispatcher is queried after its port is destroyed. Under AddressSanitizer, any use of
    // the port here or in the reset below fails the test.
    EXPECT_FALSE(held->started());
    held.reset();  // the last reference, after the port's end
}

}  // namespace
}  // namespace skeltest
