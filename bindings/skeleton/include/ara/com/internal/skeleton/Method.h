#pragma once
// A method member of a generated skeleton: owns the method's binding to the
// dispatcher, which calls `call` for each request of the method's index.
//
// `M` gives `index`, `Output` (void for none) and `kReplyCapacity`; `A` is
// the argument type.
//
// Threading: built and destroyed on the skeleton owner's thread; `call` runs
// on the dispatcher's request threads.

#include <functional>
#include <memory>

#include "ac/com/cpp_binding/skeleton/Method_impl.h"

namespace ara {
namespace com {
namespace internal {
namespace skeleton {

template <class M, class A>
class Method {
public:
    using Output = typename M::Output;
    using Impl = ac::com::cpp_binding::skeleton::Method_impl<M, false, Output(A)>;

    Method(ac::com::cpp_binding::skeleton::Method_dispatcher& dispatcher, typename Impl::Handler call)
        : m_impl(std::make_unique<Impl>(dispatcher, std::move(call))) {}
    Method(const Method&) = delete;
    Method& operator=(const Method&) = delete;

private:
    std::unique_ptr<Impl> m_impl;
};

}  // namespace skeleton
}  // namespace internal
}  // namespace com
}  // namespace ara
