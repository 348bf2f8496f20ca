#include "krg/services/time/skeleton/TimeSkeleton.h"

#include <utility>

namespace krg {
namespace services {
namespace time {
namespace skeleton {

TimeSkeleton::TimeSkeleton(eb::com::runtime::Instance_id instance,
                           ac::com::cpp_binding::Method_call_processing_mode mode)
    : Skeleton<Time>(std::move(instance), mode),
      timeSettings(impl().dispatcher(), impl().field_handler()),
      times(impl().dispatcher(), impl().field_handler()) {}

TimeSkeleton::~TimeSkeleton() {
    // Running requests use the fields; they must end before the fields go.
    stop_if_offered();
}

}  // namespace skeleton
}  // namespace time
}  // namespace services
}  // namespace krg
