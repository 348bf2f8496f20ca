/*
 * Turns a proxy method call into a request, and the request's reply into the result of a future.
 * Method_impl::operator() checks that the service is available, traces and serializes the
 * arguments, and sends them through the port's client port together with a reply function. Before
 * it returns the future, it installs a cleanup on the promise's shared state. The reply function
 * runs on_reply: code 0 deserializes the result and stores it as the value, and any other code
 * goes to handle_error. handle_error first asks the method traits for an application error, then
 * maps the code to a service-not-available or transport exception.
 */
#pragma once
// Proxy method calls: a method object serializes the arguments, sends the
// request through the proxy's port and returns a future that the reply
// handler fulfils on the runtime's reply thread.
//
// Threading: `operator()` on the caller's thread; reply handling on the
// runtime's reply thread; the cleanup on the thread that drops the future.

#include <cstdint>
#include <exception>
#include <future>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "ac/com/cpp_binding/proxy/Rport.h"
#include "ac/com/cpp_binding/traits.h"
#include "ac/com/exceptions.h"
#include "ac/com/cpp_binding/log/incidents.h"
#include "ac/com/log/Generic_logger.h"
#include "eb/com/Future.h"

namespace ac {
namespace com {
namespace cpp_binding {
namespace proxy {

namespace detail {

/// Stores `error` into the promise; a promise that cannot take it (already
/// satisfied, no state) is logged instead of throwing onto the reply thread.
template <class PromisePtr>
void fail_promise(::ac::com::log::Generic_logger& logger, const PromisePtr& promise, std::exception_ptr error) noexcept {
    try {
        promise->set_exception(std::move(error));
    } catch (const std::exception& e) {
        (void)logger;
        // The log call is wrapped in its own try so that a throwing logger cannot escape this
        // noexcept function, which would call std::terminate.
        try {
            ara::log::CreateLogger("ACOM", "communication binding").LogError()
                << "Method reply could not be stored: " << e.what();
        } catch (...) {
        }
    }
}

/// Fails the promise for a nonzero return code.
template <class E, class PromisePtr>
void handle_error(::ac::com::log::Generic_logger& logger, const Service_info& info, unsigned char code, PromisePtr promise,
                  eb::com::runtime::Serialized_payload payload) {
    const std::uint16_t index = Method_traits<E>::method_index;
    try {
        std::vector<unsigned char> bytes(payload.begin, payload.end);
        // The traits build the error from the code and the reply bytes. A null pointer means the
        // code is not an application error and is handled as a transport-level error below.
        std::exception_ptr app_error = Method_traits<E>::GetApplicationErrorExceptionPtr(code, bytes);
        if (app_error) {
            if (logger.is_log_enabled(log::incidents::Method_call_response_rx::level))
                logger.trace(log::incidents::Method_call_response_rx{info, index, code}, to_string(app_error));
            promise->set_exception(std::move(app_error));
            return;
        }
        std::exception_ptr error;
        // Codes 0x81, 0x82 and 0x86 keep their value inside Transport_exception, and 0xFF becomes
        // Service_not_available_exception. Any other code is reported as 0x8A: code 0x90, for
        // example, yields Transport_exception(0x8A) and is traced as an invalid response code.
        const bool known = code == 0x81 || code == 0x82 || code == 0x86 || code == 0xFF;
        if (code == 0xFF) {
            error = std::make_exception_ptr(Service_not_available_exception());
        } else {
            error = std::make_exception_ptr(Transport_exception(known ? code : std::uint8_t{0x8A}));
        }
        if (logger.is_log_enabled(ara::log::LogLevel::kError)) {
            if (known)
                logger.trace(log::incidents::Method_call_request_err{info, index, code}, to_string(error));
            else
                logger.trace(log::incidents::Method_call_response_invalid_code{info, index, code}, to_string(error));
        }
        promise->set_exception(std::move(error));
    } catch (const std::exception& e) {
        logger.trace(log::incidents::Method_call_deserializer_exception{info, index, code}, std::string(e.what()));
        fail_promise(logger, promise, std::make_exception_ptr(Transport_exception(0x8A)));
    }
}

/// The form of a result in its trace record: the result itself, unless the
/// method's traits name another with `traced(const R&)`.
template <class Traits, class R, class = void>
struct has_traced_form : std::false_type {};
// This specialization is chosen only when Traits::traced can be called with a const R&.
template <class Traits, class R>
struct has_traced_form<Traits, R, std::void_t<decltype(Traits::traced(std::declval<const R&>()))>> : std::true_type {};

template <class Traits, class R>
decltype(auto) traced_form(const R& value) {
    if constexpr (has_traced_form<Traits, R>::value) {
        return Traits::traced(value);
    } else {
        // The parentheses make decltype(auto) deduce const R&, so the caller gets a reference to
        // value rather than a copy.
        return (value);
    }
}

}  // namespace detail

// Holds the proxy's port by reference, so the port must outlive every method object built on it.
class Method_impl_base {
public:
    explicit Method_impl_base(const Rport& port) : port(port) {}
    virtual ~Method_impl_base() = default;

protected:
    /// Installs the call's cleanup: it traces a cancelled call when the future
    /// goes before the call handle is ready, and releases the handle.
    template <class R>
    void add_cleanup(const std::shared_ptr<eb::com::Promise<R>>& promise,
                     eb::com::Future<std::shared_ptr<eb::com::runtime::Method_call>> call_handle,
                     std::uint16_t method_index) const {
        // The call handle is moved into shared ownership so that the cleanup lambda, which may be
        // copied, refers to a single handle.
        auto handle = std::make_shared<eb::com::Future<std::shared_ptr<eb::com::runtime::Method_call>>>(
            std::move(call_handle));
        ::ac::com::log::Generic_logger& logger = port.logger();
        Service_info info = port.service_info();
        log::incidents::Method_call_request_cancelled record{info, method_index};
        // Captures the port's logger by reference, so that logger must outlive the promise's
        // shared state.
        auto cleanup = [handle, &logger, record] {
            if (handle->valid() && handle->is_ready()) return;
            logger.trace(record);
        };
        // Checked before locking, because the cleanup is stored under the shared state's own
        // mutex. A missing state throws future_error(no_state) to the caller of operator().
        if (!promise || !promise->state()) throw std::future_error(std::future_errc::no_state);
        std::lock_guard<std::mutex> lock(promise->state()->mutex);
        promise->state()->cleanup = std::move(cleanup);
    }

    const Rport& port;
};

template <class E, bool IsField, class Signature>
class Method_impl;

template <class E, bool IsField, class R, class... Args>
class Method_impl<E, IsField, R(Args...)> : private Method_impl_base {
public:
    using traits = Method_traits<E>;
    explicit Method_impl(const Rport& port) : Method_impl_base(port) {}

    // Enabled only for methods with at least one argument. N defaults to the argument count so
    // that the condition is tested during overload resolution.
    template <std::size_t N = sizeof...(Args), class = std::enable_if_t<(N > 0)>>
    eb::com::Future<R> operator()(const std::decay_t<Args>&... args) const {
        const Service_info info = port.service_info();
        // Checked before anything is traced, built or sent, so a call on an unavailable service
        // throws without creating a promise.
        if (port.client_port()->service_state() != Client_port::kAvailable) throw Service_not_available_exception();
        const std::uint16_t index = traits::method_index;
        ::ac::com::log::Generic_logger& logger = port.logger();
        logger.trace(log::incidents::Method_call_request_tx{info, index}, args...);
        auto promise = std::make_shared<eb::com::Promise<R>>();
        eb::com::Future<R> future = promise->get_future();
        auto buffer = get_shared_payload(0);
        traits::serialize(*buffer, args...);
        // The reply function holds its own shared_ptr to the promise, so a reply can still be
        // stored after the caller has dropped the future.
        Reply_function reply = [&logger, promise, info](unsigned char code, eb::com::runtime::Serialized_payload p) {
            on_reply(logger, info, promise, code, std::move(p));
        };
        auto handle = port.client_port()->request(index, eb::com::runtime::Serialized_payload(0, buffer),
                                                  std::move(reply));
        // The cleanup is installed after the request is sent, because it needs the call handle
        // that the client port returned.
        add_cleanup(promise, std::move(handle), index);
        return future;
    }

private:
    static void on_reply(::ac::com::log::Generic_logger& logger, const Service_info& info,
                         const std::shared_ptr<eb::com::Promise<R>>& promise, unsigned char code,
                         eb::com::runtime::Serialized_payload payload) {
        if (code != 0) {
            detail::handle_error<E>(logger, info, code, promise, std::move(payload));
            return;
        }
        const std::uint16_t index = traits::method_index;
        std::vector<std::uint8_t> bytes(payload.begin, payload.end);
        try {
            R value = traits::deserialize(std::move(bytes));
            // The value is traced before set_value moves it into the promise.
            logger.trace(log::incidents::Method_call_response_rx{info, index, 0}, detail::traced_form<traits>(value));
            promise->set_value(std::move(value));
        } catch (const std::exception& e) {
            logger.trace(log::incidents::Method_call_deserializer_exception{info, index, 0}, std::string(e.what()));
            // A success reply that fails to deserialize reaches the caller as
            // Transport_exception(0x8A), the same code used for unknown return codes.
            detail::fail_promise(logger, promise, std::make_exception_ptr(Transport_exception(0x8A)));
        }
    }
};

}  // namespace proxy
}  // namespace cpp_binding
}  // namespace com
}  // namespace ac
