#pragma once
// The skeleton of the offered Time service: the fields `timeSettings` and
// `times`, each readable, settable and notified.
//
// Use: construct, give both fields a first value with update(), register both
// set handlers, then offer_service(). Stop the offer before destroying the
// skeleton (the destructor stops a running offer and waits for running
// requests).
//
// Threading: construction, offering, stopping and destruction on the owner's
// thread; update() from any thread; set handlers run on the skeleton's
// request threads (thread pool 1), several at a time.

#include "ac/com/cpp_binding/Method_call_processing_mode.h"
#include "ac/com/cpp_binding/skeleton/Skeleton_impl.h"
#include "ara/com/internal/skeleton/Field.h"
#include "ara/com/internal/skeleton/Skeleton.h"
#include "eb/com/runtime/Service_types.h"
#include "krg/services/time/Time.h"

namespace ac {
namespace com {
namespace cpp_binding {
namespace skeleton {
template <>
struct Provided_service_traits<krg::services::time::Time> {
    static constexpr const char* service_name = krg::services::time::Time::service_name;
    static connector::Service_interface_description description() { return {2, 4}; }
};
}  // namespace skeleton
}  // namespace cpp_binding
}  // namespace com
}  // namespace ac

namespace krg {
namespace services {
namespace time {
namespace skeleton {

class TimeSkeleton : public ara::com::internal::skeleton::Skeleton<Time> {
public:
    TimeSkeleton(eb::com::runtime::Instance_id instance, ac::com::cpp_binding::Method_call_processing_mode mode);
    ~TimeSkeleton() override;

    ara::com::internal::skeleton::Field<Time::timeSettings> timeSettings;
    ara::com::internal::skeleton::Field<Time::times> times;
};

}  // namespace skeleton
}  // namespace time
}  // namespace services
}  // namespace krg
