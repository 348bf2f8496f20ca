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

HORA_TLV_SET_FIELD(vat_detail::S, atRequest)
HORA_TLV_NOTIFIED_FIELD(vat_detail::S, atResponse)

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
