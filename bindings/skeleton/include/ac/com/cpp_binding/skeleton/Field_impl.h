#pragma once
// One skeleton field: its buffer, Get and Set accessors with their methods,
// and its notifier, constructed in that order and destroyed in reverse.
//
// Threading: update() from any thread; the handlers are registered on the
// owner's thread before the service is offered.

#include <utility>

#include "ac/com/cpp_binding/skeleton/Field_accessors.h"
#include "ac/com/cpp_binding/skeleton/Field_buffer.h"
#include "ac/com/cpp_binding/skeleton/Field_handler.h"
#include "ac/com/cpp_binding/skeleton/Field_notify.h"
#include "ac/com/cpp_binding/skeleton/Method_dispatcher.h"
#include "ac/com/cpp_binding/skeleton/Method_impl.h"

namespace ac {
namespace com {
namespace cpp_binding {
namespace skeleton {

template <class F>
class Field_impl {
public:
    using FieldType = typename F::value_type;

    Field_impl(Method_dispatcher& dispatcher, Field_handler& handler)
        : m_get(handler, m_buffer),
          m_get_method(dispatcher,
                       [this] { return detail::internal_get<F>(port(), m_get.handler_copy(), m_buffer); }),
          m_set(handler, m_buffer),
          m_set_method(dispatcher,
                       [this](const FieldType& value) {
                           return detail::internal_set<F>(port(), m_set.handler_copy(), m_buffer, value);
                       }),
          m_notify(dispatcher, handler, m_buffer) {}

    Field_impl(const Field_impl&) = delete;
    Field_impl& operator=(const Field_impl&) = delete;

    /// Stores a new value and notifies the subscribers.
    void update(const FieldType& value) { m_buffer.set_value(value); }

    void register_get_handler(typename Field_get<F>::Handler handler) { m_get.register_handler(std::move(handler)); }
    void register_set_handler(typename Field_set<F>::Handler handler) { m_set.register_handler(std::move(handler)); }

private:
    const Pport& port() const { return m_get_method.dispatcher().port(); }

    Field_buffer<FieldType> m_buffer;
    Field_get<F> m_get;
    Method_impl<typename F::Get, true, FieldType()> m_get_method;
    Field_set<F> m_set;
    Method_impl<typename F::Set, true, FieldType(FieldType)> m_set_method;
    Field_notify<F> m_notify;
};

}  // namespace skeleton
}  // namespace cpp_binding
}  // namespace com
}  // namespace ac
