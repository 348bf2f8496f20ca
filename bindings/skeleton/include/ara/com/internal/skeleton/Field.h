#pragma once
// A field of a generated skeleton, as the application uses it.
//
// Threading: update() from any thread; register_*_handler on the owner's
// thread before the service is offered.

#include <memory>
#include <utility>

#include "ac/com/cpp_binding/skeleton/Field_impl.h"

namespace ara {
namespace com {
namespace internal {
namespace skeleton {

template <class F>
class Field {
public:
    using FieldType = typename F::value_type;
    using Impl = ac::com::cpp_binding::skeleton::Field_impl<F>;

    Field(ac::com::cpp_binding::skeleton::Method_dispatcher& dispatcher,
          ac::com::cpp_binding::skeleton::Field_handler& handler)
        : m_impl(std::make_unique<Impl>(dispatcher, handler)) {}
    virtual ~Field() = default;
    Field(const Field&) = delete;
    Field& operator=(const Field&) = delete;

    /// Stores the value and sends it to the subscribers. An exception while
    /// encoding the notification leaves after the value was stored.
    void update(const FieldType& value) { m_impl->update(value); }

    /// The handler receives the requested value and returns the future of the
    /// value it accepted, which is then stored and notified. It must not throw.
    void register_set_handler(typename ac::com::cpp_binding::skeleton::Field_set<F>::Handler handler) {
        m_impl->register_set_handler(std::move(handler));
    }
    /// Without a get handler, Get answers the stored value.
    void register_get_handler(typename ac::com::cpp_binding::skeleton::Field_get<F>::Handler handler) {
        m_impl->register_get_handler(std::move(handler));
    }

private:
    std::unique_ptr<Impl> m_impl;
};

}  // namespace skeleton
}  // namespace internal
}  // namespace com
}  // namespace ara
