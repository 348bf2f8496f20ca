#pragma once
// Proxy of the time master's service, built on one found instance.
//
// Threading: build and destroy on one thread (the client's search strand);
// the destructor waits for the notifiers' strands unless run from one of them.

#include "ac/com/cpp_binding/proxy/Tlv_traits.h"
#include "ara/com/internal/proxy/Proxy.h"
#include "krg/services/timemastersynch/TimemasterSynch.h"

namespace ac {
namespace com {
namespace cpp_binding {

namespace tms_detail {
using S = krg::services::timemastersynch::TimemasterSynch;
}

template <>
struct Service_traits<tms_detail::S> {
    static constexpr const char* interface_name = tms_detail::S::service_name;
    static connector::Service_interface_description description() { return {3, 6}; }
};

HORA_TLV_NOTIFIED_FIELD(tms_detail::S, atRequest)
HORA_TLV_SET_FIELD(tms_detail::S, atResponse)
HORA_TLV_SET_FIELD(tms_detail::S, customerTimeOffset)
HORA_TLV_SET_FIELD(tms_detail::S, nextDstChange)
HORA_TLV_NOTIFIED_FIELD(tms_detail::S, standbytime)
HORA_TLV_NOTIFIED_FIELD(tms_detail::S, time)

}  // namespace cpp_binding
}  // namespace com
}  // namespace ac

namespace krg {
namespace services {
namespace timemastersynch {
namespace proxy {

class TimemasterSynchProxy : public ara::com::internal::proxy::Proxy<TimemasterSynch> {
public:
    /// Builds the members in declaration order; a failure destroys those
    /// already built and reaches the caller.
    explicit TimemasterSynchProxy(const Handle_type& handle)
        : Proxy(handle),
          atRequest(impl()),
          atResponse(impl()),
          customerTimeOffset(impl()),
          nextDstChange(impl()),
          standbytime(impl()),
          time(impl()) {}

    ara::com::internal::proxy::Field<TimemasterSynch::atRequest> atRequest;
    ara::com::internal::proxy::Field<TimemasterSynch::atResponse> atResponse;
    ara::com::internal::proxy::Field<TimemasterSynch::customerTimeOffset> customerTimeOffset;
    ara::com::internal::proxy::Field<TimemasterSynch::nextDstChange> nextDstChange;
    ara::com::internal::proxy::Field<TimemasterSynch::standbytime> standbytime;
    ara::com::internal::proxy::Field<TimemasterSynch::time> time;
};

}  // namespace proxy
}  // namespace timemastersynch
}  // namespace services
}  // namespace krg
