#pragma once
// Proxy of the navigation data service, built on one found instance. It
// builds all eight fields (every event is registered with the runtime); the
// program subscribes `timezoneInformation` only.
//
// Use (any thread unless said otherwise):
//   auto search = Proxy_impl<Rtd2>::start_find_service(handler, Instance_id::Any, ara::com::logger());
//   // in the handler, on the search strand: proxy = std::make_unique<Rtd2Proxy>(handles.front());
//   auto& tz = proxy->timezoneInformation;
//   tz.notifier().set_receive_handler([&] {          // runs on the field's strand
//       if (tz.notifier().update_cache()) { auto sample = *tz.notifier().cache().back(); ... }
//   });
//   tz.Subscribe(Event_cache_update_policy::replace, 1);   // when GetSubscriptionState() is not_subscribed
//   tz.Unsubscribe();
//
// Threading: build and destroy on one thread (the client's search strand);
// the destructor waits for the notifiers' strands unless run from one of
// them, in which case the running task touches nothing of the proxy after.

#include "ac/com/cpp_binding/proxy/Tlv_traits.h"
#include "ara/com/internal/proxy/Proxy.h"
#include "krg/services/rtd2/Rtd2.h"

namespace ac {
namespace com {
namespace cpp_binding {

namespace rtd2_detail {
using S = krg::services::rtd2::Rtd2;
}

template <>
struct Service_traits<rtd2_detail::S> {
    static constexpr const char* interface_name = rtd2_detail::S::service_name;
    static connector::Service_interface_description description() { return {8, 8}; }
};

#define HORA_RTD2_FIELD(F)                                                                                \
    template <>                                                                                           \
    struct Event_traits<rtd2_detail::S::F::Notify>                                                        \
        : proxy::Tlv_event_traits<rtd2_detail::S::F::Notify, rtd2_detail::S::F::value_type> {};           \
    template <>                                                                                           \
    struct Method_traits<rtd2_detail::S::F::Get>                                                          \
        : proxy::Tlv_field_method_traits<rtd2_detail::S::F::Get, rtd2_detail::S::F::value_type> {};       \
    template <>                                                                                           \
    struct Field_traits<rtd2_detail::S::F> {                                                              \
        using value_type = rtd2_detail::S::F::value_type;                                                 \
        using Get = rtd2_detail::S::F::Get;                                                               \
        using Set = void;                                                                                 \
        using Notify = rtd2_detail::S::F::Notify;                                                         \
    };

HORA_RTD2_FIELD(automatedParkingLayer)
HORA_RTD2_FIELD(dynamicContentLayer)
HORA_RTD2_FIELD(egoPositionLayer)
HORA_RTD2_FIELD(laneLayer)
HORA_RTD2_FIELD(linkLayerLongRange)
HORA_RTD2_FIELD(linkLayerShortRange)
HORA_RTD2_FIELD(positioningObjectsLayer)
HORA_RTD2_FIELD(timezoneInformation)

#undef HORA_RTD2_FIELD

}  // namespace cpp_binding
}  // namespace com
}  // namespace ac

namespace krg {
namespace services {
namespace rtd2 {
namespace proxy {

class Rtd2Proxy : public ara::com::internal::proxy::Proxy<Rtd2> {
public:
    /// Builds the fields in declaration order (events 0 to 7); a failure
    /// destroys those already built and reaches the caller.
    explicit Rtd2Proxy(const Handle_type& handle)
        : Proxy(handle),
          automatedParkingLayer(impl()),
          dynamicContentLayer(impl()),
          egoPositionLayer(impl()),
          laneLayer(impl()),
          linkLayerLongRange(impl()),
          linkLayerShortRange(impl()),
          positioningObjectsLayer(impl()),
          timezoneInformation(impl()) {}

    ara::com::internal::proxy::Field<Rtd2::automatedParkingLayer> automatedParkingLayer;
    ara::com::internal::proxy::Field<Rtd2::dynamicContentLayer> dynamicContentLayer;
    ara::com::internal::proxy::Field<Rtd2::egoPositionLayer> egoPositionLayer;
    ara::com::internal::proxy::Field<Rtd2::laneLayer> laneLayer;
    ara::com::internal::proxy::Field<Rtd2::linkLayerLongRange> linkLayerLongRange;
    ara::com::internal::proxy::Field<Rtd2::linkLayerShortRange> linkLayerShortRange;
    ara::com::internal::proxy::Field<Rtd2::positioningObjectsLayer> positioningObjectsLayer;
    ara::com::internal::proxy::Field<Rtd2::timezoneInformation> timezoneInformation;
};

}  // namespace proxy
}  // namespace rtd2
}  // namespace services
}  // namespace krg
