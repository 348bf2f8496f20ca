#pragma once
// Skeleton methods: a field accessor (`IsField` true) or a service method
// (`IsField` false). Each decodes the request, calls its handler, and encodes
// and sends the answer once the handler's future holds it.
//
// Answers: 0 with the encoded result; 0x80 with an empty payload when the
// argument cannot be decoded; an application error's own code and data; and
// E_NOT_OK (0x01) with an empty payload when the handler's future ends in any
// other exception or is abandoned, so a refused request is never left
// unanswered. A service method whose handler throws is answered with E_NOT_OK
// too; a field accessor's handler exception goes on to the dispatcher.
//
// Threading: requests run on the dispatcher's processor threads, several at
// a time. When the handler's future completes later, the answer is sent on
// the thread that completes it.

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "ac/com/cpp_binding/Application_error_exception.h"
#include "ac/com/cpp_binding/log/incidents.h"
#include "ac/com/cpp_binding/skeleton/Method_dispatcher.h"
#include "ac/com/cpp_binding/skeleton/trace.h"
#include "ac/com/cpp_binding/types.h"
#include "ac/com/someip/serialization/Deserializer.h"
#include "ac/com/someip/serialization/Serializer.h"
#include "eb/com/Future.h"

namespace ac {
namespace com {
namespace cpp_binding {
namespace skeleton {

/// Return code of an undecodable argument.
constexpr std::uint8_t kMalformedMessage = 0x80;
/// Return code of a request that the application refused or abandoned.
constexpr std::uint8_t kNotOk = 0x01;
/// Error code traced for a request that came without reply function.
constexpr std::uint8_t kNoReplyFunction = 10;

namespace detail {
/// "Exception: " and the text of the exception.
inline std::string describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        const char* what = e.what();
        return std::string("Exception: ") + (what ? what : "what() returned null ptr");
    } catch (...) {
        return "Exception: unknown";
    }
}

/// False, with the trace of error code 10, for a request without reply function.
inline bool has_reply_function(const Method_impl_base& method, const Reply_function& reply) {
    if (reply) return true;
    const Pport& port = method.dispatcher().port();
    trace_target(port).trace(
        log::incidents::Method_call_request_err{port.service_info(), method.method_index(), kNoReplyFunction});
    return false;
}

/// Decodes the request's argument into `argument`. When that fails: traces
/// the failure's text, answers 0x80 with an empty payload, and returns false.
template <class A>
bool decode_argument(const Method_impl_base& method, const log::incidents::Method_call_request_process& processing,
                     const Reply_function& reply, const eb::com::runtime::Serialized_payload& payload, A& argument) {
    try {
        someip::serialization::Deserializer deserializer(std::vector<std::uint8_t>(payload.begin, payload.end));
        deserializer.deserialize(argument);
        return true;
    } catch (const std::exception& e) {
        trace_target(method.dispatcher().port()).trace(processing, std::string(e.what()));
        Method_impl_base::reply_method(reply, get_shared_payload(0), kMalformedMessage);
        return false;
    }
}

/// Takes the outcome of a handler's future and answers the request: the
/// encoded value (reserved `capacity` bytes) with 0, an application error
/// with its own code and data, anything else with E_NOT_OK; each traced.
/// A void result is answered with an empty payload and traced without data.
template <class R>
void answer_result(const Method_impl_base& method, std::uint16_t call_id, const Reply_function& reply,
                   eb::com::Future<R> result, std::size_t capacity) {
    const Pport& port = method.dispatcher().port();
    auto& target = trace_target(port);
    const std::uint16_t index = method.method_index();
    auto buffer = get_shared_payload(capacity);
    std::uint8_t code = 0;
    try {
        if constexpr (std::is_void<R>::value) {
            result.get();
            target.trace(log::incidents::Method_call_response_tx{port.service_info(), index, call_id, 0});
        } else {
            R value = result.get();
            someip::serialization::Serializer serializer(*buffer);
            serializer.serialize(value);
            target.trace(log::incidents::Method_call_response_tx{port.service_info(), index, call_id, 0}, value);
        }
    } catch (const Application_error_exception& e) {
        buffer = get_shared_payload(capacity);
        someip::serialization::Serializer serializer(*buffer);
        e.serialize(serializer);
        code = e.error();
        target.trace(log::incidents::Method_call_response_tx{port.service_info(), index, call_id, code},
                     describe(std::current_exception()));
    } catch (...) {
        buffer = get_shared_payload(0);
        code = kNotOk;
        target.trace(log::incidents::Method_call_request_err{port.service_info(), index, code},
                     describe(std::current_exception()));
    }
    Method_impl_base::reply_method(reply, buffer, code);
}

}  // namespace detail

template <class M, bool IsField, class Signature>
class Method_impl;

/// `M` is the accessor element (with its `index`); `R` the result; `A` the
/// argument types (none for Get, the field's value for Set).
template <class M, class R, class... A>
class Method_impl<M, true, R(A...)> : public Method_impl_base {
    static_assert(sizeof...(A) <= 1, "field accessors take at most one argument");

public:
    using Handler = std::function<eb::com::Future<R>(const A&...)>;

    Method_impl(Method_dispatcher& dispatcher, Handler handler)
        : Method_impl_base(M::index,
                           [this](std::uint16_t call_id, Reply_function reply,
                                  eb::com::runtime::Serialized_payload payload) {
                               Reply_function local = std::move(reply);
                               method_call_handler(call_id, std::move(local), payload);
                           },
                           dispatcher),
          m_handler(std::move(handler)) {}

    void method_call_handler(std::uint16_t call_id, Reply_function reply,
                             const eb::com::runtime::Serialized_payload& payload) {
        const Pport& port = dispatcher().port();
        auto& target = trace_target(port);
        if (!detail::has_reply_function(*this, reply)) return;
        const log::incidents::Method_call_request_process processing{port.service_info(), method_index(), call_id};
        eb::com::Future<R> result;
        if constexpr (sizeof...(A) == 0) {
            target.trace(processing);
            result = call_handler();
        } else {
            std::tuple<std::decay_t<A>...> args;
            if (!detail::decode_argument(*this, processing, reply, payload, std::get<0>(args))) return;
            target.trace(processing, std::tie(std::get<0>(args)));
            result = call_handler(std::get<0>(args));
        }
        result.then([this, call_id, reply = std::move(reply)](eb::com::Future<R>&& done) {
            serialize_result(call_id, reply, std::move(done));
        });
    }

    /// Waits for the result, encodes it and answers (see the header comment
    /// for the return codes).
    void serialize_result(std::uint16_t call_id, const Reply_function& reply, eb::com::Future<R> result) {
        detail::answer_result(*this, call_id, reply, std::move(result), 24);
    }

private:
    eb::com::Future<R> call_handler(const A&... args) {
        try {
            return m_handler(args...);
        } catch (...) {
            const Pport& port = dispatcher().port();
            trace_target(port).trace(log::incidents::Method_call_request_exception{port.service_info(), method_index()});
            throw;
        }
    }

    Handler m_handler;
};

/// A service method with one argument `A` and the result `R` (void for none).
/// `M` gives `index` and `kReplyCapacity`, the reply buffer reserved before
/// encoding.
template <class M, class R, class A>
class Method_impl<M, false, R(A)> : public Method_impl_base {
public:
    using Handler = std::function<eb::com::Future<R>(const A&)>;

    Method_impl(Method_dispatcher& dispatcher, Handler handler)
        : Method_impl_base(M::index,
                           [this](std::uint16_t call_id, Reply_function reply,
                                  eb::com::runtime::Serialized_payload payload) {
                               method_call_handler(call_id, std::move(reply), payload);
                           },
                           dispatcher),
          m_handler(std::move(handler)) {}

    void method_call_handler(std::uint16_t call_id, Reply_function reply,
                             const eb::com::runtime::Serialized_payload& payload) {
        const Pport& port = dispatcher().port();
        auto& target = trace_target(port);
        if (!detail::has_reply_function(*this, reply)) return;
        const log::incidents::Method_call_request_process processing{port.service_info(), method_index(), call_id};
        A argument{};
        if (!detail::decode_argument(*this, processing, reply, payload, argument)) return;
        target.trace(processing, argument);
        eb::com::Future<R> result;
        try {
            result = m_handler(argument);
        } catch (...) {
            // The caller is answered rather than left to its time-out.
            target.trace(log::incidents::Method_call_request_exception{port.service_info(), method_index()});
            reply_method(reply, get_shared_payload(0), kNotOk);
            return;
        }
        if (!result.valid()) {
            target.trace(log::incidents::Method_call_request_err{port.service_info(), method_index(), kNotOk},
                         std::string("Exception: no result"));
            reply_method(reply, get_shared_payload(0), kNotOk);
            return;
        }
        result.then([this, call_id, reply = std::move(reply)](eb::com::Future<R>&& done) {
            detail::answer_result(*this, call_id, reply, std::move(done), M::kReplyCapacity);
        });
    }

private:
    Handler m_handler;
};

}  // namespace skeleton
}  // namespace cpp_binding
}  // namespace com
}  // namespace ac
