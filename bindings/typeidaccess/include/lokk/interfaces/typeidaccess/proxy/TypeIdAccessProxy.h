#pragma once
// Proxy of the key-management service, built on one found instance. It has
// methods only and uses no thread pool.
//
// Threading: calls from any thread; results arrive on the runtime's reply thread.

#include <cstdint>

#include "ac/com/cpp_binding/proxy/Tlv_traits.h"
#include "ara/com/internal/proxy/Proxy.h"
#include "lokk/interfaces/typeidaccess/TypeIdAccess.h"

namespace ac {
namespace com {
namespace cpp_binding {

namespace tia_detail {
using S = lokk::interfaces::typeidaccess::TypeIdAccess;
/// Result of the methods whose outputs this program never reads.
struct Unused_output {
    static constexpr bool is_generated_type = true;
    template <class Visitor>
    void visit_untagged(Visitor&&) {}
    template <class Visitor>
    void visit_untagged(Visitor&&) const {}
};
}  // namespace tia_detail

template <>
struct Service_traits<tia_detail::S> {
    static constexpr const char* interface_name = tia_detail::S::service_name;
    static connector::Service_interface_description description() { return {0, 5}; }
};

template <>
struct Method_traits<tia_detail::S::GetCertificate>
    : proxy::Untagged_method_traits<tia_detail::S::GetCertificate, tia_detail::S::GetCertificate::Output> {};
template <>
struct Method_traits<tia_detail::S::GetData>
    : proxy::Untagged_method_traits<tia_detail::S::GetData, tia_detail::Unused_output> {};
template <>
struct Method_traits<tia_detail::S::GetKey>
    : proxy::Untagged_method_traits<tia_detail::S::GetKey, tia_detail::Unused_output> {};
template <>
struct Method_traits<tia_detail::S::GetMetaData>
    : proxy::Untagged_method_traits<tia_detail::S::GetMetaData, tia_detail::Unused_output> {};
template <>
struct Method_traits<tia_detail::S::IsTypeIdReady>
    : proxy::Untagged_method_traits<tia_detail::S::IsTypeIdReady, tia_detail::Unused_output> {};

}  // namespace cpp_binding
}  // namespace com
}  // namespace ac

namespace lokk {
namespace interfaces {
namespace typeidaccess {
namespace proxy {

class TypeIdAccessProxy : public ara::com::internal::proxy::Proxy<TypeIdAccess> {
    using Unused = ac::com::cpp_binding::tia_detail::Unused_output;

public:
    explicit TypeIdAccessProxy(const Handle_type& handle)
        : Proxy(handle),
          GetCertificate(impl()),
          GetData(impl()),
          GetKey(impl()),
          GetMetaData(impl()),
          IsTypeIdReady(impl()) {}

    ara::com::internal::proxy::Method<TypeIdAccess::GetCertificate,
                                      TypeIdAccess::GetCertificate::Output(std::uint16_t)>
        GetCertificate;
    ara::com::internal::proxy::Method<TypeIdAccess::GetData, Unused(std::uint16_t)> GetData;
    ara::com::internal::proxy::Method<TypeIdAccess::GetKey, Unused(std::uint16_t)> GetKey;
    ara::com::internal::proxy::Method<TypeIdAccess::GetMetaData, Unused(std::uint16_t)> GetMetaData;
    ara::com::internal::proxy::Method<TypeIdAccess::IsTypeIdReady, Unused(std::uint16_t)> IsTypeIdReady;
};

}  // namespace proxy
}  // namespace typeidaccess
}  // namespace interfaces
}  // namespace lokk
