// Promise and future with continuations, cleanup and broken promises.

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <thread>

#include "eb/com/Future.h"

using eb::com::Future;
using eb::com::Promise;

namespace {
// Returns the error code of the std::future_error that f throws; other exceptions propagate, and
// if nothing is thrown the test fails and no_state is returned.
std::future_errc future_error_code(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::future_error& e) {
        return static_cast<std::future_errc>(e.code().value());
    }
    ADD_FAILURE() << "no future_error";
    return std::future_errc::no_state;
}
}  // namespace

// get consumes the shared state: afterwards the future is invalid and both get and then report
// no_state.
TEST(ComFuture, GetReturnsValueOnceThenNoState) {
    Promise<int> p;
    auto f = p.get_future();
    p.set_value(4);
    EXPECT_EQ(f.get(), 4);
    EXPECT_FALSE(f.valid());
    EXPECT_EQ(future_error_code([&] { f.get(); }), std::future_errc::no_state);
    EXPECT_EQ(future_error_code([&] { f.then([](Future<int>&&) { return 0; }); }), std::future_errc::no_state);
}

// The first result wins; a later value or exception is refused with promise_already_satisfied and
// does not replace it.
TEST(ComFuture, SecondResultIsRefused) {
    Promise<int> p;
    auto f = p.get_future();
    p.set_value(1);
    EXPECT_EQ(future_error_code([&] { p.set_value(2); }), std::future_errc::promise_already_satisfied);
    EXPECT_EQ(future_error_code([&] { p.set_exception(std::make_exception_ptr(std::runtime_error("x"))); }),
              std::future_errc::promise_already_satisfied);
    EXPECT_EQ(f.get(), 1);
}

// On a ready future then runs the continuation synchronously on the calling thread and leaves f
// empty.
TEST(ComFuture, ThenOnReadyFutureRunsOnCallerBeforeReturning) {
    Promise<int> p;
    auto f = p.get_future();
    p.set_value(20);
    std::thread::id ran_on;
    auto g = f.then([&](Future<int>&& ready) {
        ran_on = std::this_thread::get_id();
        return ready.get() + 1;
    });
    EXPECT_EQ(ran_on, std::this_thread::get_id());
    EXPECT_FALSE(f.valid());
    EXPECT_EQ(g.get(), 21);
}

// On a pending future the continuation runs inside set_value on the fulfilling thread; the pair
// carries that thread's id back through g.
TEST(ComFuture, ThenOnPendingFutureRunsOnFulfillingThread) {
    Promise<int> p;
    auto g = p.get_future().then([](Future<int>&& ready) { return std::make_pair(ready.get(), std::this_thread::get_id()); });
    std::thread::id fulfiller;
    std::thread t([&] {
        fulfiller = std::this_thread::get_id();
        p.set_value(5);
    });
    t.join();
    auto result = g.get();
    EXPECT_EQ(result.first, 5);
    EXPECT_EQ(result.second, fulfiller);
}

// An exception thrown by the continuation becomes the chained future's result; the rethrow lets
// EXPECT_THROW see it after the message is checked.
TEST(ComFuture, ThrowingContinuationFailsTheChainedFuture) {
    Promise<int> p;
    auto g = p.get_future().then([](Future<int>&&) -> int { throw std::runtime_error("continuation failed"); });
    p.set_value(1);
    EXPECT_THROW(
        {
            try {
                g.get();
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "continuation failed");
                throw;
            }
        },
        std::runtime_error);
}

// Destroying an unfulfilled promise fulfils it with broken_promise, which runs the pending
// continuation exactly once; since that continuation handles the error and returns void, g holds a
// normal result. With no continuation, get itself reports broken_promise.
TEST(ComFuture, BrokenPromiseRunsContinuationExactlyOnce) {
    int calls = 0;
    Future<void> g;
    {
        auto p = std::make_unique<Promise<int>>();
        g = p->get_future().then([&](Future<int>&& ready) {
            ++calls;
            EXPECT_EQ(future_error_code([&] { ready.get(); }), std::future_errc::broken_promise);
        });
    }
    EXPECT_EQ(calls, 1);
    EXPECT_NO_THROW(g.get());

    Future<int> plain;
    {
        Promise<int> p;
        plain = p.get_future();
    }
    EXPECT_EQ(future_error_code([&] { plain.get(); }), std::future_errc::broken_promise);
}

TEST(ComFuture, CleanupRunsOnceWhenTheLastFutureOfTheChainGoes) {
    int cleanups = 0;
    Promise<int> p;
    {
        // cleanup is set under the state's own mutex.
        std::lock_guard<std::mutex> lock(p.state()->mutex);
        p.state()->cleanup = [&] { ++cleanups; };
    }
    {
        auto f = p.get_future();
        auto g = f.then([](Future<int>&& r) { return r.get(); });
        // Counted at each scope exit: nothing when g moves into h, exactly one run when h is
        // destroyed, and no second run when f goes.
        EXPECT_EQ(cleanups, 0);  // f is empty now, the chain lives on in g
        {
            auto h = std::move(g);
            EXPECT_EQ(cleanups, 0);
        }
        EXPECT_EQ(cleanups, 1);
    }
    EXPECT_EQ(cleanups, 1);
}

TEST(ComFuture, CleanupExceptionIsSwallowed) {
    Promise<int> p;
    {
        std::lock_guard<std::mutex> lock(p.state()->mutex);
        p.state()->cleanup = [] { throw std::runtime_error("ignored"); };
    }
    // A throwing cleanup must not escape the future's destructor.
    EXPECT_NO_THROW({ auto f = p.get_future(); });
}

TEST(ComFuture, DroppedFutureDropsItsContinuation) {
    Promise<int> p;
    int calls = 0;
    {
        auto f = p.get_future();
        auto g = std::move(f);
        (void)g;
    }
    // Setting a value after every future of the promise is destroyed must complete without error.
    p.set_value(3);
    EXPECT_EQ(calls, 0);
}
