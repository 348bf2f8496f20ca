#pragma once
// The Get and Set accessors of a skeleton field: the application's optional
// get handler and its set handler, and the functions that the Get and Set
// methods call to compute their answer.
//
// Threading: handlers are registered on the owner's thread, before the
// service is offered; the accessor functions run on request threads. A
// handler is copied under the accessor's mutex and called without any lock.

#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <utility>

#include "ac/com/apply_callout.h"
#include "ac/com/cpp_binding/log/incidents.h"
#include "ac/com/cpp_binding/skeleton/Field_buffer.h"
#include "ac/com/cpp_binding/skeleton/Field_handler.h"
#include "ac/com/cpp_binding/skeleton/trace.h"
#include "ac/com/exceptions.h"
#include "eb/com/Future.h"

namespace ac {
namespace com {
namespace cpp_binding {
namespace skeleton {

/// Handler failures are traced with event index 0 for every field.
constexpr std::uint16_t kHandlerFailureEventIndex = 0;

template <class F>
class Field_get {
public:
    using FieldType = typename F::value_type;
    using Handler = std::function<eb::com::Future<FieldType>()>;

    Field_get(Field_handler& handler, Field_buffer<FieldType>& buffer) : m_buffer(&buffer) {
        handler.register_offer_cond_check([this] {
            if (m_buffer->has_value() || static_cast<bool>(handler_copy())) return;
            throw Illegal_state_exception("Get handler enabled but not configured and Update not called; Method_id=" +
                                          std::to_string(F::Get::index));
        });
    }

    void register_handler(Handler handler) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_handler = std::move(handler);
    }
    Handler handler_copy() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_handler;
    }
    Field_buffer<FieldType>& buffer() const noexcept { return *m_buffer; }

private:
    mutable std::mutex m_mutex;
    Handler m_handler;
    Field_buffer<FieldType>* m_buffer;
};

template <class F>
class Field_set {
public:
    using FieldType = typename F::value_type;
    using Handler = std::function<eb::com::Future<FieldType>(const FieldType&)>;

    Field_set(Field_handler& handler, Field_buffer<FieldType>& buffer) : m_buffer(&buffer) {
        handler.register_offer_cond_check([this] {
            if (!handler_copy()) throw Illegal_state_exception("Set handler enabled but not configured");
        });
    }

    void register_handler(Handler handler) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_handler = std::move(handler);
    }
    Handler handler_copy() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_handler;
    }
    Field_buffer<FieldType>& buffer() const noexcept { return *m_buffer; }

private:
    mutable std::mutex m_mutex;
    Handler m_handler;
    Field_buffer<FieldType>* m_buffer;
};

namespace detail {

/// The value a Get answers: the get handler's future, or else the buffer's
/// value (the empty value while nothing was stored). A throwing get handler
/// ends the process.
template <class F>
eb::com::Future<typename F::value_type> internal_get(const Pport& port,
                                                     const typename Field_get<F>::Handler& get_handler,
                                                     const Field_buffer<typename F::value_type>& buffer) {
    using FieldType = typename F::value_type;
    if (get_handler) {
        eb::com::Future<FieldType> result;
        apply_callout_with_on_exception([&] { result = get_handler(); },
                                        [&] {
                                            trace_target(port).trace(log::incidents::Field_get_handler_exception{
                                                port.service_info(), kHandlerFailureEventIndex});
                                        });
        return result;
    }
    eb::com::Promise<FieldType> promise;
    auto future = promise.get_future();
    promise.set_value(buffer.get_value());
    return future;
}

/// Hands the decoded value to the set handler and returns the future of the
/// value stored: once the handler's future holds the accepted value, it is
/// stored in the buffer (which notifies the subscribers). An empty or
/// throwing set handler ends the process.
template <class F>
eb::com::Future<typename F::value_type> internal_set(const Pport& port,
                                                     const typename Field_set<F>::Handler& set_handler,
                                                     Field_buffer<typename F::value_type>& buffer,
                                                     const typename F::value_type& value) {
    using FieldType = typename F::value_type;
    eb::com::Future<FieldType> accepted;
    apply_callout_with_on_exception([&] { accepted = set_handler(value); },
                                    [&] {
                                        trace_target(port).trace(log::incidents::Field_set_handler_exception{
                                            port.service_info(), kHandlerFailureEventIndex});
                                    });
    return accepted.then([&buffer](eb::com::Future<FieldType>&& done) {
        FieldType stored = done.get();
        buffer.set_value(stored);
        return stored;
    });
}

}  // namespace detail
}  // namespace skeleton
}  // namespace cpp_binding
}  // namespace com
}  // namespace ac
