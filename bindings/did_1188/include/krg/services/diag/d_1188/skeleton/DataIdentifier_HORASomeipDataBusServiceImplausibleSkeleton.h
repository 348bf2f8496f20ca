#pragma once
// Skeleton of the data identifier 1188 service: offered under an instance,
// it hands `Cancel` and `Read` to the implementation's overrides (see
// Did_skeleton for answers, traces and threads).

#include "krg/services/diag/d_1188/DataIdentifier_HORASomeipDataBusServiceImplausible.h"
#include "krg/services/diag/skeleton/Did_skeleton.h"

HORA_DID_PROVIDED_SERVICE(krg::services::diag::d_1188::DataIdentifier_HORASomeipDataBusServiceImplausible)

namespace krg {
namespace services {
namespace diag {
namespace d_1188 {
namespace skeleton {

class DataIdentifier_HORASomeipDataBusServiceImplausibleSkeleton : public diag::skeleton::Did_skeleton<DataIdentifier_HORASomeipDataBusServiceImplausible> {
public:
    using Did_skeleton::Did_skeleton;
};

}  // namespace skeleton
}  // namespace d_1188
}  // namespace diag
}  // namespace services
}  // namespace krg
