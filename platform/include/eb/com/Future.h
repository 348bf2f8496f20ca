/*
 * Adds continuation chaining to std::promise and std::future. A continuation is kept as the ready
 * handler of the shared State. fulfil stores the result and claims the handler under the State's
 * mutex, and `then` tests readiness and installs the handler under that same mutex, so a
 * continuation is either run at once or installed before the claim, and is never lost. Each `then`
 * consumes its source future and moves the cleanup onto the new result's State. Example: g =
 * p.get_future().then(h), with h returning x.get() + 1; p.set_value(41) runs h on the setting
 * thread, and g.get() yields 42.
 */
#pragma once
// Asynchronous result pair of the communication binding.
//
// A Promise and its Future share a State (mutex, cleanup, ready handler). The
// ready handler runs once: when the promise is fulfilled, or when it is
// destroyed unfulfilled (broken promise). The cleanup runs once: when the last
// future of a `then` chain is destroyed. Neither runs under the State's mutex.
//
// Threading: a promise is fulfilled on any thread; the ready handler runs on
// that thread. `then` on a ready future runs the continuation on the caller's
// thread before it returns.

#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

namespace eb {
namespace com {

template <class T>
class Future;
template <class T>
class Promise;

namespace future_detail {

// Both callbacks are taken out and cleared under the mutex, so each one runs at most once.
struct State {
    std::mutex mutex;
    std::function<void()> cleanup;
    std::function<void()> ready_handler;
};

inline void throw_no_state() { throw std::future_error(std::future_errc::no_state); }

template <class T, class R2, class Handler>
void evaluate_ready_handler(Future<T>&& ready, Promise<R2>&& result, Handler& handler);

}  // namespace future_detail

template <class T>
class Promise {
public:
    Promise() : m_state(std::make_shared<future_detail::State>()) {}
    Promise(Promise&&) noexcept = default;
    // Breaks the promise held so far before taking the other's, so a continuation waiting on the
    // old State still runs, with broken_promise. The moved-from side keeps no State and does
    // nothing when destroyed.
    Promise& operator=(Promise&& other) noexcept {
        if (this != &other) {
            break_if_pending();
            m_promise = std::move(other.m_promise);
            m_state = std::move(other.m_state);
        }
        return *this;
    }
    Promise(const Promise&) = delete;
    Promise& operator=(const Promise&) = delete;
    ~Promise() { break_if_pending(); }

    // A second call throws future_already_retrieved from std::promise.
    Future<T> get_future() { return Future<T>(m_promise.get_future(), m_state); }

    template <class U = T, class = std::enable_if_t<!std::is_void<U>::value>>
    void set_value(const U& value) {
        fulfil([&](std::promise<T>& p) { p.set_value(value); });
    }
    template <class U = T, class = std::enable_if_t<!std::is_void<U>::value>>
    void set_value(U&& value) {
        fulfil([&](std::promise<T>& p) { p.set_value(std::move(value)); });
    }
    template <class U = T, class = std::enable_if_t<std::is_void<U>::value>>
    void set_value() {
        fulfil([](std::promise<T>& p) { p.set_value(); });
    }
    void set_exception(std::exception_ptr error) {
        fulfil([&](std::promise<T>& p) { p.set_exception(std::move(error)); });
    }

    const std::shared_ptr<future_detail::State>& state() const noexcept { return m_state; }

private:
    // The handler runs after the lock is released because it destroys the source Future, whose
    // release locks this same non-recursive mutex.
    template <class Store>
    void fulfil(Store&& store) {
        if (!m_state) future_detail::throw_no_state();
        std::function<void()> handler;
        {
            std::lock_guard<std::mutex> lock(m_state->mutex);
            store(m_promise);  // throws promise_already_satisfied / no_state
            handler = std::move(m_state->ready_handler);
            m_state->ready_handler = nullptr;
        }
        if (handler) handler();
    }

    // A ready handler that is still present means a `then` continuation is waiting, so it is
    // completed with broken_promise and run. Its exceptions are swallowed to keep this noexcept.
    void break_if_pending() noexcept {
        if (!m_state) return;
        std::function<void()> handler;
        {
            std::lock_guard<std::mutex> lock(m_state->mutex);
            if (m_state->ready_handler) {
                try {
                    m_promise.set_exception(std::make_exception_ptr(std::future_error(std::future_errc::broken_promise)));
                } catch (...) {
                }
                handler = std::move(m_state->ready_handler);
                m_state->ready_handler = nullptr;
            }
        }
        if (handler) {
            try {
                handler();
            } catch (...) {
            }
        }
        m_state.reset();
        std::promise<T> gone = std::move(m_promise);  // breaks a still-awaited std::future
    }

    std::promise<T> m_promise;
    std::shared_ptr<future_detail::State> m_state;
};

template <class T>
class Future {
public:
    Future() = default;
    Future(std::future<T> future, std::shared_ptr<future_detail::State> state)
        : m_future(std::move(future)), m_state(std::move(state)) {}
    Future(Future&& other) noexcept = default;
    Future& operator=(Future&& other) noexcept {
        if (this != &other) {
            release();
            m_future = std::move(other.m_future);
            m_state = std::move(other.m_state);
        }
        return *this;
    }
    Future(const Future&) = delete;
    Future& operator=(const Future&) = delete;
    ~Future() { release(); }

    // `get` empties the std::future and `then` takes the State away, so either one makes this
    // false.
    bool valid() const noexcept { return m_future.valid() && m_state != nullptr; }
    const std::shared_ptr<future_detail::State>& state() const noexcept { return m_state; }
    bool is_ready() const {
        if (!m_future.valid()) future_detail::throw_no_state();
        return m_future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }
    template <class Rep, class Period>
    std::future_status wait_for(const std::chrono::duration<Rep, Period>& d) const {
        if (!m_future.valid()) future_detail::throw_no_state();
        return m_future.wait_for(d);
    }

    /// Blocks until the result is there; returns it or rethrows its exception.
    /// Afterwards the future is consumed (not valid) but still runs its cleanup.
    T get() {
        if (!m_future.valid()) future_detail::throw_no_state();
        return m_future.get();
    }

    /// Chains `handler(Future<T>&&)`; returns the future of its result.
    template <class Handler>
    auto then(Handler&& handler) -> Future<std::invoke_result_t<std::decay_t<Handler>, Future<T>&&>> {
        using R2 = std::invoke_result_t<std::decay_t<Handler>, Future<T>&&>;
        if (!valid()) future_detail::throw_no_state();
        // Holding the State's lock from the readiness test to the handler install keeps fulfil
        // from slipping in between them.
        std::unique_lock<std::mutex> lock(m_state->mutex);
        Promise<R2> result;
        Future<R2> result_future = result.get_future();
        {
            // The cleanup moves to the end of the chain and runs when the result future, or a
            // later link, is released.
            std::lock_guard<std::mutex> result_lock(result.state()->mutex);
            result.state()->cleanup = std::move(m_state->cleanup);
        }
        m_state->cleanup = nullptr;
        std::decay_t<Handler> h(std::forward<Handler>(handler));
        // Already fulfilled: the continuation runs now on the caller's thread. It runs after
        // unlocking, because destroying the consumed future locks this mutex again.
        if (m_future.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
            lock.unlock();
            future_detail::evaluate_ready_handler(std::move(*this), std::move(result), h);
            return result_future;
        }
        // std::function needs copyable callables, so the move-only future, promise and handler sit
        // behind shared_ptr. The lambda moves out of them, which holds because it runs at most
        // once.
        auto self = std::make_shared<Future<T>>();
        self->m_future = std::move(m_future);
        self->m_state = m_state;
        auto promise = std::make_shared<Promise<R2>>(std::move(result));
        auto shared_handler = std::make_shared<std::decay_t<Handler>>(std::move(h));
        // The State then owns a Future that owns the State. This cycle ends only when the promise
        // fulfils or breaks and takes this handler out.
        m_state->ready_handler = [self, promise, shared_handler]() mutable {
            future_detail::evaluate_ready_handler(std::move(*self), std::move(*promise), *shared_handler);
        };
        // Leaves *this without a State, so its own release cannot drop the continuation just
        // installed.
        std::shared_ptr<future_detail::State> keep = std::move(m_state);
        lock.unlock();
        return result_future;
    }

private:
    // The handler is destroyed outside the lock because that destroys its captured Future and
    // Promise. Those lock State mutexes and may break the next link's promise and run its
    // continuation.
    void release() noexcept {
        if (m_state) {
            std::function<void()> cleanup;
            std::function<void()> dropped;
            {
                std::lock_guard<std::mutex> lock(m_state->mutex);
                dropped = std::move(m_state->ready_handler);
                m_state->ready_handler = nullptr;
                cleanup = std::move(m_state->cleanup);
                m_state->cleanup = nullptr;
            }
            dropped = nullptr;
            if (cleanup) {
                try {
                    cleanup();
                } catch (...) {
                }
            }
        }
        m_state.reset();
        m_future = std::future<T>();
    }

    std::future<T> m_future;
    std::shared_ptr<future_detail::State> m_state;
};

namespace future_detail {

template <class T, class R2, class Handler>
void evaluate_ready_handler(Future<T>&& ready, Promise<R2>&& result, Handler& handler) {
    Future<T> f(std::move(ready));
    Promise<R2> p(std::move(result));
    try {
        if constexpr (std::is_void<R2>::value) {
            handler(std::move(f));
            p.set_value();
        } else {
            // Fulfilling p runs p's own continuation right here, so ready links run one after
            // another on this thread.
            p.set_value(handler(std::move(f)));
        }
    } catch (...) {
        try {
            p.set_exception(std::current_exception());
        } catch (...) {
        }
    }
}

}  // namespace future_detail

/// A future that is already complete with `value`.
template <class T>
Future<std::decay_t<T>> make_ready_future(T&& value) {
    // p is satisfied before it is destroyed at return, so f sees no broken_promise, and a `then`
    // on f runs at once.
    Promise<std::decay_t<T>> p;
    auto f = p.get_future();
    p.set_value(std::forward<T>(value));
    return f;
}

}  // namespace com
}  // namespace eb
