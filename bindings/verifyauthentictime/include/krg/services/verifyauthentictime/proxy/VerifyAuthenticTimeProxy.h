#pragma once
// Proxy of the authentic-time service, built on one found instance.
//
// Threading: as TimemasterSynchProxy.

#include "ac/com/cpp_binding/proxy/Tlv_traits.h"
#include "ara/com/internal/proxy/Proxy.h"
#include "krg/services/verifyauthentictime/VerifyAuthenticTime.h"

namespace ac {
namespace com {
namespace cpp_binding {

namespace vat_detail {
using S = krg::services::verifyauthentictime::VerifyAuthenticTime;
}

template <>
struct Service_traits<vat_detail::S> {
    static constexpr const char* interface_name = vat_detail::S::service_name;
    static connector::Service_interface_description description() { return {1, 2}; }
};

template <>
struct Method_traits<vat_detail::S::atRequest::Set>
    : proxy::Tlv_field_method_traits<vat_detail::S::atRequest::Set, vat_detail::S::atRequest::value_type> {};
template <>
struct Field_traits<vat_detail::S::atRequest> {
    using value_type = vat_detail::S::atRequest::value_type;
    using Get = void;
    using Set = vat_detail::S::atRequest::Set;
    using Notify = void;
};

template <>
struct Event_traits<vat_detail::S::atResponse::Notify>
    : proxy::Tlv_event_traits<vat_detail::S::atResponse::Notify, vat_detail::S::atResponse::value_type> {};
template <>
struct Method_traits<vat_detail::S::atResponse::Get>
    : proxy::Tlv_field_method_traits<vat_detail::S::atResponse::Get, vat_detail::S::atResponse::value_type> {};
template <>
struct Field_traits<vat_detail::S::atResponse> {
    using value_type = vat_detail::S::atResponse::value_type;
    using Get = vat_detail::S::atResponse::Get;
    using Set = void;
    using Notify = vat_detail::S::atResponse::Notify;
};

}  // namespace cpp_binding
}  // namespace com
}  // namespace ac

namespace krg {
namespace services {
namespace verifyauthentictime {
namespace proxy {

class VerifyAuthenticTimeProxy : public ara::com::internal::proxy::Proxy<VerifyAuthenticTime> {
public:
    explicit VerifyAuthenticTimeProxy(const Handle_type& handle)
        : Proxy(handle), atRequest(impl()), atResponse(impl()) {}

    ara::com::internal::proxy::Field<VerifyAuthenticTime::atRequest> atRequest;
    ara::com::internal::proxy::Field<VerifyAuthenticTime::atResponse> atResponse;
};

}  // namespace proxy
}  // namespace verifyauthentictime
}  // namespace services
}  // namespace krg
