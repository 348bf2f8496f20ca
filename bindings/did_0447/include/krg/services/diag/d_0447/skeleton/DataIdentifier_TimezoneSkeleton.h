#pragma once
// Skeleton of the data identifier 0447 service: offered under an instance,
// it hands `Cancel` and `Read` to the implementation's overrides (see
// Did_skeleton for answers, traces and threads).

#include "krg/services/diag/d_0447/DataIdentifier_Timezone.h"
#include "krg/services/diag/skeleton/Did_skeleton.h"

HORA_DID_PROVIDED_SERVICE(krg::services::diag::d_0447::DataIdentifier_Timezone)

namespace krg {
namespace services {
namespace diag {
namespace d_0447 {
namespace skeleton {

class DataIdentifier_TimezoneSkeleton : public diag::skeleton::Did_skeleton<DataIdentifier_Timezone> {
public:
    using Did_skeleton::Did_skeleton;
};

}  // namespace skeleton
}  // namespace d_0447
}  // namespace diag
}  // namespace services
}  // namespace krg
